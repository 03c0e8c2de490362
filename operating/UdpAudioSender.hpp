// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/AudioSink.hpp"

namespace quendal::operating {

// Sends the demodulated audio to decoders over UDP, as the common SDR
// programs' "UDP audio" does: 48 kHz, 16-bit signed little-endian, mono, in
// datagrams of kSamplesPerDatagram samples (10 ms, 960 bytes: under the 1472
// bytes an Ethernet frame carries, so never fragmented).
//
// A plain non-blocking datagram socket (POSIX, or Winsock on Windows), sent
// to straight from the DSP thread: sendto() on a UDP socket either hands the
// datagram to the system at once or, when its buffer is full, refuses it
// (counted as dropped); it never waits, and nothing is allocated per call.
// QUdpSocket would need a thread of its own with an event loop and a
// hand-over of every block to it, for no gain.
//
// Open() and Close() may be called from a control thread while Write() runs
// on the DSP thread (only one thread writes): Close() waits for a Write() in
// progress to finish.
class UdpAudioSender : public dsp::AudioSink {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr std::size_t kSamplesPerDatagram = 480;
    static constexpr std::size_t kDatagramBytes = kSamplesPerDatagram * 2;
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int kDefaultPort = 7355;  // gqrx's default

    UdpAudioSender();
    ~UdpAudioSender() override;
    UdpAudioSender(const UdpAudioSender&) = delete;
    UdpAudioSender& operator=(const UdpAudioSender&) = delete;

    // Sends from now on to `host` (an address, or a name, whose IPv4 address
    // is taken first) and `port`. False and a message when the host is not
    // found or no socket can be made; a sender already open is closed first.
    bool Open(const std::string& host, int port, std::string& error);
    // Sends the samples of a datagram begun, then stops.
    void Close();
    bool IsOpen() const { return open_.load(); }

    // DSP thread: queues mono samples at full scale 1.0 and sends each full
    // datagram. Never blocks, never allocates; does nothing while closed.
    void Write(const float* samples, std::size_t count) override;

    // Thread-safe counters since Open().
    std::uint64_t DatagramsSent() const { return sent_.load(); }
    std::uint64_t DatagramsDropped() const { return dropped_.load(); }
    // The system's reason for the last datagram dropped; empty when none was.
    std::string LastSendError() const;

private:
    void SendPending();
    void CloseSocket();

    struct Destination;
    std::unique_ptr<Destination> destination_;  // made once, filled by Open()
    std::intptr_t socket_ = -1;
    std::atomic<bool> open_{false};
    std::atomic<int> writersInside_{0};
    unsigned char pending_[kDatagramBytes];
    std::size_t pendingSamples_ = 0;
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<int> lastErrno_{0};
};

}  // namespace quendal::operating
