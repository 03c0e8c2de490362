// SPDX-License-Identifier: GPL-3.0-or-later
// Image files that cannot be opened or read, and files of every size up to a
// 1 GiB sparse one: an upload reads at most the first 256 bytes and allocates
// nothing that grows with the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CountedAllocations.hpp"
#include "HostilePaths.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::tuning {
namespace {

namespace fs = std::filesystem;

// Answers every call with success and keeps nothing but counts, so that what
// is measured is the upload's own allocation.
class CountingDriver : public device::Driver {
public:
    device::DriverStatus Open(std::int32_t, device::DriverHandle* handle) override {
        *handle = 1;
        return 0;
    }
    device::DriverStatus SetBitMode(device::DriverHandle, std::uint8_t, std::uint8_t) override {
        return 0;
    }
    device::DriverStatus SetBaudRate(device::DriverHandle, std::uint32_t) override { return 0; }
    device::DriverStatus Write(device::DriverHandle, const std::uint8_t*, std::uint32_t count,
                               std::uint32_t* written) override {
        ++writes;
        bytesWritten += count;
        *written = count;
        return 0;
    }
    device::DriverStatus Close(device::DriverHandle) override { return 0; }

    std::size_t writes = 0;
    std::size_t bytesWritten = 0;
};

class CountingErrorBox : public device::ErrorBox {
public:
    void Show(const std::string&) override { ++shown; }
    int shown = 0;
};

class FixedHost : public UploadHost {
public:
    std::string ChooseImageFile() override { return file; }
    void ShowProgress(std::int32_t) override {}
    void Pause(int) override {}
    std::string file;
};

// Bytes this process has read through read(2) so far; -1 where the kernel
// does not keep the figure.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

constexpr std::uint8_t kEarlierImage = 0xEE;

class ImageFileFaults : public ::testing::Test {
protected:
    ImageFileFaults() {
        fs::create_directories(folder);
        tuning::ImageArray earlier;
        earlier.fill(kEarlierImage);
        link.tuning.SetImage(earlier);
    }
    ~ImageFileFaults() override { fs::remove_all(folder); }

    // A file whose first `written` bytes are 1, 2, 3, ... and whose length is
    // `length`; past the written bytes it is a hole that takes no disk space.
    fs::path MakeImage(const std::string& name, std::size_t written, off_t length) {
        const fs::path path = folder / name;
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        std::vector<std::uint8_t> bytes(written);
        for (std::size_t i = 0; i < written; ++i) {
            bytes[i] = static_cast<std::uint8_t>(1 + i);
        }
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(written));
        EXPECT_EQ(::ftruncate(fd, length), 0);
        ::close(fd);
        return path;
    }

    void ExpectNothingHappened() {
        EXPECT_EQ(driver.writes, 0u);
        EXPECT_EQ(box.shown, 0);
        EXPECT_EQ(link.tuning.TargetAddress(), 0);
        for (const std::uint8_t byte : link.tuning.Image()) {
            ASSERT_EQ(byte, kEarlierImage);
        }
    }

    fs::path folder =
        fs::temp_directory_path() / ("quendal-image-faults-" + std::to_string(::getpid()));
    CountingDriver driver;
    CountingErrorBox box;
    ReceiverLink link{driver, box};
    FixedHost host;
};

TEST_F(ImageFileFaults, FilesThatCannotBeOpenedEndTheUploadSilently) {
    const fs::path regular = MakeImage("regular.bin", 10, 10);
    fs::create_symlink(folder / "gone.bin", folder / "dangling.bin");
    for (const fs::path& path : {folder / "missing.bin", regular / "under-a-file.bin",
                                 folder / "dangling.bin", fs::path("*.bin")}) {
        host.file = path.string();
        link.tuning.UploadImage(kWorkingRegisters, host);
        SCOPED_TRACE(path.string());
        ExpectNothingHappened();
    }
}

// Root reads a file whatever its mode, so the upload runs in a child process
// that first gives up root for the unprivileged "nobody".
TEST_F(ImageFileFaults, FileWithoutReadPermissionEndsTheUploadSilently) {
    host.file = MakeImage("locked.bin", 256, 256).string();
    fs::permissions(host.file, fs::perms::none);
    enum ChildResult { kSilent = 0, kCannotDropRoot = 10, kStillReadable = 11, kActedOnFile = 12 };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(kCannotDropRoot);
        }
        if (::access(host.file.c_str(), R_OK) == 0) {
            ::_exit(kStillReadable);
        }
        link.tuning.UploadImage(kWorkingRegisters, host);
        const bool untouched = driver.writes == 0 && box.shown == 0 &&
                               link.tuning.TargetAddress() == 0 &&
                               link.tuning.Image()[0] == kEarlierImage;
        ::_exit(untouched ? kSilent : kActedOnFile);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotDropRoot || WEXITSTATUS(status) == kStillReadable) {
        GTEST_SKIP() << "this sandbox lets the process read a file without read permission";
    }
    EXPECT_EQ(WEXITSTATUS(status), kSilent);
}

TEST_F(ImageFileFaults, FolderOpensButFailsToReadAndSendsNothing) {
    host.file = folder.string();
    try {
        link.tuning.UploadImage(kNonVolatileMemory, host);
        ADD_FAILURE() << "reading a folder raised no error";
    } catch (const ImageReadError& error) {
        EXPECT_NE(std::string(error.what()).find(folder.string()), std::string::npos)
            << error.what();
    }
    ExpectNothingHappened();
}

// A FIFO nobody writes to or an endless device: the upload neither waits nor reads on,
// shows why in the error box and sends nothing.
TEST_F(ImageFileFaults, AFifoOrADeviceIsRefusedWithoutWaiting) {
    const quendal::testing::HostilePaths paths;
    for (const fs::path& path : {paths.Fifo(), paths.EndlessDevice()}) {
        SCOPED_TRACE(path.string());
        host.file = path.string();
        std::string refusal;
        EXPECT_TRUE(paths.FinishesInTime([&] {
            try {
                link.tuning.UploadImage(kWorkingRegisters, host);
            } catch (const ImageReadError& error) {
                refusal = error.what();
            }
        }));
        EXPECT_EQ(refusal,
                  "E/A-Fehler beim Lesen von \"" + path.string() + "\": not a regular file");
        ExpectNothingHappened();
    }
}

struct SizeCase {
    const char* name;
    std::size_t written;
    off_t length;
};

class ImageSizes : public ImageFileFaults, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ImageSizes, OnlyTheFirst256BytesAreReadAndAllocationDoesNotGrow) {
    const SizeCase& size = GetParam();
    host.file = MakeImage(size.name, size.written, size.length).string();

    const long long readBefore = BytesReadSoFar();
    std::size_t allocated = 0;
    {
        const quendal::testing::CountedAllocations counted;
        link.tuning.UploadImage(kWorkingRegisters, host);
        allocated = counted.Bytes();
    }
    const long long readAfter = BytesReadSoFar();

    const std::size_t used = std::min<std::size_t>(size.written, kImageSize);
    for (std::size_t i = 0; i < kImageSize; ++i) {
        ASSERT_EQ(link.tuning.Image()[i],
                  i < used ? static_cast<std::uint8_t>(1 + i) : kEarlierImage)
            << "byte " << i;
    }
    EXPECT_EQ(driver.writes, kPageCount);
    EXPECT_EQ(driver.bytesWritten, kPageCount * kPageLength);
    EXPECT_EQ(box.shown, 0);

    // The file name is copied once; nothing else may come from the heap.
    EXPECT_LE(allocated, 1024u);
    if (readBefore >= 0 && readAfter >= 0) {
        // One buffered block of the C library at most, whatever the file's size.
        EXPECT_LE(readAfter - readBefore, 64 * 1024) << "bytes read from " << size.name;
    }
}

INSTANTIATE_TEST_SUITE_P(UpTo1GiB, ImageSizes,
                         ::testing::Values(SizeCase{"empty", 0, 0}, SizeCase{"one_byte", 1, 1},
                                           SizeCase{"bytes_100", 100, 100},
                                           SizeCase{"bytes_256", 256, 256},
                                           SizeCase{"bytes_300", 300, 300},
                                           SizeCase{"sparse_1GiB", 300, off_t{1} << 30}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quendal::tuning
