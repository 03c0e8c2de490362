#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

#include "dsp/Radix2Fft.hpp"

namespace quendal::dsp {

// Automatic notch for steady tones (heterodynes, carriers) in demodulated
// audio: finds them in short-time spectra and removes each with a tracking
// second-order notch.
//
// Every ~21 ms a spectrum of the last ~85 ms of audio (Blackman-Harris
// window, so a strong tone's sidelobes make no false peaks) is searched for
// peaks standing kPeakOverFloorDb above the median of their neighbours. A
// peak is followed from spectrum to spectrum, its frequency measured to a
// fraction of a hertz from the advance of its phase. A tone that stays
// within kSteadyHz of its frequency for kSteadySeconds is steady: it gets a
// notch (-3 dB width kNotchWidthHz) that follows it while it lasts and is
// released kReleaseSeconds after it goes. Speech and music move in pitch
// within that time and are left alone; so, like every automatic notch,
// would be a wanted tone held that long. The spectra are of the notch's
// input, so a notched tone stays in sight.
//
// Sized at construction; Process allocates nothing.
class AutoNotch {
public:
    static constexpr std::size_t kMaxNotches = 4;
    static constexpr double kNotchWidthHz = 40.0;
    static constexpr double kSteadySeconds = 0.25;
    static constexpr double kSteadyHz = 3.0;
    static constexpr double kReleaseSeconds = 0.1;
    static constexpr double kPeakOverFloorDb = 12.0;

    explicit AutoNotch(double sampleRate);

    // The audio frequencies searched for tones (e.g. the passband).
    void SetSearchRange(double lowHz, double highHz);
    // Forgets the tones and clears the notches.
    void Reset();

    void Process(float* audio, std::size_t count);

    std::size_t ActiveNotches() const;
    // The frequencies of the active notches, in Hz; the rest 0.
    std::array<double, kMaxNotches> NotchFrequencies() const;

private:
    struct Track {
        bool used = false;
        double hz = 0.0;  // smoothed
        std::size_t steadyFrames = 0;
        std::size_t missedFrames = 0;
        int notch = -1;  // index into notches_, or -1
    };
    struct Notch {
        bool active = false;
        double hz = 0.0;
        double b0 = 1, b1 = 0, b2 = 1, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };
    struct Peak {
        std::size_t bin;
        float power;
        double hz;
        bool taken;
    };

    void Analyse();
    void Design(Notch& notch, double hz) const;

    double sampleRate_;
    std::size_t size_;
    std::size_t hop_;
    double binHz_;
    Radix2Fft fft_;
    std::vector<float> window_;
    std::vector<float> history_;  // ring of the latest size_ samples
    std::size_t historyAt_ = 0;
    std::size_t sinceAnalysis_ = 0;
    std::vector<std::complex<float>> spectrum_;
    std::vector<std::complex<float>> previous_;
    bool previousValid_ = false;
    std::vector<float> power_;
    std::vector<float> scratch_;
    std::size_t lowBin_ = 1;
    std::size_t highBin_ = 1;
    std::size_t steadyFrames_;
    std::size_t releaseFrames_;
    double poleRadius_;
    static constexpr std::size_t kMaxTracks = 8;
    static constexpr std::size_t kMaxPeaks = 8;
    std::array<Track, kMaxTracks> tracks_{};
    std::array<Notch, kMaxNotches> notches_{};
    std::array<Peak, kMaxPeaks> peaks_{};
};

}  // namespace quendal::dsp
