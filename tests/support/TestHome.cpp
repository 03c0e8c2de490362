// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every test program: it, and every program it starts, keeps to a home and XDG
// folders of their own in the build tree (QUENDAL_TEST_HOME), so that a file dialog's history
// or a settings file never lands in the user's home. Set before main(), before any thread.

#include <cstdlib>
#include <string>

namespace {

#ifndef _WIN32
const bool kHomeIsolated = [] {
    const std::string home = QUENDAL_TEST_HOME;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    return true;
}();
#endif

}  // namespace
