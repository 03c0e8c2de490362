#include "dsp/Channel.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quendal::dsp {

namespace {

// A shared channel's audio comes in blocks of this, at the channel rate:
// short for a listener's latency, while the one inverse transform per block
// and channel stays cheap (measured, bench_channels).
constexpr double kSharedBlockSeconds = 0.020;

// The smallest of 2^k, 3 * 2^k and 5 * 2^k at least `size`: lengths FFTW
// transforms fast, close enough together to waste little.
std::size_t FastTransformSize(std::size_t size) {
    std::size_t best = std::bit_ceil(size);
    for (std::size_t factor : {3u, 5u}) {
        best = std::min(best, factor * std::bit_ceil((size + factor - 1) / factor));
    }
    return best;
}

}  // namespace

ChannelizerGeometry ChannelizerGeometryFor(double inputRate) {
    ChannelizerGeometry geometry;
    geometry.decimation = ChannelDecimation(inputRate);
    const double channelRate = inputRate / static_cast<double>(geometry.decimation);
    // The overlap holds the longest mode filter; overlap-save stays exact
    // for any block up to the transform's length less the overlap.
    const std::size_t overlap = MaxModeFilterTaps() - 1;
    geometry.channelHop = static_cast<std::size_t>(std::llround(kSharedBlockSeconds * channelRate));
    geometry.channelBins = FastTransformSize(overlap + geometry.channelHop);
    geometry.bandBins = geometry.decimation * geometry.channelBins;
    geometry.hop = geometry.decimation * geometry.channelHop;
    return geometry;
}

Channel::Channel(double inputRate, double outputRate, std::size_t maxBlock)
    : inputRate_(inputRate),
      maxBlock_(maxBlock),
      geometry_(ChannelizerGeometryFor(inputRate)),
      demodulator_(inputRate, outputRate, maxBlock),
      residual_(demodulator_.ChannelRate()),
      response_(geometry_.channelBins) {
    // Room for either path's audio of one band block: on the shared path
    // every block completed within it.
    const std::size_t blocks = maxBlock / geometry_.hop + 1;
    audio_.assign(std::max(demodulator_.MaxOutput(maxBlock),
                           blocks * demodulator_.MaxFilteredOutput(geometry_.channelHop)),
                  0.0f);
    Apply(demodulator_.Settings());
}

void Channel::Apply(const DemodSettings& settings) {
    const DemodSettings previous = demodulator_.Settings();
    demodulator_.Apply(settings);
    const DemodSettings& applied = demodulator_.Settings();
    const double binHz = inputRate_ / static_cast<double>(geometry_.bandBins);
    const auto bin = static_cast<std::int64_t>(std::llround(applied.channelOffsetHz / binHz));
    const double residualHz = applied.channelOffsetHz - static_cast<double>(bin) * binHz;
    if (applied.mode != previous.mode || applied.filterWidthHz != previous.filterWidthHz ||
        residualHz != residualHz_) {
        responseStale_ = true;
    }
    bin_ = bin;
    residualHz_ = residualHz;
    residual_.SetFrequency(-residualHz);
}

std::size_t Channel::Process(std::span<const Sample> band, std::span<float> audio) {
    return demodulator_.Process(band, audio);
}

void Channel::TakeShared(std::span<Sample> channel) {
    residual_.Mix(channel.data(), channel.size(), channel.data());
    const std::span<float> room(audio_.data() + audioCount_, audio_.size() - audioCount_);
    audioCount_ += demodulator_.ProcessFiltered(channel, room);
}

void Channel::SetPath(ChannelPath path) {
    if (path == path_) {
        return;
    }
    if (path == ChannelPath::Direct) {
        demodulator_.ResetFrontEnd();
    } else {
        responseStale_ = true;
    }
    path_ = path;
}

double Channel::LatencySeconds() const {
    const double direct = demodulator_.LatencySeconds();
    if (path_ == ChannelPath::Direct) {
        return direct;
    }
    return direct - demodulator_.DecimatorDelaySeconds() +
           static_cast<double>(geometry_.hop - 1) / inputRate_;
}

}  // namespace quendal::dsp
