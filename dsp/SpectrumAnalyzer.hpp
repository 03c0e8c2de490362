#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dsp/Sample.hpp"

namespace quendal::dsp {

enum class WindowShape {
    Rectangular,
    Hann,
    BlackmanHarris,  // 4-term, sidelobes 92 dB down: weak stations beside strong ones
};

// The window's coefficients, normalised so that they sum to `size`.
std::vector<float> MakeWindow(WindowShape shape, std::size_t size);

// The centre frequency of bin `bin` of a shifted spectrum (bin 0 = -rate/2).
double BinFrequency(std::size_t bin, std::size_t size, double sampleRate);

// The shifted bin nearest to `hertz` (taken modulo the sample rate).
std::size_t BinOfFrequency(double hertz, std::size_t size, double sampleRate);

// Spectra of complex baseband: an N-point FFT (FFTW, single precision) of the
// windowed samples, shifted so bin 0 is -rate/2 and bin N/2 is 0 Hz, as power in
// dB relative to full scale: a complex tone of amplitude 1 on a bin centre
// reads 0 dB. Optionally averaged (exponentially, on power).
//
// The plan and every buffer are made in the constructor; nothing is allocated
// per block. One object belongs to one thread at a time.
class SpectrumAnalyzer {
public:
    static constexpr std::size_t kDefaultSize = 8192;

    // `size` must be even and at least 16; std::invalid_argument otherwise.
    explicit SpectrumAnalyzer(std::size_t size = kDefaultSize,
                              WindowShape window = WindowShape::BlackmanHarris);
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    std::size_t Size() const { return size_; }

    // The weight of each new spectrum in the average, 0 < weight <= 1; 1 shows
    // every spectrum as it is. Out-of-range values are clamped.
    void SetAveraging(float newSpectrumWeight);
    float Averaging() const { return weight_; }

    // Forgets the average and the samples fed so far (e.g. after retuning).
    void Reset();

    // Transforms exactly Size() samples and returns the (averaged) spectrum in
    // dB, valid until the next call.
    std::span<const float> Transform(const Sample* samples);

    // The spectrum the last transform gave (all -200 dB before the first).
    std::span<const float> PowerDb() const { return powerDb_; }

    // For a stream of blocks of any length: a spectrum of the latest Size()
    // samples is made every `hop` samples (fewer samples than Size() so far are
    // taken as zeros). E.g. HopFor(192000, 30) gives 30 spectra per second.
    void SetHop(std::size_t hop);
    std::size_t Hop() const { return hop_; }
    static std::size_t HopFor(double sampleRate, double spectraPerSecond);

    // Feeds a block; calls onSpectrum(std::span<const float>) for each spectrum
    // completed within it.
    template <typename OnSpectrum>
    void Feed(const Sample* samples, std::size_t count, OnSpectrum&& onSpectrum) {
        while (count > 0) {
            const std::size_t taken = Append(samples, count);
            samples += taken;
            count -= taken;
            if (sinceSpectrum_ >= hop_) {
                sinceSpectrum_ = 0;
                onSpectrum(TransformHistory());
            }
        }
    }

private:
    // Copies up to the next spectrum's due point into the history ring.
    std::size_t Append(const Sample* samples, std::size_t count);
    std::span<const float> TransformHistory();
    std::span<const float> TransformLoaded();

    std::size_t size_;
    float weight_ = 1.0f;
    bool averageValid_ = false;
    std::vector<float> window_;
    std::vector<float> average_;  // linear power, shifted
    std::vector<float> powerDb_;
    std::vector<Sample> history_;  // ring of the latest size_ samples
    std::size_t historyEnd_ = 0;   // where the next sample goes
    std::size_t hop_;
    std::size_t sinceSpectrum_ = 0;
    float powerScale_;  // to full-scale power
    Sample* fftIn_;     // FFTW's own aligned buffers
    Sample* fftOut_;
    void* plan_;  // fftwf_plan, kept out of this header
};

}  // namespace quendal::dsp
