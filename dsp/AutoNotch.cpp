/*
 * Finds steady tones in audio and filters them out as the audio passes through. Process stores its
 * input in a ring, runs the active notches over the audio in place and, whenever a hop of samples
 * is complete, calls Analyse. That turns the ring into a power spectrum, picks peaks, ties them to
 * tracks and lets a track that has been steady long enough claim a notch. Notches are designed
 * only there, so Process meets new coefficients only at a hop boundary.
 */
#include "dsp/AutoNotch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quendal::dsp {
namespace {

// At 24 kHz this asks for 1920 samples, rounded up to 2048: a hop of 512 samples and bins 11.72 Hz
// wide.
constexpr double kAnalysisSeconds = 0.08;
// A peak is the largest bin within +-this (the window's main lobe).
constexpr std::size_t kLobeBins = 4;
// Its floor: the median of the bins within +-this.
constexpr std::size_t kFloorBins = 32;
// A peak continues a track within this many bins of it.
constexpr double kMatchBins = 1.5;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Brings a phase into the range from -pi up to pi by taking off whole turns: for 3.5 the floor is
// 1, which gives 3.5 - 6.283 = -2.783.
double Wrap(double phase) {
    return phase - kTwoPi * std::floor((phase + std::numbers::pi) / kTwoPi);
}

}  // namespace

// At 24 kHz, 0.25 s over 512-sample hops is 11.7, so 12 steady frames, and 0.1 s is 4.7, so 5
// release frames. size_ has to stay declared ahead of the members built from it.
AutoNotch::AutoNotch(double sampleRate)
    : sampleRate_(sampleRate),
      size_(std::max<std::size_t>(
          256, NextPowerOfTwo(static_cast<std::size_t>(kAnalysisSeconds * sampleRate)))),
      hop_(size_ / 4),
      binHz_(sampleRate / static_cast<double>(size_)),
      fft_(size_),
      window_(size_),
      history_(size_, 0.0f),
      spectrum_(size_),
      previous_(size_ / 2 + 1),
      power_(size_ / 2 + 1),
      scratch_(2 * kFloorBins + 1),
      steadyFrames_(static_cast<std::size_t>(
          std::ceil(kSteadySeconds * sampleRate / static_cast<double>(size_ / 4)))),
      releaseFrames_(static_cast<std::size_t>(
          std::ceil(kReleaseSeconds * sampleRate / static_cast<double>(size_ / 4)))),
      poleRadius_(1.0 - std::numbers::pi * kNotchWidthHz / sampleRate) {
    // This window has its first nulls four bins either side of a tone, which kLobeBins relies on.
    for (std::size_t n = 0; n < size_; ++n) {
        const double x = kTwoPi * static_cast<double>(n) / static_cast<double>(size_);
        window_[n] = static_cast<float>(0.35875 - 0.48829 * std::cos(x) +
                                        0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x));
    }
    SetSearchRange(100.0, 3000.0);
}

// Keeps the search at least five bins from either end of the spectrum, so Analyse can read
// kLobeBins to each side without a bounds check. At 24 kHz, 100 to 3000 Hz becomes bins 8 to 256.
// A high edge below the low one, or not finite, shrinks the range to the low edge.
void AutoNotch::SetSearchRange(double lowHz, double highHz) {
    const double top = static_cast<double>(size_ / 2 - kLobeBins - 1);
    const double low =
        std::isfinite(lowHz) ? std::clamp(lowHz / binHz_, 1.0 + kLobeBins, top) : top;
    const double high = std::isfinite(highHz) ? std::clamp(highHz / binHz_, low, top) : low;
    lowBin_ = static_cast<std::size_t>(std::floor(low));
    highBin_ = static_cast<std::size_t>(std::ceil(high));
}

// previous_ and peaks_ keep their old contents; previousValid_ and the peak count stop them from
// being read. The search range stays as set.
void AutoNotch::Reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    historyAt_ = 0;
    sinceAnalysis_ = 0;
    previousValid_ = false;
    tracks_ = {};
    notches_ = {};
}

std::size_t AutoNotch::ActiveNotches() const {
    return static_cast<std::size_t>(
        std::count_if(notches_.begin(), notches_.end(), [](const Notch& n) { return n.active; }));
}

std::array<double, AutoNotch::kMaxNotches> AutoNotch::NotchFrequencies() const {
    std::array<double, kMaxNotches> hz{};
    for (std::size_t i = 0; i < kMaxNotches; ++i) {
        hz[i] = notches_[i].active ? notches_[i].hz : 0.0;
    }
    return hz;
}

// Leaves z1 and z2 alone, so a running notch is retuned without losing its state.
void AutoNotch::Design(Notch& notch, double hz) const {
    // Zeros on the unit circle at the tone, poles just inside them; the
    // gain makes it 1 away from the notch.
    const double c = std::cos(kTwoPi * hz / sampleRate_);
    const double r = poleRadius_;
    const double g = (1.0 + r * r) / 2.0;
    notch.hz = hz;
    notch.b0 = g;
    notch.b1 = -2.0 * g * c;
    notch.b2 = g;
    notch.a1 = -2.0 * r * c;
    notch.a2 = r * r;
}

void AutoNotch::Process(float* audio, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // Stopping at the hop boundary, whatever the caller's block size, keeps spectra exactly
        // hop_ samples apart, as the phase measurement needs. sinceAnalysis_ is below hop_ here,
        // so a segment is never empty.
        const std::size_t segment = std::min(count - done, hop_ - sinceAnalysis_);
        float* x = audio + done;
        for (std::size_t i = 0; i < segment; ++i) {
            // A NaN would stay in the recursive notch state until the notch is cleared, so such
            // samples become silence.
            const float in = std::isfinite(x[i]) ? x[i] : 0.0f;
            history_[historyAt_] = in;
            historyAt_ = historyAt_ + 1 == size_ ? 0 : historyAt_ + 1;
            x[i] = in;
        }
        for (Notch& n : notches_) {
            if (!n.active) {
                continue;
            }
            for (std::size_t i = 0; i < segment; ++i) {
                const double in = x[i];
                const double y = n.b0 * in + n.z1;
                n.z1 = n.b1 * in - n.a1 * y + n.z2;
                n.z2 = n.b2 * in - n.a2 * y;
                x[i] = static_cast<float>(y);
            }
        }
        done += segment;
        sinceAnalysis_ += segment;
        if (sinceAnalysis_ == hop_) {
            sinceAnalysis_ = 0;
            Analyse();
        }
    }
}

void AutoNotch::Analyse() {
    for (std::size_t n = 0; n < size_; ++n) {
        // historyAt_ is where the next sample goes, so it holds the oldest one; reading from there
        // puts the samples in time order.
        const std::size_t at = historyAt_ + n < size_ ? historyAt_ + n : historyAt_ + n - size_;
        spectrum_[n] = {history_[at] * window_[n], 0.0f};
    }
    fft_.Forward(spectrum_.data());
    const std::size_t bins = size_ / 2 + 1;
    for (std::size_t k = 0; k < bins; ++k) {
        power_[k] = std::norm(spectrum_[k]);
    }

    // The strongest peaks over their floors.
    std::size_t peakCount = 0;
    const auto threshold = static_cast<float>(std::pow(10.0, kPeakOverFloorDb / 10.0));
    for (std::size_t k = lowBin_; k <= highBin_; ++k) {
        const float p = power_[k];
        if (!(p > 0.0f)) {
            continue;
        }
        bool largest = true;
        for (std::size_t j = k - kLobeBins; j <= k + kLobeBins && largest; ++j) {
            // Of equal bins the lowest wins, so a flat top gives one peak instead of none or
            // several.
            largest = j == k || power_[j] < p || (power_[j] == p && j > k);
        }
        if (!largest) {
            continue;
        }
        // The neighbourhood is cut at the spectrum's ends: bin 8 uses bins 0 to 40, and the median
        // is the 21st smallest of those 41.
        const std::size_t from = k > kFloorBins ? k - kFloorBins : 0;
        const std::size_t to = std::min(k + kFloorBins, bins - 1);
        const std::size_t n = to - from + 1;
        std::copy(power_.begin() + static_cast<std::ptrdiff_t>(from),
                  power_.begin() + static_cast<std::ptrdiff_t>(to + 1), scratch_.begin());
        const auto middle = scratch_.begin() + static_cast<std::ptrdiff_t>(n / 2);
        std::nth_element(scratch_.begin(), middle,
                         scratch_.begin() + static_cast<std::ptrdiff_t>(n));
        if (p < threshold * *middle) {
            continue;
        }
        // Its frequency from the phase advance since the last spectrum (for a
        // steady tone the same at every bin of the main lobe), else from the
        // bin and a parabola through its neighbours.
        double hz;
        // A quarter-window hop turns bin k by k quarter turns; what is left over is the offset
        // from the bin's centre, unambiguous up to two bins. At 24 kHz, bin 100 with a deviation
        // of 0.5 rad lies 0.318 bins up, at 1175.6 Hz.
        if (previousValid_) {
            const std::complex<float> turn = spectrum_[k] * std::conj(previous_[k]);
            const double expected = kTwoPi * static_cast<double>(k) * static_cast<double>(hop_) /
                                    static_cast<double>(size_);
            const double deviation = Wrap(std::arg(turn) - expected);
            hz = (static_cast<double>(k) +
                  deviation * static_cast<double>(size_) / (kTwoPi * static_cast<double>(hop_))) *
                 binHz_;
        } else {
            const double a = std::log(power_[k - 1] + 1e-30);
            const double b = std::log(p);
            const double c = std::log(power_[k + 1] + 1e-30);
            // Only a negative d means a maximum; otherwise the bin's centre stands. Logarithms of
            // 2, 3 and 2.5 give d = -1.5 and a shift of 0.17 bins upwards.
            const double d = a - 2.0 * b + c;
            hz = (static_cast<double>(k) + (d < 0.0 ? 0.5 * (a - c) / d : 0.0)) * binHz_;
        }
        const Peak peak{k, p, hz, false};
        if (peakCount < kMaxPeaks) {
            peaks_[peakCount++] = peak;
        } else {
            auto weakest =
                std::min_element(peaks_.begin(), peaks_.end(),
                                 [](const Peak& x, const Peak& y) { return x.power < y.power; });
            if (weakest->power < p) {
                *weakest = peak;
            }
        }
    }
    std::copy_n(spectrum_.begin(), bins, previous_.begin());
    previousValid_ = true;

    // Continue the tracks.
    for (Track& track : tracks_) {
        if (!track.used) {
            continue;
        }
        Peak* best = nullptr;
        for (std::size_t i = 0; i < peakCount; ++i) {
            Peak& peak = peaks_[i];
            const double distance = std::fabs(peak.hz - track.hz);
            if (!peak.taken && distance < kMatchBins * binHz_ &&
                (best == nullptr || distance < std::fabs(best->hz - track.hz))) {
                best = &peak;
            }
        }
        if (best == nullptr) {
            // A gap leaves the track and its notch as they were. At 24 kHz the sixth miss in a
            // row, about 128 ms, frees both.
            if (++track.missedFrames > releaseFrames_) {
                if (track.notch >= 0) {
                    notches_[static_cast<std::size_t>(track.notch)] = Notch{};
                }
                track = Track{};
            }
            continue;
        }
        best->taken = true;
        track.missedFrames = 0;
        const bool steady = std::fabs(best->hz - track.hz) < kSteadyHz;
        // A peak at 1002 Hz for a track at 1000 Hz counts as steady and moves it to 1000.6 Hz, or
        // 1000.3 Hz once it has a notch. The count matters only until then.
        track.steadyFrames = steady ? track.steadyFrames + 1 : 0;
        track.hz += (track.notch >= 0 ? 0.15 : 0.3) * (best->hz - track.hz);
        if (track.notch >= 0) {
            Design(notches_[static_cast<std::size_t>(track.notch)], track.hz);
        }
    }
    // New tracks for new peaks.
    for (std::size_t i = 0; i < peakCount; ++i) {
        if (peaks_[i].taken) {
            continue;
        }
        // With all tracks in use the peak is dropped; if it lasts, the next spectrum offers it
        // again.
        for (Track& track : tracks_) {
            if (!track.used) {
                track = Track{};
                track.used = true;
                track.hz = peaks_[i].hz;
                break;
            }
        }
    }
    // Notches for steady tracks.
    for (Track& track : tracks_) {
        if (!track.used || track.notch >= 0 || track.steadyFrames < steadyFrames_) {
            continue;
        }
        // With no notch free the track tries again at each spectrum, and can take one released
        // earlier in the same call.
        for (std::size_t n = 0; n < kMaxNotches; ++n) {
            if (!notches_[n].active) {
                notches_[n] = Notch{};
                notches_[n].active = true;
                Design(notches_[n], track.hz);
                track.notch = static_cast<int>(n);
                break;
            }
        }
    }
}

}  // namespace quendal::dsp
