#pragma once

#include <cstdlib>

namespace quendal::testing {

// Sets a variable of this process's environment, seen by the libraries it loads.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

}  // namespace quendal::testing
