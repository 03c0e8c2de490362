// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>

#include <signal.h>

#include "WaitUntil.hpp"

namespace quendal::testing {

// Ends a program as a desktop does, with SIGTERM, so that it joins its threads; a kill only if
// it does not end. A kill can land while a thread holds the lock of JACK's metadata database,
// which PortAudio opens at every start and which is shared by the whole machine: every later
// program that starts PortAudio would wait on that lock for good.
inline void StopProgram(QProcess& program) {
    if (program.state() == QProcess::NotRunning) {
        return;
    }
    program.terminate();
    if (!program.waitForFinished(kPatientMilliseconds)) {
        program.kill();
        program.waitForFinished(kPatientMilliseconds);
    }
}

// Sends `signal` and waits for the program to end by itself: its exit code, -1 if it did not
// end, -2 if the signal (or anything else) killed it.
inline int EndBySignal(QProcess& program, int signal) {
    ::kill(static_cast<pid_t>(program.processId()), signal);
    if (!program.waitForFinished(kPatientMilliseconds)) {
        return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
}

}  // namespace quendal::testing
