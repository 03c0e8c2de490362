#pragma once

#include <atomic>
#include <cstddef>

#include "dsp/IqImbalance.hpp"
#include "dsp/Sample.hpp"

namespace quendal::dsp {

enum class BalanceMode { Off, Manual, Automatic };

// The corrections a real board's I/Q needs before it is shown or demodulated,
// in this order: swap I and Q, remove DC, undo the gain/phase imbalance (the
// manual values or an automatic estimate).
//
// Settings may be changed from any thread; Process() picks them up at its next
// block. Process() and Reset() belong to one thread (the pipeline's).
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

    void SetSwap(bool swap) { swap_.store(swap, std::memory_order_relaxed); }
    bool Swap() const { return swap_.load(std::memory_order_relaxed); }
    void SetDcRemoval(bool remove) { removeDc_.store(remove, std::memory_order_relaxed); }
    bool DcRemoval() const { return removeDc_.load(std::memory_order_relaxed); }
    void SetBalanceMode(BalanceMode mode) { mode_.store(mode, std::memory_order_relaxed); }
    BalanceMode Mode() const { return mode_.load(std::memory_order_relaxed); }
    void SetManualBalance(IqImbalance imbalance);
    IqImbalance ManualBalance() const;
    void SetEstimateTimeConstant(double seconds);

    // The latest automatic estimate (kept up to date in every mode, so that
    // the operator can see it before switching it on).
    IqImbalance Estimate() const;

    // Corrects a block in place.
    void Process(Sample* samples, std::size_t count);

    // Forgets the DC level and the statistics (a new source).
    void Reset();

private:
    void UpdateEstimate(const Sample* samples, std::size_t count);

    double sampleRate_;
    std::atomic<bool> swap_{false};
    std::atomic<bool> removeDc_{true};
    std::atomic<BalanceMode> mode_{BalanceMode::Off};
    std::atomic<float> manualGain_{1.0f};
    std::atomic<float> manualPhaseDegrees_{0.0f};
    std::atomic<double> estimateTimeConstant_{kDefaultEstimateTimeConstantSeconds};
    std::atomic<float> estimatedGain_{1.0f};
    std::atomic<float> estimatedPhaseDegrees_{0.0f};
    std::atomic<bool> resetRequested_{false};

    // Pipeline thread only.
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
