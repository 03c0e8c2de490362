// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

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
    void Release() { std::filesystem::remove(FillerPath()); }

private:
    std::filesystem::path FillerPath() const { return folder_.path / ".filler"; }

    TempFolder folder_;
    bool mounted_ = false;
};

// Skips the test where no small disk can be mounted: its seam tests cover the logic.
#define QUENDAL_REQUIRE_SMALL_DISK(disk)                                                \
    do {                                                                                \
        if (!(disk).Mounted()) {                                                        \
            GTEST_SKIP() << "this sandbox lets no test mount a file system of its own"; \
        }                                                                               \
    } while (false)

}  // namespace quendal::testing
