// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/AdapterRegistry.hpp"
#include "device/ErrorBox.hpp"
#include "tuning/Board.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::extio {

// The LO range the host is told: the real frequencies of the lowest and the
// highest position (20 kHz and 30000 kHz are tuned exactly).
inline constexpr std::int64_t kLowestLoHz = 20000;
inline constexpr std::int64_t kHighestLoHz = 30000000;

// The attenuator steps in the host's order, from the most attenuation to none.
inline constexpr int kAttenuatorCount = tuning::kAttenuatorSteps;

// The settings the host stores between runs, by their index.
enum class SettingIndex : int { Adapter = 0, Input = 1, Offset = 2, Trim = 3, Count = 4 };

// What the host is to hear through its callback once the call has returned.
struct HostNotices {
    bool loChanged = false;
    bool attenuatorChanged = false;
};

struct SettingText {
    std::string description;
    std::string value;
};

// GetStatus: whether the board holds what the library last sent it.
inline constexpr int kStatusReady = 0;
inline constexpr int kStatusAdapterFailed = 1;

// The board behind an ExtIO host: the host reads the I/Q from the sound card
// itself, the library tunes the board's LO, input and attenuator. The LO the
// host sets goes to the position whose real frequency lies nearest (a pass
// only when the position changes), and the LO reported is that real
// frequency, so that the host's own tuning inside the band is exact. Passes
// are sent on the caller's thread, so every call knows how its pass went;
// each failure and refusal is handed to `report` with its reason.
class ExtioSession {
public:
    using Report = std::function<void(const std::string&)>;

    ExtioSession(device::AdapterRegistry registry, Report report);
    ExtioSession(const ExtioSession&) = delete;
    ExtioSession& operator=(const ExtioSession&) = delete;

    // Makes the chosen adapter (behind a trace when `tracePath` is given) and
    // opens and closes it once, so that a missing adapter fails here.
    bool Open(const std::optional<std::string>& tracePath);
    void Close();
    bool IsOpen() const { return link_ != nullptr; }

    // Sends the whole state with the LO nearest to `loHz`; false when the pass
    // failed. Stopping is the host's own: it stops reading the card, and the
    // board keeps its tuning.
    bool Start(std::int64_t loHz, HostNotices& notices);

    // 0 when `loHz` lies in range, otherwise the limit (negative for the
    // lower one), which the board is then tuned to.
    std::int64_t SetLo(std::int64_t loHz, HostNotices& notices);
    // The board's real tuned frequency, to the hertz.
    std::int64_t Lo() const;

    static std::optional<float> AttenuatorDecibels(int index);
    int AttenuatorIndex() const;
    bool SetAttenuator(int index, HostNotices& notices);

    std::optional<SettingText> Setting(int index) const;
    // Applies a stored or changed setting; a value that is no valid one is
    // refused and the setting keeps its value. An adapter takes effect at the next Open.
    bool ChangeSetting(int index, std::string_view value);

    int Status() const { return status_; }

private:
    // Sends `pass` when the adapter is open; remembers whether the board has it.
    bool Send(const tuning::ProgrammingPass& pass);
    bool Refuse(const std::string& message);
    bool TakeFailures();

    device::AdapterRegistry registry_;
    Report report_;
    tuning::Board board_;
    std::string adapterName_;
    device::CollectingErrorBox failures_;
    device::OpenedAdapter adapter_;
    std::unique_ptr<tuning::ReceiverLink> link_;
    // False until a pass with the present state has reached the adapter.
    bool boardCurrent_ = false;
    int status_ = kStatusReady;
};

}  // namespace quendal::extio
