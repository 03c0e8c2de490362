#pragma once

#include <cstddef>

#include "dsp/IqImbalance.hpp"
#include "dsp/Sample.hpp"

namespace quendal::dsp {

enum class BalanceMode { Off, Manual, Automatic };

// The corrections a real board's I/Q needs before it is shown or demodulated,
// in this order: swap I and Q, remove DC, undo the gain/phase imbalance (the
// manual values or an automatic estimate).
//
// A plain object of one thread: whoever feeds it from elsewhere hands its
// settings over between blocks (the receiver's pipeline does).
class IqCorrector {
public:
    // Smoothing of the DC tracker and of the automatic estimate's statistics.
    static constexpr double kDcTimeConstantSeconds = 0.05;
    static constexpr double kDefaultEstimateTimeConstantSeconds = 1.0;
    // The estimate ignores the DC tracker's settling after a reset: an offset
    // not yet removed would count as imbalance for seconds.
    static constexpr double kSettlingSeconds = 10 * kDcTimeConstantSeconds;
    // The automatic estimate stays within these (anything beyond is no
    // imbalance a board has, but e.g. a single-sided signal).
    static constexpr float kMaxEstimatedPhaseDegrees = 30.0f;
    static constexpr float kMinEstimatedGain = 0.5f;
    static constexpr float kMaxEstimatedGain = 2.0f;

    // std::invalid_argument for a rate that is not positive.
    explicit IqCorrector(double sampleRate);

    void SetSwap(bool swap) { swap_ = swap; }
    bool Swap() const { return swap_; }
    void SetDcRemoval(bool remove) { removeDc_ = remove; }
    bool DcRemoval() const { return removeDc_; }
    void SetBalanceMode(BalanceMode mode) { mode_ = mode; }
    BalanceMode Mode() const { return mode_; }
    void SetManualBalance(IqImbalance imbalance) { manual_ = imbalance; }
    IqImbalance ManualBalance() const { return manual_; }
    void SetEstimateTimeConstant(double seconds);

    // The latest automatic estimate (kept up to date in every mode, so that
    // the operator can see it before switching it on).
    IqImbalance Estimate() const { return estimate_; }

    // Corrects a block in place.
    void Process(Sample* samples, std::size_t count);

    // Forgets the DC level and the statistics (a new source).
    void Reset();

private:
    void UpdateEstimate(const Sample* samples, std::size_t count);

    double sampleRate_;
    bool swap_ = false;
    bool removeDc_ = true;
    BalanceMode mode_ = BalanceMode::Off;
    IqImbalance manual_{};
    double estimateTimeConstant_ = kDefaultEstimateTimeConstantSeconds;
    IqImbalance estimate_{};

    float dcCoefficient_;
    std::size_t settlingSamples_;
    std::size_t samplesSinceReset_ = 0;
    Sample dc_{};
    bool statisticsValid_ = false;
    double meanII_ = 0.0;
    double meanQQ_ = 0.0;
    double meanIQ_ = 0.0;
};

}  // namespace quendal::dsp
