#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <random>
#else
#include <stdlib.h>
#endif

namespace quendal::testing {

// A fresh, empty folder of the test's own under the temporary folder, removed
// with everything in it afterwards: fixed file names inside it cannot meet
// those of a test running at the same time, in this build tree or another.
class TempFolder {
public:
    TempFolder() : path(Make()) {}
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path path;

private:
    static std::filesystem::path Make() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                base / ("quendal-test-" + std::to_string(random()));
            std::error_code error;
            // Only a folder that this call made is ours.
            if (std::filesystem::create_directory(candidate, error)) {
                return candidate;
            }
        }
#else
        // mkdtemp: a new folder only its owner may enter.
        std::string pattern = (base / "quendal-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            return pattern;
        }
#endif
        throw std::runtime_error("cannot make a temporary folder under " + base.string());
    }
};

}  // namespace quendal::testing
