#include "panel/SetupFile.hpp"

#include <filesystem>
#include <optional>

#include "files/FileError.hpp"
#include "files/FileReplacement.hpp"
#include "files/InputFile.hpp"

namespace quendal::ui {

namespace {

// The panel's texts are 8-bit: a reason in UTF-8 (the system's words in the user's
// language) is narrowed to Latin-1, with '?' for what Latin-1 lacks.
std::string Latin1(std::string_view text) {
    std::string narrowed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            narrowed.push_back(static_cast<char>(byte));
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[++i]);
            narrowed.push_back(static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F)));
        } else if ((byte & 0xC0) != 0x80) {
            narrowed.push_back('?');
        }
    }
    return narrowed;
}

std::string IoErrorText(std::string_view action, const std::string& name, const char* reason) {
    return "E/A-Fehler beim " + std::string(action) + " von \"" + name + "\": " + Latin1(reason);
}

class DiskSetupSource : public SetupSource {
public:
    DiskSetupSource(std::string name, files::InputFile file)
        : name_(std::move(name)), file_(std::move(file)) {}

    // Counts what the line reader takes, not the file's size: a whole setup
    // followed by anything that is never read loads as before.
    std::size_t Read(char* buffer, std::size_t size) override {
        try {
            const std::size_t count = file_.Read(buffer, size);
            consumed_ += count;
            if (consumed_ > kSetupReadLimit) {
                throw files::FileError(files::TooLargeReason(kSetupReadLimit));
            }
            return count;
        } catch (const files::FileError& error) {
            throw SetupFileError(IoErrorText("Lesen", name_, error.what()));
        }
    }

private:
    std::string name_;
    files::InputFile file_;
    std::uint64_t consumed_ = 0;
};

class DiskSetupSink : public SetupSink {
public:
    DiskSetupSink(std::string name, std::filesystem::path path)
        : name_(std::move(name)),
          replacement_(Guarded([&] { return files::FileReplacement(path); })) {}

    void Write(std::string_view bytes) override {
        Guarded([&] { replacement_.Write(bytes); });
    }
    void Commit() override {
        Guarded([&] { replacement_.Commit(); });
    }

private:
    template <typename Action>
    auto Guarded(Action action) -> decltype(action()) {
        try {
            return action();
        } catch (const files::FileError& error) {
            throw SetupFileError(IoErrorText("Schreiben", name_, error.what()));
        }
    }

    std::string name_;
    files::FileReplacement replacement_;
};

}  // namespace

std::unique_ptr<SetupSource> DiskSetupFiles::OpenForReading(const std::string& name) {
    std::optional<files::InputFile> file;
    try {
        file = files::InputFile::OpenIfPresent(name);
    } catch (const files::FileError& error) {
        // A refusal by the system to open it (no access, a name it rejects)
        // carries the system's code and loads nothing, as a missing file; a
        // folder cannot be opened as a file either. A FIFO or a device opens
        // but is no setup file, and the operator learns why nothing loaded.
        std::error_code ignored;
        if (error.Code() || std::filesystem::is_directory(name, ignored)) {
            return nullptr;
        }
        throw SetupFileError(IoErrorText("Lesen", name, error.what()));
    }
    if (!file) {
        return nullptr;
    }
    return std::make_unique<DiskSetupSource>(name, std::move(*file));
}

std::unique_ptr<SetupSink> DiskSetupFiles::CreateForWriting(const std::string& name) {
    return std::make_unique<DiskSetupSink>(name, name);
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
