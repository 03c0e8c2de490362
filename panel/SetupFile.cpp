/*
 * Reads and writes the setup file on disk through Qt and cuts what is read into lines. An opener
 * hands back an object that owns its file, so destroying that object also closes the file. The
 * line reader pulls blocks from its source in Fill, looks at one byte in Peek, and takes it in
 * ReadLine by advancing the position. Failures become SetupFileError, except a failed open for
 * reading, which yields null.
 */
#include "panel/SetupFile.hpp"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

namespace quendal::ui {

namespace {

QString FileNameOf(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// The panel's texts are 8-bit, so the system's reason is narrowed to Latin-1.
std::string IoErrorText(std::string_view action, const std::string& name, const QString& reason) {
    return "E/A-Fehler beim " + std::string(action) + " von \"" + name +
           "\": " + reason.toLatin1().toStdString();
}

class DiskSetupSource : public SetupSource {
public:
    DiskSetupSource(std::string name, std::unique_ptr<QFile> file)
        : name_(std::move(name)), file_(std::move(file)) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        const qint64 count = file_->read(buffer, static_cast<qint64>(size));
        // Tested before the cast below, which would turn -1 into a huge std::size_t.
        if (count < 0) {
            throw SetupFileError(IoErrorText("Lesen", name_, file_->errorString()));
        }
        return static_cast<std::size_t>(count);
    }

private:
    std::string name_;
    std::unique_ptr<QFile> file_;
};

class DiskSetupSink : public SetupSink {
public:
    DiskSetupSink(std::string name, std::unique_ptr<QSaveFile> file)
        : name_(std::move(name)), file_(std::move(file)) {}

    void Write(std::string_view bytes) override {
        const qint64 size = static_cast<qint64>(bytes.size());
        // A short write counts as a failure too, not only a negative result.
        if (file_->write(bytes.data(), size) != size) {
            throw SetupFileError(IoErrorText("Schreiben", name_, file_->errorString()));
        }
    }

    void Commit() override {
        if (!file_->commit()) {
            throw SetupFileError(IoErrorText("Schreiben", name_, file_->errorString()));
        }
    }

private:
    std::string name_;
    std::unique_ptr<QSaveFile> file_;
};

}  // namespace

std::unique_ptr<SetupSource> DiskSetupFiles::OpenForReading(const std::string& name) {
    auto file = std::make_unique<QFile>(FileNameOf(name));
    if (!file->open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    return std::make_unique<DiskSetupSource>(name, std::move(file));
}

std::unique_ptr<SetupSink> DiskSetupFiles::CreateForWriting(const std::string& name) {
    auto file = std::make_unique<QSaveFile>(FileNameOf(name));
    if (!file->open(QIODevice::WriteOnly)) {
        throw SetupFileError(IoErrorText("Schreiben", name, file->errorString()));
    }
    return std::make_unique<DiskSetupSink>(name, std::move(file));
}

bool SetupLineReader::Fill() {
    // Overwrites the buffer from its start, so this may run only once every byte in it has been
    // taken.
    filled_ = source_.Read(buffer_, sizeof buffer_);
    position_ = 0;
    return filled_ > 0;
}

int SetupLineReader::Peek() {
    if (ended_) {
        return -1;
    }
    // Both counters start at 0, so the first call fills the buffer as well.
    if (position_ == filled_ && !Fill()) {
        ended_ = true;
        return -1;
    }
    // Through unsigned char, byte 0xFF comes out as 255 and cannot be mistaken for the -1 that
    // means the end.
    const auto byte = static_cast<unsigned char>(buffer_[position_]);
    if (byte == kEndOfFile) {
        ended_ = true;
        return -1;
    }
    return byte;
}

// For "30\r\n6075" the first call returns "30" and sets skipLineFeed_; the second drops the LF and
// returns "6075", ended by the end of the data.
std::string SetupLineReader::ReadLine() {
    std::string line;
    // The LF of the previous line's end is looked for only now, so that a line
    // is handed over without reading past it.
    if (skipLineFeed_) {
        skipLineFeed_ = false;
        if (Peek() == '\n') {
            ++position_;
        }
    }
    for (int byte = Peek(); byte >= 0; byte = Peek()) {
        ++position_;
        if (byte == '\r') {
            skipLineFeed_ = true;
            break;
        }
        line.push_back(static_cast<char>(byte));
    }
    return line;
}

}  // namespace quendal::ui
