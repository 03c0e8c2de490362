// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the test programs that mount small file systems (SmallDisk): before main(),
// before any thread, the program and every program it starts get a mount namespace of
// their own, so that nothing they mount reaches the machine. As root a mount namespace
// is enough; anyone else needs a user namespace in which they are root.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "SmallDisk.hpp"

namespace quendal::testing {
namespace {

bool WriteTo(const char* path, const std::string& text) {
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool written =
        ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(descriptor);
    return written;
}

bool EnterPrivateMounts() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            return false;
        }
    } else {
        const uid_t user = ::geteuid();
        const gid_t group = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        WriteTo("/proc/self/setgroups", "deny");
        if (!WriteTo("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
            !WriteTo("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
            return false;
        }
    }
    // What is mounted here stays here.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

const bool kPrivateMounts = EnterPrivateMounts();

}  // namespace

bool HavePrivateMounts() {
    return kPrivateMounts;
}

}  // namespace quendal::testing
