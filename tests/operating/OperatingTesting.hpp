// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.hpp"
#include "operating/DataFiles.hpp"
#include "operating/Memory.hpp"

namespace quendal::operating::testing {

// What an import may take with the panel's designed offset, 12 kHz: the
// board's 20..30000 kHz on the dial, as the band view asks.
inline constexpr ImportLimits kBoardWithOffset12{32000, 30012000, 12};

// Files held in memory. A write or the commit can be made to fail, as a full
// disk would (the committed content stays as it was); a read can be made to
// fail, and one past its limit fails as on disk.
class FakeFiles : public DataFiles {
public:
    std::map<std::string, std::string> files;
    bool failWrite = false;
    bool failCommit = false;
    bool failCreate = false;
    bool failRead = false;
    std::vector<std::string> committedPaths;  // every commit, in order

    static constexpr const char* kWriteError = "Writing \"memories.csv\" failed: No space left";
    static constexpr const char* kReadError = "Reading \"memories.csv\" failed: I/O error";

    std::optional<std::string> ReadAll(const std::string& path, std::uint64_t limit) override {
        if (failRead) {
            throw DataFileError(kReadError);
        }
        const auto found = files.find(path);
        if (found == files.end()) {
            return std::nullopt;
        }
        if (found->second.size() > limit) {
            throw DataFileError(ReadFailure(path, "too large"));
        }
        return found->second;
    }

    bool Exists(const std::string& path) override { return files.count(path) != 0; }

    std::unique_ptr<DataSink> CreateForWriting(const std::string& path) override {
        if (failCreate) {
            throw DataFileError(kWriteError);
        }
        return std::make_unique<Sink>(*this, path);
    }

private:
    class Sink : public DataSink {
    public:
        Sink(FakeFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
        void Write(std::string_view bytes) override {
            if (files_.failWrite) {
                throw DataFileError(kWriteError);
            }
            pending_ += bytes;
        }
        void Commit() override {
            if (files_.failCommit) {
                throw DataFileError(kWriteError);
            }
            files_.files[path_] = pending_;
            files_.committedPaths.push_back(path_);
        }

    private:
        FakeFiles& files_;
        std::string path_;
        std::string pending_;
    };
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Children for what a test must do as another user.
using quendal::testing::ChildOutcome;
using quendal::testing::RunInChild;

}  // namespace quendal::operating::testing
