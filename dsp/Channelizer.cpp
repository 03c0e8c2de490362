#include "dsp/Channelizer.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>
#include <stdexcept>

#include "dsp/FftwPlanner.hpp"

namespace quendal::dsp {
namespace {

// std::complex<float> and fftwf_complex share their layout (both are float[2]).
fftwf_complex* AsFftw(Sample* samples) {
    return reinterpret_cast<fftwf_complex*>(samples);
}

Sample* AllocateSamples(std::size_t count) {
    auto* samples = reinterpret_cast<Sample*>(fftwf_alloc_complex(count));
    if (samples == nullptr) {
        throw std::bad_alloc();
    }
    std::fill_n(samples, count, Sample{});
    return samples;
}

// A bin offset j (may be negative) as an index of a transform of `size`.
std::size_t Wrapped(std::int64_t j, std::size_t size) {
    const auto n = static_cast<std::int64_t>(size);
    return static_cast<std::size_t>(((j % n) + n) % n);
}

// A mode filter's spectrum below this share of its peak counts as nothing:
// far under the filter's own stop band.
constexpr float kResponseFloor = 1e-4f;

// The bin offsets low..high of a channel centred on band bin `centre`, in
// runs that wrap in neither the channel's transform nor the band's:
// visit(channel bin, band bin, count).
template <typename Visit>
void ForEachRun(std::int64_t low, std::int64_t high, std::size_t centre,
                const ChannelizerGeometry& geometry, Visit visit) {
    for (std::int64_t j = low; j <= high;) {
        const std::size_t k = Wrapped(j, geometry.channelBins);
        const std::size_t from = Wrapped(static_cast<std::int64_t>(centre) + j, geometry.bandBins);
        const std::size_t count = std::min({static_cast<std::size_t>(high - j + 1),
                                            geometry.channelBins - k, geometry.bandBins - from});
        visit(k, from, count);
        j += static_cast<std::int64_t>(count);
    }
}

// Products written out on the floats: std::complex's operator* checks for
// NaNs on every one and keeps the loops from vectorising, which the shared
// path's per-channel work cannot afford.
void MultiplyBins(const Sample* x, const Sample* h, Sample* out, std::size_t count) {
    const float* xs = reinterpret_cast<const float*>(x);
    const float* hs = reinterpret_cast<const float*>(h);
    float* os = reinterpret_cast<float*>(out);
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const float xr = xs[2 * i];
        const float xi = xs[2 * i + 1];
        const float hr = hs[2 * i];
        const float hi = hs[2 * i + 1];
        os[2 * i] = xr * hr - xi * hi;
        os[2 * i + 1] = xr * hi + xi * hr;
    }
}

// Every sample turned by the same phase.
void TurnSamples(const Sample* x, Sample turn, Sample* out, std::size_t count) {
    const float* xs = reinterpret_cast<const float*>(x);
    float* os = reinterpret_cast<float*>(out);
    const float tr = turn.real();
    const float ti = turn.imag();
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const float xr = xs[2 * i];
        const float xi = xs[2 * i + 1];
        os[2 * i] = xr * tr - xi * ti;
        os[2 * i + 1] = xr * ti + xi * tr;
    }
}

}  // namespace

Channelizer::Channelizer(double inputRate, double outputRate, std::size_t maxBlock,
                         std::size_t capacity, std::size_t directChannels)
    : inputRate_(inputRate),
      maxBlock_(maxBlock),
      directLimit_(directChannels),
      slots_(capacity),
      givenDirect_(capacity, false) {
    if (const auto refusal = ReceiverRateRefusal(inputRate, outputRate)) {
        throw std::invalid_argument("Channelizer: " + *refusal);
    }
    if (maxBlock == 0) {
        throw std::invalid_argument("Channelizer: the block size must be positive");
    }
    geometry_ = ChannelizerGeometryFor(inputRate);
    block_.assign(geometry_.channelHop, Sample{});
    const std::size_t bandBins = geometry_.bandBins;
    const std::size_t channelBins = geometry_.channelBins;
    window_ = AllocateSamples(bandBins);
    spectrum_ = AllocateSamples(bandBins);
    channelBins_ = AllocateSamples(channelBins);
    channelSamples_ = AllocateSamples(channelBins);
    designTaps_ = AllocateSamples(channelBins);
    designSpectrum_ = AllocateSamples(channelBins);
    {
        const std::lock_guard lock(FftwPlannerMutex());
        bandPlan_ = fftwf_plan_dft_1d(static_cast<int>(bandBins), AsFftw(window_),
                                      AsFftw(spectrum_), FFTW_FORWARD, FFTW_ESTIMATE);
        // Measured: it runs once per channel and block.
        channelPlan_ = fftwf_plan_dft_1d(static_cast<int>(channelBins), AsFftw(channelBins_),
                                         AsFftw(channelSamples_), FFTW_BACKWARD, FFTW_MEASURE);
        designPlan_ = fftwf_plan_dft_1d(static_cast<int>(channelBins), AsFftw(designTaps_),
                                        AsFftw(designSpectrum_), FFTW_FORWARD, FFTW_ESTIMATE);
    }
    // Measuring wrote into the buffers; the bins must start (and stay) zero.
    std::fill_n(channelBins_, channelBins, Sample{});
    // The window's first sample is the overlap's, bandBins - hop before the first input.
    windowStart_ = geometry_.hop;
}

Channelizer::~Channelizer() {
    {
        const std::lock_guard lock(FftwPlannerMutex());
        fftwf_destroy_plan(static_cast<fftwf_plan>(bandPlan_));
        fftwf_destroy_plan(static_cast<fftwf_plan>(channelPlan_));
        fftwf_destroy_plan(static_cast<fftwf_plan>(designPlan_));
    }
    for (Sample* buffer :
         {window_, spectrum_, channelBins_, channelSamples_, designTaps_, designSpectrum_}) {
        fftwf_free(buffer);
    }
}

std::optional<std::size_t> Channelizer::Insert(std::unique_ptr<Channel>& channel) {
    // A channel's audio may come at a rate of its own; the band's must be this one.
    if (!channel || channel->InputRate() != inputRate_ || channel->MaxBlock() < maxBlock_) {
        return std::nullopt;
    }
    const auto free = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free == slots_.end()) {
        return std::nullopt;
    }
    const auto slot = static_cast<std::size_t>(free - slots_.begin());
    const bool direct = directGiven_ < directLimit_;
    givenDirect_[slot] = direct;
    directGiven_ += direct ? 1 : 0;
    channel->SetPath(direct || channel->Settings().noiseBlanker ? ChannelPath::Direct
                                                                : ChannelPath::Shared);
    channel->responseStale_ = true;
    channel->audioCount_ = 0;
    *free = std::move(channel);
    ++channelCount_;
    return slot;
}

std::unique_ptr<Channel> Channelizer::Remove(std::size_t slot) {
    if (slot >= slots_.size() || !slots_[slot]) {
        return nullptr;
    }
    if (givenDirect_[slot]) {
        --directGiven_;
        givenDirect_[slot] = false;
    }
    --channelCount_;
    return std::move(slots_[slot]);
}

Channel* Channelizer::At(std::size_t slot) const {
    return slot < slots_.size() ? slots_[slot].get() : nullptr;
}

std::size_t Channelizer::Process(std::span<const Sample> band) {
    band = band.first(std::min(band.size(), maxBlock_));
    sharedCount_ = 0;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        Channel* channel = slots_[slot].get();
        if (channel == nullptr) {
            continue;
        }
        const bool direct = givenDirect_[slot] || channel->Settings().noiseBlanker;
        channel->SetPath(direct ? ChannelPath::Direct : ChannelPath::Shared);
        channel->audioCount_ = direct ? channel->Process(band, channel->audio_) : 0;
        sharedCount_ += direct ? 0 : 1;
    }
    // The window fills whether or not a channel takes the shared path, so
    // that one that comes in finds the band's past there.
    const std::size_t overlap = geometry_.bandBins - geometry_.hop;
    std::size_t at = 0;
    while (at < band.size()) {
        const std::size_t taken = std::min(band.size() - at, geometry_.hop - filled_);
        std::copy_n(band.begin() + static_cast<std::ptrdiff_t>(at), taken,
                    window_ + overlap + filled_);
        filled_ += taken;
        at += taken;
        if (filled_ == geometry_.hop) {
            TransformBlock();
            std::copy(window_ + geometry_.hop, window_ + geometry_.bandBins, window_);
            filled_ = 0;
            windowStart_ = (windowStart_ + geometry_.hop) % geometry_.bandBins;
        }
    }
    return band.size();
}

void Channelizer::TransformBlock() {
    if (sharedCount_ == 0) {
        return;
    }
    fftwf_execute(static_cast<fftwf_plan>(bandPlan_));
    for (const auto& slot : slots_) {
        if (!slot || slot->Path() != ChannelPath::Shared) {
            continue;
        }
        if (slot->responseStale_) {
            DesignResponse(*slot);
            slot->responseStale_ = false;
        }
        Extract(*slot);
    }
}

void Channelizer::DesignResponse(Channel& channel) {
    const std::span<const float> re = channel.demodulator_.ModeTapsReal();
    const std::span<const float> im = channel.demodulator_.ModeTapsImag();
    const std::size_t bins = geometry_.channelBins;
    // The filter moved by the residual, so that it sits on the carrier
    // where the bin shift leaves it.
    const double shift = channel.residualHz_ / channel.ChannelRate();
    const double middle = (static_cast<double>(re.size()) - 1.0) / 2.0;
    std::fill_n(designTaps_, bins, Sample{});
    for (std::size_t n = 0; n < re.size(); ++n) {
        const std::complex<double> tap(re[n], im.empty() ? 0.0f : im[n]);
        const std::complex<double> turned =
            tap *
            std::polar(1.0, 2.0 * std::numbers::pi * shift * (static_cast<double>(n) - middle));
        designTaps_[n] =
            Sample(static_cast<float>(turned.real()), static_cast<float>(turned.imag()));
    }
    fftwf_execute(static_cast<fftwf_plan>(designPlan_));
    // The band's forward transform is not scaled; the inverse per channel
    // divides by the band's size here.
    const float scale = 1.0f / static_cast<float>(geometry_.bandBins);
    float peak = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
        channel.response_[k] = designSpectrum_[k] * scale;
        peak = std::max(peak, std::abs(channel.response_[k]));
    }
    const auto half = static_cast<std::int64_t>(bins / 2);
    channel.responseLow_ = 0;
    channel.responseHigh_ = -1;
    for (std::int64_t j = -half; j < half; ++j) {
        if (std::abs(channel.response_[Wrapped(j, bins)]) > kResponseFloor * peak) {
            if (channel.responseHigh_ < channel.responseLow_) {
                channel.responseLow_ = j;
            }
            channel.responseHigh_ = j;
        }
    }
}

void Channelizer::Extract(Channel& channel) {
    const std::size_t bins = geometry_.channelBins;
    const std::size_t centre = Wrapped(channel.bin_, geometry_.bandBins);
    ForEachRun(channel.responseLow_, channel.responseHigh_, centre, geometry_,
               [&](std::size_t k, std::size_t from, std::size_t count) {
                   MultiplyBins(spectrum_ + from, channel.response_.data() + k, channelBins_ + k,
                                count);
               });
    fftwf_execute(static_cast<fftwf_plan>(channelPlan_));
    ForEachRun(channel.responseLow_, channel.responseHigh_, centre, geometry_,
               [&](std::size_t k, std::size_t, std::size_t count) {
                   std::fill_n(channelBins_ + k, count, Sample{});
               });
    // The bin shift counts from the window's first sample; turned back to
    // count from the stream's, it runs on unbroken from block to block.
    const std::uint64_t turns =
        (static_cast<std::uint64_t>(centre) * windowStart_) % geometry_.bandBins;
    const std::complex<double> back =
        std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(turns) /
                            static_cast<double>(geometry_.bandBins));
    TurnSamples(channelSamples_ + (bins - geometry_.channelHop),
                Sample(static_cast<float>(back.real()), static_cast<float>(back.imag())),
                block_.data(), geometry_.channelHop);
    channel.TakeShared(block_);
}

}  // namespace quendal::dsp
