// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated board's bus decoder on any stream of pin states. The first byte
// picks what the rest is:
//  - even: raw pin states. Nothing may crash, the events must form a valid
//    sequence, and the board must show the lines it was last driven with.
//  - odd: transactions (a length byte, then that many bus bytes each) framed by
//    the bus framing. They must decode back exactly, with no fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bus/BusFraming.hpp"
#include "device/sim/I2cDecoder.hpp"
#include "device/sim/SimBoard.hpp"

namespace {

using quendal::device::sim::I2cDecoder;
using quendal::device::sim::I2cEvent;
using quendal::device::sim::SimBoard;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void RawPins(const std::uint8_t* data, std::size_t size) {
    I2cDecoder decoder;
    SimBoard board;
    std::vector<I2cEvent> events;
    for (std::size_t i = 0; i < size; ++i) {
        decoder.Feed(data[i], events);
        board.Drive(data[i]);
        Require(board.Lines() == data[i], "board shows the last lines");
        Require(board.InputIndex() == ((data[i] >> 2) & 7), "input from D2..D4");
        Require(board.AttenuatorIndex() == ((data[i] >> 5) & 3), "attenuator from D5..D6");
    }
    decoder.Finish(events);
    board.EndOfStream();
    Require(!decoder.InTransaction(), "no transaction open after the end");

    bool open = false;
    std::size_t lastSample = 0;
    for (const I2cEvent& event : events) {
        Require(event.sample >= lastSample && event.sample <= size, "samples in order");
        lastSample = event.sample;
        switch (event.kind) {
            case I2cEvent::Kind::Start:
                Require(event.repeated == open, "repeated start only inside a transaction");
                open = true;
                break;
            case I2cEvent::Kind::Byte:
                Require(open, "bytes only inside a transaction");
                break;
            case I2cEvent::Kind::Stop:
                Require(open, "stop only ends a transaction");
                open = false;
                break;
            case I2cEvent::Kind::Fault:
                open = false;
                break;
        }
    }
}

void FramedTransactions(const std::uint8_t* data, std::size_t size) {
    static quendal::bus::BusFraming bus;
    bus.BeginStream();
    std::vector<std::vector<std::uint8_t>> sent;
    // The selector lines the stream carries; D7 and the bus lines stay as the framing drives them.
    bus.SetPortByte(static_cast<std::uint8_t>(size > 0 ? data[0] & 0x7C : 0));
    bus.BusIdle();
    std::size_t i = 1;
    while (i < size) {
        const std::size_t length = data[i++] % 32 + 1;
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < length && i < size) {
            bytes.push_back(data[i++]);
        }
        if (bus.Stream().Size() + 6 + 27 * bytes.size() > quendal::device::kOutBufferSize) {
            break;
        }
        bus.BusStart();
        for (const std::uint8_t byte : bytes) {
            bus.BusWriteByte(byte);
        }
        bus.BusStop();
        sent.push_back(bytes);
    }

    I2cDecoder decoder;
    std::vector<I2cEvent> events;
    for (const std::uint8_t pins : bus.Stream().States()) {
        Require((pins & 0x7C) == (bus.PortByte() & 0x7C), "selector lines on every pin state");
        decoder.Feed(pins, events);
    }
    decoder.Finish(events);

    std::vector<std::vector<std::uint8_t>> decoded;
    for (const I2cEvent& event : events) {
        Require(event.kind != I2cEvent::Kind::Fault, "no fault on a framed stream");
        if (event.kind == I2cEvent::Kind::Start) {
            Require(!event.repeated, "framed transactions are stopped");
            decoded.emplace_back();
        } else if (event.kind == I2cEvent::Kind::Byte) {
            decoded.back().push_back(event.value);
        }
    }
    Require(decoded == sent, "decoded transactions equal the framed ones");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        RawPins(data + 1, size - 1);
    } else {
        FramedTransactions(data + 1, size - 1);
    }
    return 0;
}
