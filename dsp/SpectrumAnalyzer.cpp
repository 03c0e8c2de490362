/*
 * Turns complex samples into windowed, shifted power spectra in decibels. Samples arrive either as
 * one full block through Transform, or as a stream that Append gathers in a ring until
 * TransformHistory unrolls it. Both routes fill fftIn_ and end in TransformLoaded, which runs the
 * FFT, updates the average and rewrites powerDb_. They therefore share one average, and the
 * returned view changes with the next transform. Planner calls are made under a shared mutex.
 */
#include "dsp/SpectrumAnalyzer.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>

#include "dsp/FftwPlanner.hpp"

namespace quendal::dsp {

namespace {

constexpr float kFloorDb = -200.0f;

// std::complex<float> and fftwf_complex share their layout (both are float[2]).
fftwf_complex* AsFftw(Sample* samples) {
    return reinterpret_cast<fftwf_complex*>(samples);
}

}  // namespace

std::vector<float> MakeWindow(WindowShape shape, std::size_t size) {
    std::vector<float> window(size, 1.0f);
    // Periodic form (denominator N): the spectral leakage of the DFT's own period.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(size);
    for (std::size_t n = 0; n < size; ++n) {
        const double x = step * static_cast<double>(n);
        switch (shape) {
            case WindowShape::Rectangular:
                break;
            case WindowShape::Hann:
                window[n] = static_cast<float>(0.5 - 0.5 * std::cos(x));
                break;
            case WindowShape::BlackmanHarris:
                window[n] =
                    static_cast<float>(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                                       0.01168 * std::cos(3 * x));
                break;
        }
    }
    // Scaling the sum to size makes a tone on a bin centre read the same level with each shape.
    // Hann averages 0.5, so its coefficients are doubled.
    const double sum = std::accumulate(window.begin(), window.end(), 0.0);
    for (float& w : window) {
        w = static_cast<float>(w * static_cast<double>(size) / sum);
    }
    return window;
}

// Bins are sampleRate / size apart: with 8192 bins at 192000 Hz that is 23.4375 Hz, and bin 4096
// is 0 Hz.
double BinFrequency(std::size_t bin, std::size_t size, double sampleRate) {
    return (static_cast<double>(bin) - static_cast<double>(size / 2)) * sampleRate /
           static_cast<double>(size);
}

std::size_t BinOfFrequency(double hertz, std::size_t size, double sampleRate) {
    const auto n = static_cast<long long>(size);
    const long long offset = std::llround(hertz * static_cast<double>(size) / sampleRate);
    // The remainder of a negative number is negative in C++, so size is added before the second
    // reduction. With size 8 at 8 Hz, -5 Hz gives -1, then bin 7, the alias at +3 Hz.
    return static_cast<std::size_t>((((offset + n / 2) % n) + n) % n);
}

SpectrumAnalyzer::SpectrumAnalyzer(std::size_t size, WindowShape window)
    : size_(size),
      window_(size < 16 || size % 2 != 0 ? std::vector<float>{} : MakeWindow(window, size)),
      average_(size, 0.0f),
      powerDb_(size, kFloorDb),
      history_(size),
      hop_(size) {
    if (window_.empty()) {
        throw std::invalid_argument("spectrum size " + std::to_string(size) +
                                    ": must be even and at least 16");
    }
    // A window summing to N gives |X| = N for a unit tone on a bin centre.
    powerScale_ = 1.0f / (static_cast<float>(size) * static_cast<float>(size));
    fftIn_ = reinterpret_cast<Sample*>(fftwf_alloc_complex(size));
    fftOut_ = reinterpret_cast<Sample*>(fftwf_alloc_complex(size));
    if (fftIn_ == nullptr || fftOut_ == nullptr) {
        // The destructor does not run when a constructor throws, so the buffers have to be
        // released here and after a failed plan.
        fftwf_free(fftIn_);
        fftwf_free(fftOut_);
        throw std::bad_alloc();
    }
    {
        // FFTW_ESTIMATE: planning in microseconds, and it leaves the buffers
        // alone; measuring would take seconds on a loaded machine for a few
        // per cent.
        std::lock_guard lock(FftwPlannerMutex());
        plan_ = fftwf_plan_dft_1d(static_cast<int>(size), AsFftw(fftIn_), AsFftw(fftOut_),
                                  FFTW_FORWARD, FFTW_ESTIMATE);
    }
    if (plan_ == nullptr) {
        fftwf_free(fftIn_);
        fftwf_free(fftOut_);
        throw std::runtime_error("FFTW made no plan for " + std::to_string(size) + " points");
    }
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
    {
        // Destroying a plan touches FFTW's shared planner state just as making one does, so it
        // takes the same mutex. Freeing the buffers needs no lock.
        std::lock_guard lock(FftwPlannerMutex());
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
    fftwf_free(fftIn_);
    fftwf_free(fftOut_);
}

void SpectrumAnalyzer::SetAveraging(float newSpectrumWeight) {
    // A weight of 0 would freeze the display; NaN means no averaging.
    weight_ = std::isnan(newSpectrumWeight) ? 1.0f : std::clamp(newSpectrumWeight, 1e-3f, 1.0f);
}

// Clears the ring to zeros and restarts the hop count. powerDb_ is left as it was, so PowerDb
// still shows the last spectrum until the next transform.
void SpectrumAnalyzer::Reset() {
    averageValid_ = false;
    std::fill(history_.begin(), history_.end(), Sample{});
    historyEnd_ = 0;
    sinceSpectrum_ = 0;
}

void SpectrumAnalyzer::SetHop(std::size_t hop) {
    // A hop of zero would make every Append take nothing, and Feed would never finish.
    hop_ = std::max<std::size_t>(hop, 1);
}

std::size_t SpectrumAnalyzer::HopFor(double sampleRate, double spectraPerSecond) {
    // Written as negated comparisons so that NaN is rejected along with zero and negative values.
    if (!(sampleRate > 0.0) || !(spectraPerSecond > 0.0)) {
        return 1;
    }
    return std::max<std::size_t>(
        1, static_cast<std::size_t>(std::llround(sampleRate / spectraPerSecond)));
}

// Reads the caller's samples directly and leaves the ring and the hop count untouched.
std::span<const float> SpectrumAnalyzer::Transform(const Sample* samples) {
    for (std::size_t n = 0; n < size_; ++n) {
        fftIn_[n] = samples[n] * window_[n];
    }
    return TransformLoaded();
}

std::size_t SpectrumAnalyzer::Append(const Sample* samples, std::size_t count) {
    // Stops at the end of the block, the next due spectrum or the end of the ring, whichever is
    // first. With size 16, historyEnd_ 14, hop 10, 3 samples since the last spectrum and 20
    // offered, it takes 2. The inner min prevents unsigned wraparound after SetHop lowers the hop
    // below sinceSpectrum_; nothing is then taken and Feed makes the overdue spectrum at once.
    const std::size_t taken =
        std::min({count, hop_ - std::min(sinceSpectrum_, hop_), size_ - historyEnd_});
    std::copy_n(samples, taken, history_.begin() + static_cast<std::ptrdiff_t>(historyEnd_));
    historyEnd_ = (historyEnd_ + taken) % size_;
    sinceSpectrum_ += taken;
    return taken;
}

std::span<const float> SpectrumAnalyzer::TransformHistory() {
    // The oldest sample sits where the next one will be written.
    for (std::size_t n = 0, k = historyEnd_; n < size_; ++n, k = (k + 1 == size_ ? 0 : k + 1)) {
        // The window index follows sample age, not ring position, so its taper falls on the oldest
        // and newest samples.
        fftIn_[n] = history_[k] * window_[n];
    }
    return TransformLoaded();
}

std::span<const float> SpectrumAnalyzer::TransformLoaded() {
    // The plan is bound to fftIn_ and fftOut_, so the input must be loaded first. FFTW allows
    // execution without the planner lock.
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const std::size_t half = size_ / 2;
    const float keep = 1.0f - weight_;
    for (std::size_t bin = 0; bin < size_; ++bin) {
        // Shifted: bin 0 holds the FFT's bin N/2 (-rate/2).
        const std::size_t source = bin < half ? bin + half : bin - half;
        // A unit tone on a bin centre has a squared magnitude of size * size, which the scale
        // brings to 1, or 0 dB.
        const float power = std::norm(fftOut_[source]) * powerScale_;
        // The first spectrum after construction or Reset is taken whole, so the average does not
        // climb from zero. Averaging linear power, before the logarithm, gives the true mean
        // power.
        average_[bin] = averageValid_ ? keep * average_[bin] + weight_ * power : power;
        powerDb_[bin] =
            average_[bin] > 0.0f ? std::max(10.0f * std::log10(average_[bin]), kFloorDb) : kFloorDb;
    }
    averageValid_ = true;
    return powerDb_;
}

}  // namespace quendal::dsp
