// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "TempFolder.hpp"
#include "WaitUntil.hpp"

namespace quendal::testing {

// Names a reader meets where it expects a file and which must not hang it, end it or fill
// its memory: a FIFO nobody writes to, a link to /dev/zero (endless), a folder, and a
// regular file of any length (sparse, so that gigabytes cost no disk).
class HostilePaths {
public:
    HostilePaths() {
        EXPECT_EQ(::mkfifo(Fifo().c_str(), 0644), 0) << "cannot make a FIFO";
        std::filesystem::create_symlink("/dev/zero", EndlessDevice());
        std::filesystem::create_directory(Folder());
    }

    std::filesystem::path Fifo() const { return folder_.path / "fifo"; }
    std::filesystem::path EndlessDevice() const { return folder_.path / "zero"; }
    std::filesystem::path Folder() const { return folder_.path / "folder"; }
    // The file `name` of `bytes` bytes that begin with `start` and are zero after it.
    std::filesystem::path Large(const std::string& name, std::uint64_t bytes,
                                const std::string& start = {}) const {
        const std::filesystem::path path = folder_.path / name;
        std::ofstream(path, std::ios::binary) << start;
        std::filesystem::resize_file(path, bytes);
        return path;
    }
    const std::filesystem::path& Path() const { return folder_.path; }

    // Runs `work` on a thread of its own: false when it has not finished within
    // kPatientWait, as when it hangs on the FIFO. Such a thread is released (the FIFO gets a
    // writer, which leaves at once) so that it ends and the test fails instead of hanging;
    // one that still runs (reading an endless device) ends the test program.
    bool FinishesInTime(const std::function<void()>& work) const {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const bool finished = WaitUntil([&] { return done.load(); });
        const bool released = finished || WaitUntil([&] {
                                  const int writer = ::open(Fifo().c_str(), O_WRONLY | O_NONBLOCK);
                                  if (writer >= 0) {
                                      ::close(writer);
                                  }
                                  return done.load();
                              });
        if (!released) {
            std::fputs("a read neither finished nor could be released\n", stderr);
            std::abort();
        }
        worker.join();
        return finished;
    }

private:
    TempFolder folder_;
};

}  // namespace quendal::testing
