// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.hpp"

namespace quendal::testing {

// Whether this test program runs in a mount namespace of its own (PrivateMounts.cpp,
// linked by quendal_test's PRIVATE_MOUNTS).
bool HavePrivateMounts();

// A small tmpfs of the test's own, for saves that meet a full disk: Fill() takes every
// free byte, so that the next write on it fails with ENOSPC the way a full disk's does,
// while new files can still be made (as on a real disk that has inodes left). Programs
// the test starts see it too.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes = 256 * 1024) {
        mounted_ = HavePrivateMounts() && ::mount("tmpfs", folder_.path.c_str(), "tmpfs", 0,
                                                  ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(folder_.path.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False where the system lets no test mount (no namespaces in this sandbox).
    bool Mounted() const { return mounted_; }
    const std::filesystem::path& Path() const { return folder_.path; }

    // Fills the disk to its last byte; the filler stays until Release().
    void Fill() {
        std::FILE* filler = std::fopen(FillerPath().c_str(), "ab");
        ASSERT_NE(filler, nullptr) << "cannot create the filler";
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        while (std::fwrite("x", 1, 1, filler) == 1) {
        }
        const int error = errno;
        std::fclose(filler);
        ASSERT_EQ(error, ENOSPC) << "the filler stopped for another reason";
    }
    // Fills the disk but for `bytes`, so that a save larger than that fills it part-way.
    void FillLeaving(std::size_t bytes) {
        const std::filesystem::path room = folder_.path / ".room";
        std::FILE* file = std::fopen(room.c_str(), "wb");
        ASSERT_NE(file, nullptr) << "cannot create the room";
        const std::string content(bytes, 'r');
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
        std::fclose(file);
        Fill();
        std::filesystem::remove(room);
    }
    void Release() { std::filesystem::remove(FillerPath()); }

    // Every write fails with EROFS until MakeWritable().
    void MakeReadOnly() { Remount(MS_RDONLY); }
    void MakeWritable() { Remount(0); }

private:
    void Remount(unsigned long flags) {
        ASSERT_EQ(::mount(nullptr, folder_.path.c_str(), nullptr, MS_REMOUNT | flags, nullptr), 0)
            << std::strerror(errno);
    }
    std::filesystem::path FillerPath() const { return folder_.path / ".filler"; }

    TempFolder folder_;
    bool mounted_ = false;
};

// How a save meets a disk that cannot take it: full before it starts, filling up part-way
// (`freeBytes` left), or read-only; `reason` is what the system says.
struct DiskFault {
    const char* name;
    std::size_t freeBytes;
    bool readOnly;
    const char* reason;
};
inline constexpr DiskFault kDiskFaults[] = {
    {"full_before_the_save", 0, false, "No space left on device"},
    {"filling_up_during_the_save", 8192, false, "No space left on device"},
    {"read_only", 0, true, "Read-only file system"},
};

// Brings `fault` about on `disk`.
inline void Break(SmallDisk& disk, const DiskFault& fault) {
    if (fault.readOnly) {
        disk.MakeReadOnly();
    } else {
        disk.FillLeaving(fault.freeBytes);
    }
}

// The names a save may leave on the broken disk: its file and, where it filled it, the filler.
inline std::vector<std::string> NamesAfter(const DiskFault& fault, const std::string& file) {
    return fault.readOnly ? std::vector<std::string>{file}
                          : std::vector<std::string>{".filler", file};
}

inline std::string DiskFaultName(const ::testing::TestParamInfo<DiskFault>& info) {
    return info.param.name;
}

// Skips the test where no small disk can be mounted: its seam tests cover the logic.
#define QUENDAL_REQUIRE_SMALL_DISK(disk)                                                \
    do {                                                                                \
        if (!(disk).Mounted()) {                                                        \
            GTEST_SKIP() << "this sandbox lets no test mount a file system of its own"; \
        }                                                                               \
    } while (false)

}  // namespace quendal::testing
