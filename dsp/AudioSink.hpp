// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace quendal::dsp {

// Where a channel's demodulated audio goes besides the sound output: the
// audio recorder, UDP audio, and whatever a front adds (a listener of a web
// receiver). Called on the DSP thread after every block of the channel it is
// attached to, with mono samples at 48 kHz, full scale 1.0, at the AGC's
// level: it must never block, wait or allocate.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void Write(const float* samples, std::size_t count) = 0;
};

}  // namespace quendal::dsp
