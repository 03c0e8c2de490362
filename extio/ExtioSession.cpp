// SPDX-License-Identifier: GPL-3.0-or-later
#include "extio/ExtioSession.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quendal::extio {

namespace {

// The panel's start position: the board has words (and a real frequency to
// report) before the host sets its first LO.
constexpr std::int32_t kStartPosition = 6063;

// The host's attenuator index counts from the most attenuation; the board's
// step from none.
int BoardStep(int hostIndex) {
    // The mapping is its own inverse, so AttenuatorIndex also uses it to turn the board's step
    // back into the host's index. With three steps, host index 0 is board step 2, and board step 2
    // is host index 0.
    return kAttenuatorCount - 1 - hostIndex;
}

// A whole decimal number in `low`..`high`, nothing else in the text.
std::optional<std::int32_t> NumberIn(std::string_view text, std::int32_t low, std::int32_t high) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A number followed by anything else, such as "12a", parses but leaves `stop` short of `end`,
    // and is refused. from_chars skips no leading spaces and takes no plus sign, so " 5" and "+5"
    // are refused too.
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The reason a value is refused, e.g. `no input "9" (1..8)`. Appended piece by
// piece: GCC 12 at -O3 takes "text" + a string for an overlapping copy.
std::string Refusal(std::string_view what, std::string_view value, std::string_view allowed) {
    return std::string(what).append(" \"").append(value).append("\" (").append(allowed).append(")");
}

std::string KnownAdapters(const device::AdapterRegistry& registry) {
    std::string known;
    for (const std::string& name : registry.Names()) {
        known += known.empty() ? "" : ", ";
        known += name;
    }
    return known;
}

}  // namespace

ExtioSession::ExtioSession(device::AdapterRegistry registry, Report report)
    : registry_(std::move(registry)),
      report_(std::move(report)),
      adapterName_(device::DefaultAdapterName()) {
    // This sets only the session's picture of the board. Nothing is sent, as no adapter exists
    // until Open.
    board_.TuneTo(kStartPosition);
}

// Makes the adapter now chosen and tries it by opening and closing the device once. No tuning is
// sent here: Close has cleared boardCurrent_, so the first SetLo or Start sends the whole state.
bool ExtioSession::Open(const std::optional<std::string>& tracePath) {
    Close();
    try {
        adapter_ = device::MakeAdapter(registry_, adapterName_, tracePath);
    } catch (const std::exception& error) {
        status_ = kStatusAdapterFailed;
        return Refuse(error.what());
    }
    link_ = std::make_unique<tuning::ReceiverLink>(*adapter_.driver, failures_);
    failures_.messages.clear();
    link_->device.OpenDevice();
    link_->device.CloseDevice();
    // Device faults arrive as messages in failures_, not as a return value, so an empty list is
    // what counts as success.
    if (!TakeFailures()) {
        Close();
        status_ = kStatusAdapterFailed;
        return false;
    }
    status_ = kStatusReady;
    return true;
}

void ExtioSession::Close() {
    boardCurrent_ = false;
    // The link was built on the adapter's driver, so it has to go before the adapter does.
    link_.reset();
    adapter_ = {};
}

bool ExtioSession::Start(std::int64_t loHz, HostNotices& notices) {
    if (!IsOpen()) {
        return Refuse("the board is not open");
    }
    // The board may have lost its state since the last pass: send it whole.
    boardCurrent_ = false;
    SetLo(loHz, notices);
    // SetLo's result speaks only of the range, so success is read from boardCurrent_, which Send
    // has just set. A frequency outside the range still starts, tuned to the nearest limit.
    return boardCurrent_;
}

// Returns 0 for a frequency within the limits, the lowest one negated if `loHz` lies below them,
// and the highest one if it lies above.
std::int64_t ExtioSession::SetLo(std::int64_t loHz, HostNotices& notices) {
    const std::int64_t reachable = std::clamp(loHz, kLowestLoHz, kHighestLoHz);
    const tuning::BoardChange change =
        board_.TuneTo(tuning::NearestPosition(static_cast<double>(reachable), 0.0));
    // After a failed pass boardCurrent_ is false, so asking for the same frequency again still
    // sends the whole state instead of being skipped as no change.
    if (change.pass || !boardCurrent_) {
        Send(board_.CurrentPass());
    }
    // Compared with what the host asked for, not with the clamped value, so both clamping and
    // rounding to a board position make the host read the LO again.
    notices.loChanged = Lo() != loHz;
    if (loHz < kLowestLoHz) {
        return -kLowestLoHz;
    }
    return loHz > kHighestLoHz ? kHighestLoHz : 0;
}

std::int64_t ExtioSession::Lo() const {
    return std::llround(board_.RealTunedHz(0.0));
}

std::optional<float> ExtioSession::AttenuatorDecibels(int index) {
    if (index < 0 || index >= kAttenuatorCount) {
        return std::nullopt;
    }
    // With three steps, index 0 is board step 2 and gives -20 dB, index 1 gives -10 dB and index 2
    // gives zero.
    return -10.0f * static_cast<float>(BoardStep(index));
}

int ExtioSession::AttenuatorIndex() const {
    return BoardStep(board_.Attenuator());
}

bool ExtioSession::SetAttenuator(int index, HostNotices& notices) {
    // The range check must come before BoardStep, which would map a bad index to a bad step.
    if (!AttenuatorDecibels(index)) {
        return Refuse(std::string("no attenuator step ")
                          .append(std::to_string(index))
                          .append(" (0..2 for -20, -10, 0 dB)"));
    }
    const std::int32_t before = board_.Attenuator();
    const tuning::BoardChange change = board_.SelectAttenuator(BoardStep(index));
    notices.attenuatorChanged = board_.Attenuator() != before;
    // The notice is already set by now, so it stands even if this send fails.
    return Send(*change.pass);
}

std::optional<SettingText> ExtioSession::Setting(int index) const {
    switch (static_cast<SettingIndex>(index)) {
        case SettingIndex::Adapter:
            return SettingText{"Adapter (" + KnownAdapters(registry_) + ")", adapterName_};
        case SettingIndex::Input:
            // The board counts inputs from 0 and the text from 1; ChangeSetting takes the 1 off
            // again.
            return SettingText{"Input (1..8 for In1..In8)", std::to_string(board_.Input() + 1)};
        case SettingIndex::Offset:
            return SettingText{"Offset of the dial in kHz (-20..20)",
                               std::to_string(board_.OffsetKilohertz())};
        case SettingIndex::Trim:
            return SettingText{"Crystal trim (0..255)", std::to_string(board_.Trim())};
        case SettingIndex::Count:
            break;
    }
    return std::nullopt;
}

bool ExtioSession::ChangeSetting(int index, std::string_view value) {
    switch (static_cast<SettingIndex>(index)) {
        case SettingIndex::Adapter:
            if (!registry_.Contains(std::string(value))) {
                return Refuse(Refusal("unknown adapter", value,
                                      "known adapters: " + KnownAdapters(registry_)));
            }
            // Only the name changes here: an adapter already open stays in use until the next
            // Open.
            adapterName_ = value;
            return true;
        case SettingIndex::Input:
            if (const auto input = NumberIn(value, 1, tuning::kInputCount)) {
                return Send(*board_.SelectInput(*input - 1).pass);
            }
            return Refuse(Refusal("no input", value, "1..8"));
        case SettingIndex::Offset:
            if (const auto offset = NumberIn(value, -20, 20)) {
                const tuning::BoardChange change = board_.SetOffset({-20, 20, *offset});
                // No pass means there is nothing to send, which counts as success.
                return !change.pass || Send(*change.pass);
            }
            return Refuse(Refusal("no offset", value, "-20..20 kHz"));
        case SettingIndex::Trim:
            if (const auto trim = NumberIn(value, 0, 255)) {
                const tuning::BoardChange change = board_.SetTrim({0, 255, *trim});
                return !change.pass || Send(*change.pass);
            }
            return Refuse(Refusal("no crystal trim", value, "0..255"));
        case SettingIndex::Count:
            break;
    }
    return Refuse(std::string("no setting ").append(std::to_string(index)));
}

bool ExtioSession::Send(const tuning::ProgrammingPass& pass) {
    if (!IsOpen()) {
        // The next Start sends the whole state.
        boardCurrent_ = false;
        return true;
    }
    failures_.messages.clear();
    link_->tuning.Send(pass);
    // Any message left by the pass marks it as failed, which makes the next SetLo send everything
    // again.
    boardCurrent_ = TakeFailures();
    status_ = boardCurrent_ ? kStatusReady : kStatusAdapterFailed;
    return boardCurrent_;
}

// Reports the collected messages and empties the list, so that one call's faults are not counted
// against the next.
bool ExtioSession::TakeFailures() {
    for (const std::string& message : failures_.messages) {
        report_(message);
    }
    const bool none = failures_.messages.empty();
    failures_.messages.clear();
    return none;
}

bool ExtioSession::Refuse(const std::string& message) {
    report_(message);
    return false;
}

}  // namespace quendal::extio
