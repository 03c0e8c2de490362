#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rigctl/RigBackend.hpp"

namespace quendal::testing {

// A receiver with the board's rules (1 kHz steps, 20..30000 kHz, eight inputs, 0/10/20 dB)
// that records a programming pass for each change, as the board would get one.
class FakeRig : public rigctl::RigBackend {
public:
    rigctl::RigStatus SetDialFrequencyHz(double hz) override {
        if (failNext) {
            failNext = false;
            return rigctl::kRigIoError;
        }
        const std::int64_t khz = std::llround(hz / 1000);
        if (hz < 0 || khz < 20 || khz > 30000) {
            return rigctl::kRigInvalidArgument;
        }
        if (khz != dialKHz) {
            passes.push_back("dial " + std::to_string(khz));
        }
        dialKHz = khz;
        return rigctl::kRigOk;
    }
    std::int64_t DialFrequencyHz() const override { return dialKHz * 1000; }
    rigctl::RigStatus SetAntenna(int value) override {
        if (value != antenna) {
            passes.push_back("input " + std::to_string(value));
        }
        antenna = value;
        return rigctl::kRigOk;
    }
    int Antenna() const override { return antenna; }
    rigctl::RigStatus SetAttenuationDb(int db) override {
        if (db != attenuationDb) {
            passes.push_back("att " + std::to_string(db));
        }
        attenuationDb = db;
        return rigctl::kRigOk;
    }
    int AttenuationDb() const override { return attenuationDb; }

    std::int64_t dialKHz = 7074;
    int antenna = 1;
    int attenuationDb = 0;
    bool failNext = false;
    std::vector<std::string> passes;
};

}  // namespace quendal::testing
