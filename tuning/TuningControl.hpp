#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "bus/BusFraming.hpp"
#include "device/D2XXUnit.hpp"
#include "tuning/Board.hpp"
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

// What became of reading an image file.
struct ImageFileRead {
    bool read = false;
    // Why the file could not be opened, in the system's words, when it was not read.
    std::string openFailure;
};

// Reads up to the first 256 bytes of a file over the start of `image`; the rest
// keeps its bytes. The open never waits. A file that cannot be opened (missing,
// no access, a pattern rather than a name) changes nothing and is not read;
// throws ImageReadError, naming the file, when it is no regular file (a FIFO,
// a device, a folder) or reading fails.
ImageFileRead ReadImageFile(const std::string& path, ImageArray& image);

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

// Frames one programming pass for the working registers: three write
// transactions carrying the register values, from the bus at rest.
void FrameProgrammingPass(bus::BusFraming& bus, const RegisterValues& values);

// The tuning control: the synthesizer words, the input and attenuator choice
// and the image, and the passes that send them through the bus and the device
// link. Each stream is framed whole and then handed to the device pass.
class TuningControl {
public:
    TuningControl(bus::BusFraming& bus, device::D2XXUnit& device) : bus_(bus), device_(device) {}

    void ComputeSynth(std::int32_t position) { tuning::ComputeSynth(position, words_); }
    std::string DialFrequency(std::int32_t position, std::int32_t offset) const {
        return tuning::DialFrequency(position, offset, words_);
    }

    // The crystal trim comes from whoever asks for the pass: the window's trim bar.
    void SendSynth(std::int32_t trim);
    void SelectInput(std::int32_t index, std::int32_t trim);
    void SelectAttenuator(std::int32_t index, std::int32_t trim);
    // The state change of SelectInput / SelectAttenuator without the pass.
    void ApplyInput(std::int32_t index);
    void ApplyAttenuator(std::int32_t index);
    // One programming pass of a board's state: its words, trim and selector lines.
    void Send(const ProgrammingPass& pass);

    // Asks for a file, reads it over the image and sends the image; a file
    // that cannot be opened ends it silently.
    void UploadImage(std::uint8_t target, UploadHost& host);
    // Reads a file over the image (see ReadImageFile).
    ImageFileRead ReadImage(const std::string& path) { return ReadImageFile(path, image_); }
    void SetImage(const ImageArray& image) { image_ = image; }
    // Sends the whole image to `target` in 16 pages, one device pass each.
    void SendImage(std::uint8_t target, UploadProgress& progress);

    const SynthWords& Words() const { return words_; }
    std::uint8_t TargetAddress() const { return targetAddress_; }
    std::int32_t InputIndex() const { return inputIndex_; }
    std::int32_t AttenuatorIndex() const { return attenuatorIndex_; }
    const ImageArray& Image() const { return image_; }

private:
    // Frames page `page` of the image for the target address.
    void FramePage(std::size_t page);
    void SendStream();

    bus::BusFraming& bus_;
    device::D2XXUnit& device_;
    SynthWords words_;
    std::uint8_t targetAddress_ = 0;
    std::int32_t inputIndex_ = 0;
    std::int32_t attenuatorIndex_ = 0;
    ImageArray image_{};
};

// The three subsystems below the window, wired together as the program runs
// them. Every failure goes through `errors`, which shows it in the operator's
// box unless a request redirects it.
struct ReceiverLink {
    ReceiverLink(device::Driver& driver, device::ErrorBox& operatorBox)
        : errors(operatorBox), device(driver, errors), tuning(bus, device) {}
    ReceiverLink(const ReceiverLink&) = delete;
    ReceiverLink& operator=(const ReceiverLink&) = delete;

    device::ErrorRoute errors;
    device::D2XXUnit device;
    bus::BusFraming bus;
    TuningControl tuning;
};

}  // namespace quendal::tuning
