/*
 * Turns synthesizer words, trim and image bytes into bus streams and passes them to the device. A
 * programming pass goes from the words through ComputeRegisterValues and FrameProgrammingPass to
 * SendStream; an image goes through FramePage and SendStream once per page. Both share one bus
 * object, so each stream has to be sent before the next is framed. The selector choices live in
 * the bus's port byte, where input and attenuator occupy separate bits.
 */
#include "tuning/TuningControl.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include "files/FileError.hpp"
#include "files/InputFile.hpp"

namespace quendal::tuning {

// Each limit belongs to the lower class: 479 gives 1, 480 gives 2.
std::int32_t ChargePumpClass(std::int32_t pllP) {
    if (pllP <= 479) {
        return 1;
    }
    if (pllP <= 639) {
        return 2;
    }
    if (pllP <= 799) {
        return 3;
    }
    return 4;
}

RegisterValues ComputeRegisterValues(const SynthWords& words, std::int32_t trim) {
    // C++ division truncates toward zero and % takes the dividend's sign, as the
    // register layout expects; the words are small, so nothing here overflows.
    const std::int32_t h = words.PllP / 2 - 4;
    // P = 1001 and Q = 25 give h = 496 and class 4: 0xC0 + 16 + 1 = 0xD1, then 0xF0, then 128 + 23
    // = 151. The odd bit of P, lost in the halving, travels in the third value.
    return {
        0xC0 + 4 * ChargePumpClass(words.PllP) + h / 256,
        h & 0xFF,
        (words.PllP % 2) * 128 + words.PllQ - 2,
        words.PllDivider,
        trim,
    };
}

namespace {

void WriteTransaction(bus::BusFraming& bus, std::initializer_list<std::uint8_t> bytes) {
    bus.BusStart();
    for (const std::uint8_t byte : bytes) {
        bus.BusWriteByte(byte);
    }
    bus.BusStop();
}

}  // namespace

void FrameProgrammingPass(bus::BusFraming& bus, const RegisterValues& values) {
    // Values may be negative: Q = 0 with an even P gives -2, sent as 0xFE.
    const auto low = [](std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); };
    bus.BeginStream();
    bus.BusIdle();
    // The first byte is the target address, the second the register number; the three values
    // follow in register order.
    WriteTransaction(bus, {kWorkingRegisters, 0x40, low(values.pll0x40), low(values.pll0x41),
                           low(values.pll0x42)});
    WriteTransaction(bus, {kWorkingRegisters, 0x0C, low(values.divider0x0C)});
    WriteTransaction(bus, {kWorkingRegisters, 0x13, low(values.trim0x13)});
}

void TuningControl::SendStream() {
    device_.DevicePass(bus_.Stream().States());
}

void TuningControl::SendSynth(std::int32_t trim) {
    // SendImage may have left another target here. The framing uses the constant itself, so this
    // only keeps TargetAddress in step.
    targetAddress_ = kWorkingRegisters;
    FrameProgrammingPass(bus_, ComputeRegisterValues(words_, trim));
    SendStream();
}

void TuningControl::Send(const ProgrammingPass& pass) {
    // All state is set before SendSynth, which frames and sends at once.
    ApplyInput(pass.input);
    ApplyAttenuator(pass.attenuator);
    words_ = pass.words;
    SendSynth(pass.trim);
}

void TuningControl::ApplyInput(std::int32_t index) {
    inputIndex_ = index;
    // Expects an index of 0..7, which fills bits 2 to 4; the mask keeps the attenuator's bits 5
    // and 6 and the lowest two. Port byte 0x20 with index 5 becomes 0x34.
    bus_.SetPortByte(static_cast<std::uint8_t>((bus_.PortByte() & 0x63) + index * 4));
}

void TuningControl::ApplyAttenuator(std::int32_t index) {
    attenuatorIndex_ = index;
    // Expects 0..2, placed from bit 5 up; the mask keeps the input's bits. Port byte 0x34 with
    // index 2 becomes 0x54.
    bus_.SetPortByte(static_cast<std::uint8_t>((bus_.PortByte() & 0x1F) + index * 32));
}

void TuningControl::SelectInput(std::int32_t index, std::int32_t trim) {
    ApplyInput(index);
    SendSynth(trim);
}

void TuningControl::SelectAttenuator(std::int32_t index, std::int32_t trim) {
    ApplyAttenuator(index);
    SendSynth(trim);
}

ImageFileRead ReadImageFile(const std::string& path, ImageArray& image) {
    const auto failure = [&](const files::FileError& error) {
        return ImageReadError("E/A-Fehler beim Lesen von \"" + path + "\": " + error.what());
    };
    std::optional<files::InputFile> file;
    try {
        file = files::InputFile::OpenIfPresent(path);
    } catch (const files::FileError& error) {
        // The system's refusal to open it carries its code: as a missing file,
        // nothing happens. A FIFO, a device or a folder opens but holds no image.
        if (error.Code()) {
            return {false, error.what()};
        }
        throw failure(error);
    }
    if (!file) {
        // A missing file arrives as an empty optional, not as an exception, so the reason is
        // supplied here.
        return {false, std::generic_category().message(ENOENT)};
    }
    // Straight into the buffer: a file of any size costs no more than 256 bytes.
    try {
        file->ReadFully(reinterpret_cast<char*>(image.data()), image.size());
    } catch (const files::FileError& error) {
        throw failure(error);
    }
    return {true, {}};
}

void TuningControl::FramePage(std::size_t page) {
    bus_.BeginStream();
    bus_.BusIdle();
    bus_.BusStart();
    bus_.BusWriteByte(targetAddress_);
    // The page's start offset fits one byte: the last page, 15, starts at 240.
    bus_.BusWriteByte(static_cast<std::uint8_t>(page * kPageSize));
    for (std::size_t i = 0; i < kPageSize; ++i) {
        bus_.BusWriteByte(image_[page * kPageSize + i]);
    }
    bus_.BusStop();
}

void TuningControl::UploadImage(std::uint8_t target, UploadHost& host) {
    const std::string path = host.ChooseImageFile();
    // A file that opens but cannot be read raises ImageReadError from here, before anything is
    // sent.
    if (path.empty() || !ReadImage(path).read) {
        return;
    }
    SendImage(target, host);
}

void TuningControl::SendImage(std::uint8_t target, UploadProgress& progress) {
    // Has to come before the loop, as FramePage addresses each page with it.
    targetAddress_ = target;
    for (std::size_t page = 0; page < kPageCount; ++page) {
        FramePage(page);
        SendStream();
        // Shows the index of the page's last byte: 15, 31 and so on up to 255.
        progress.ShowProgress(static_cast<std::int32_t>(page * kPageSize + 15));
        progress.Pause(kPagePauseMilliseconds);
        progress.ShowProgress(0);
    }
}

}  // namespace quendal::tuning
