/*
 * Opens the module's device through SoapySDR's factory and hands it over in an owner that unmakes
 * it, so a test that ends early still gives the device back. The log collector takes over
 * SoapySDR's handler, which the whole process shares, and keeps a static pointer to itself for it,
 * so one collector may live at a time. The other helpers work on an open device: one parses the
 * decoded frequency out of a setting's text, one fills a block from a stream the caller has
 * activated.
 */
#pragma once

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>
#include <complex>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quendal::testing {

// A device of the module as a client holds one, through SoapySDR's own factory.
struct SoapyDeviceDeleter {
    void operator()(SoapySDR::Device* device) const { SoapySDR::Device::unmake(device); }
};
using SoapyDevice = std::unique_ptr<SoapySDR::Device, SoapyDeviceDeleter>;

inline SoapyDevice MakeSoapy(const std::string& args) {
    return SoapyDevice(SoapySDR::Device::make(args));
}

// What the module told SoapySDR's log while it lives.
class SoapyLog {
public:
    SoapyLog() {
        Current() = this;
        SoapySDR::registerLogHandler([](SoapySDRLogLevel, const char* message) {
            const std::lock_guard lock(Mutex());
            if (Current() != nullptr) {
                Current()->lines_.emplace_back(message);
            }
        });
    }
    ~SoapyLog() {
        // The handler goes first; a message already on its way waits for the mutex or finds the
        // pointer null, and never a destroyed log.
        SoapySDR::registerLogHandler(nullptr);
        const std::lock_guard lock(Mutex());
        Current() = nullptr;
    }
    SoapyLog(const SoapyLog&) = delete;
    SoapyLog& operator=(const SoapyLog&) = delete;

    std::vector<std::string> Lines() const {
        const std::lock_guard lock(Mutex());
        return lines_;
    }
    std::size_t Count(const std::string& part) const {
        std::size_t count = 0;
        // Lines() copies under the mutex and releases it, so the search runs on a snapshot. A line
        // counts once, however often it holds the part.
        for (const std::string& line : Lines()) {
            count += line.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    static SoapyLog*& Current() {
        static SoapyLog* current = nullptr;
        return current;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    std::vector<std::string> lines_;
};

// The frequency the simulated board decoded, in Hz, from the module's "board" setting.
inline double DecodedHz(SoapySDR::Device& device) {
    double kilohertz = 0.0;
    const std::string text = device.readSetting("board");
    if (std::sscanf(text.c_str(), "simulated board decoded %lf kHz", &kilohertz) != 1) {
        return -1.0;
    }
    return kilohertz * 1000.0;
}

// `count` CF32 samples from an active stream; fewer when it times out or fails.
inline std::vector<std::complex<float>> ReadSamples(SoapySDR::Device& device,
                                                    SoapySDR::Stream* stream, std::size_t count,
                                                    int& lastStatus) {
    std::vector<std::complex<float>> samples(count);
    std::size_t filled = 0;
    lastStatus = 0;
    while (filled < count) {
        void* buffers[] = {samples.data() + filled};
        int flags = 0;
        long long timeNs = 0;
        const int got =
            device.readStream(stream, buffers, count - filled, flags, timeNs, 2'000'000);
        // An overflow carries no samples but does not end the stream, so the block may span a gap.
        if (got == SOAPY_SDR_OVERFLOW) {
            continue;
        }
        if (got < 0) {
            lastStatus = got;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    samples.resize(filled);
    return samples;
}

}  // namespace quendal::testing
