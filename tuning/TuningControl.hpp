#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "bus/BusFraming.hpp"
#include "device/D2XXUnit.hpp"
#include "tuning/Synth.hpp"

namespace quendal::tuning {

inline constexpr std::uint8_t kWorkingRegisters = 0xD2;
inline constexpr std::uint8_t kNonVolatileMemory = 0xD0;
inline constexpr std::uint32_t kPassLength = 317;
inline constexpr std::uint32_t kPageLength = 494;
inline constexpr std::size_t kImageSize = 256;
inline constexpr std::size_t kPageSize = 16;
inline constexpr std::size_t kPageCount = kImageSize / kPageSize;
inline constexpr int kPagePauseMilliseconds = 200;

using ImageArray = std::array<std::uint8_t, kImageSize>;

// The five generator registers a programming pass writes, as signed values;
// only their low eight bits are sent.
struct RegisterValues {
    std::int32_t pll0x40;
    std::int32_t pll0x41;
    std::int32_t pll0x42;
    std::int32_t divider0x0C;
    std::int32_t trim0x13;
};

std::int32_t ChargePumpClass(std::int32_t pllP);
RegisterValues ComputeRegisterValues(const SynthWords& words, std::int32_t trim);

// A read failure after the image file was opened.
class ImageReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads up to the first 256 bytes of a file over the start of `image`; the rest
// keeps its bytes. Returns false, changing nothing, when the file cannot be
// opened; throws ImageReadError when reading or closing fails.
bool ReadImageFile(const std::string& path, ImageArray& image);

// What sending an image needs from its surroundings: the progress display and
// the pause after each page, which gives the generator time to store it.
class UploadProgress {
public:
    virtual ~UploadProgress() = default;
    virtual void ShowProgress(std::int32_t position) = 0;
    virtual void Pause(int milliseconds) = 0;
};

// An upload also asks for the file.
class UploadHost : public UploadProgress {
public:
    // The name of the chosen file, empty when there is none to read.
    virtual std::string ChooseImageFile() = 0;
};

// The tuning control: the synthesizer words, the input and attenuator choice
// and the image, and the passes that send them through the bus and the device link.
class TuningControl {
public:
    using TrimSource = std::function<std::int32_t()>;

    TuningControl(bus::BusFraming& bus, device::D2XXUnit& device, TrimSource trim)
        : bus_(bus), device_(device), trim_(std::move(trim)) {}

    void SetTrimSource(TrimSource trim) { trim_ = std::move(trim); }

    void ComputeSynth(std::int32_t position) { tuning::ComputeSynth(position, Words); }
    std::string DialFrequency(std::int32_t position, std::int32_t offset) const {
        return tuning::DialFrequency(position, offset, Words);
    }

    void SendSynth();
    void SelectInput(std::int32_t index);
    void SelectAttenuator(std::int32_t index);
    // The state change of SelectInput / SelectAttenuator without the pass.
    void ApplyInput(std::int32_t index);
    void ApplyAttenuator(std::int32_t index);

    // Asks for a file, reads it over ImageBuffer and sends the image; a file
    // that cannot be opened ends it silently.
    void UploadImage(std::uint8_t target, UploadHost& host);
    // Sends the whole ImageBuffer to `target` in 16 pages, one device pass each.
    void SendImage(std::uint8_t target, UploadProgress& progress);

    SynthWords Words;
    std::uint8_t TargetAddress = 0;
    std::int32_t InputIndex = 0;
    std::int32_t AttenuatorIndex = 0;
    ImageArray ImageBuffer{};

private:
    // Frames page `page` of ImageBuffer for TargetAddress into the output buffer.
    void FramePage(std::size_t page);
    void WriteTransaction(std::initializer_list<std::uint8_t> bytes);

    bus::BusFraming& bus_;
    device::D2XXUnit& device_;
    TrimSource trim_;
};

// The three subsystems below the window, wired together as the program runs them.
struct ReceiverLink {
    ReceiverLink(
        device::Driver& driver, device::ErrorBox& errorBox,
        TuningControl::TrimSource trim = [] { return 127; })
        : device(driver, errorBox), bus(device.OutBuffer), tuning(bus, device, std::move(trim)) {}
    ReceiverLink(const ReceiverLink&) = delete;
    ReceiverLink& operator=(const ReceiverLink&) = delete;

    device::D2XXUnit device;
    bus::BusFraming bus;
    TuningControl tuning;
};

}  // namespace quendal::tuning
