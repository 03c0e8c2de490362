#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tuning/TuningControl.hpp"

namespace quendal::testing {

// Chooses a fixed file and keeps what the upload showed and asked to wait for.
class FixedFileHost : public tuning::UploadHost {
public:
    FixedFileHost() = default;
    explicit FixedFileHost(std::string path) : file(std::move(path)) {}

    std::string ChooseImageFile() override { return file; }
    void ShowProgress(std::int32_t position) override { progress.push_back(position); }
    void Pause(int milliseconds) override { pauses.push_back(milliseconds); }

    std::string file;
    std::vector<std::int32_t> progress;
    std::vector<int> pauses;
};

}  // namespace quendal::testing
