// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

#include "WaitUntil.hpp"

namespace quendal::testing {

// What a body run in a child process came to: empty when all was well, else what went
// wrong; skipped when the sandbox does not allow what the test needs.
struct ChildOutcome {
    bool skipped = false;
    std::string failure;
};

// What a child's body returns to be skipped.
inline constexpr const char* kSkipChild = "skip";

// Runs `body` in a child process, so that what it does to itself (giving up root, a mount
// namespace of its own) stays there. The body returns an empty text when all is well, else
// what went wrong, or kSkipChild. A child that has not ended after kPatientWait (a read
// hanging on a FIFO) is killed and reported, so that the test fails instead of hanging.
inline ChildOutcome RunInChild(const std::function<std::string()>& body) {
    constexpr int kSkip = 77;
    int channel[2];
    if (::pipe(channel) != 0) {
        return {false, "no pipe"};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return {false, "no fork"};
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string failure;
        try {
            failure = body();
        } catch (const std::exception& error) {
            failure = std::string("exception: ") + error.what();
        }
        if (failure == kSkipChild) {
            ::_exit(kSkip);
        }
        (void)!::write(channel[1], failure.data(), failure.size());
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(channel[1]);
    int status = 0;
    const bool ended = WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ::close(channel[0]);
        return {false, "the child did not end: it hangs"};
    }
    std::string failure;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        failure.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkip) {
        return {true, ""};
    }
    if (!WIFEXITED(status)) {
        return {false, "the child died: " + failure};
    }
    return {false, failure};
}

// Inside a child: gives up root for the unprivileged "nobody", so that a file without read
// permission cannot be read. False where that is not possible (then skip).
inline bool BecomeNobody() {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0) {
        return true;
    }
    return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// Fails the test with the child's failure, or skips it with `why`.
#define QUENDAL_EXPECT_CHILD_PASSED(outcome, why) \
    do {                                          \
        const auto& childOutcome = (outcome);     \
        if (childOutcome.skipped) {               \
            GTEST_SKIP() << (why);                \
        }                                         \
        EXPECT_EQ(childOutcome.failure, "");      \
    } while (false)

}  // namespace quendal::testing
