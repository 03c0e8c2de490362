#pragma once

namespace quendal::dsp {

// How far Q strays from I's ideal partner: for I = cos(t) a board delivers
// Q = gain * sin(t + phase).
struct IqImbalance {
    float gain = 1.0f;
    float phaseDegrees = 0.0f;

    friend bool operator==(const IqImbalance&, const IqImbalance&) = default;
};

}  // namespace quendal::dsp
