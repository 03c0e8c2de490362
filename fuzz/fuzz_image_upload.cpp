// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzzer's input is an image file: whatever its bytes and length, an upload
// reads at most its first 256 bytes and sends exactly sixteen 494-byte pages
// whose transactions carry the target, the page address and the image bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Recorders.hpp"
#include "UploadHosts.hpp"
#include "tuning/TuningControl.hpp"

namespace {

using quendal::tuning::kImageSize;
using quendal::tuning::kPageCount;
using quendal::tuning::kPageLength;
using quendal::tuning::kPageSize;

// Aborts so that the fuzzer keeps the failing input; unlike assert, it also works in builds with
// NDEBUG.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Bytes of every transaction in a pin-state stream, sampled at rising clock edges.
std::vector<std::vector<std::uint8_t>> Decode(const std::vector<std::uint8_t>& stream) {
    // Only neighbouring states are compared, so the first one merely serves as the starting level.
    // Bit 1 is the clock and bit 0 the data line.
    std::vector<std::vector<std::uint8_t>> transactions;
    int bits = 0;
    std::uint8_t byte = 0;
    for (std::size_t i = 1; i < stream.size(); ++i) {
        const std::uint8_t before = stream[i - 1];
        const std::uint8_t now = stream[i];
        // Data falling while the clock stays high is a start condition. It opens a new transaction
        // and drops any bits of an unfinished byte, such as the clock edge that precedes a stop.
        if ((before & 2) && (now & 2) && (before & 1) && !(now & 1)) {
            transactions.emplace_back();
            bits = 0;
        } else if (!(before & 2) && (now & 2) && !transactions.empty()) {
            // Eight bits come in, highest first: 1, 0, 1, 0, 0, 0, 0, 0 make 0xA0. The ninth clock
            // is the acknowledge, which completes the byte without entering it. The byte needs no
            // clearing, as eight shifts push the old one out.
            if (bits < 8) {
                byte = static_cast<std::uint8_t>(byte << 1 | (now & 1));
            }
            if (++bits == 9) {
                transactions.back().push_back(byte);
                bits = 0;
            }
        }
    }
    return transactions;
}

// One anonymous in-memory file, rewritten for every input: no disk traffic.
int ImageFile() {
    // Created on the first call and then kept open for the life of the process.
    static const int fd = memfd_create("image", 0);
    Require(fd >= 0, "memfd_create");
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ImageFile();
    // Without this, an input shorter than the previous one would be followed by that one's
    // leftover bytes.
    Require(ftruncate(fd, 0) == 0, "ftruncate");
    Require(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), "pwrite");

    // Made anew for each input: the zero check below and the page count hold only for a link that
    // has uploaded nothing before.
    quendal::testing::RecordingDriver driver;
    quendal::testing::RecordingErrorBox box;
    quendal::tuning::ReceiverLink link(driver, box);
    // Gives the unnamed file a path, so that the upload can be handed it like any other file.
    quendal::testing::FixedFileHost host("/proc/self/fd/" + std::to_string(fd));
    // The length's parity picks the target, so both are exercised without taking a byte from the
    // image.
    const std::uint8_t target =
        size % 2 == 0 ? quendal::tuning::kWorkingRegisters : quendal::tuning::kNonVolatileMemory;
    link.tuning.UploadImage(target, host);

    // An input of 300 bytes fills all 256; one of 10 leaves 246 that must still be zero.
    const std::size_t used = std::min(size, kImageSize);
    Require(std::equal(data, data + used, link.tuning.Image().begin()), "image prefix");
    Require(std::all_of(link.tuning.Image().begin() + static_cast<std::ptrdiff_t>(used),
                        link.tuning.Image().end(), [](std::uint8_t b) { return b == 0; }),
            "rest of a fresh image stays zero");
    Require(box.messages.empty(), "no error box");

    const auto writes = driver.Writes();
    Require(writes.size() == kPageCount, "sixteen pages");
    for (std::size_t page = 0; page < kPageCount; ++page) {
        Require(writes[page].size() == kPageLength, "494 bytes a page");
        const auto transactions = Decode(writes[page]);
        Require(transactions.size() == 1, "one transaction a page");
        const auto& bytes = transactions[0];
        // The target and the page address come before the 16 image bytes.
        Require(bytes.size() == 2 + kPageSize, "18 bus bytes a page");
        Require(bytes[0] == target, "target address");
        // Page 3 starts at 48 and the last page at 240, so the address fits in one byte.
        Require(bytes[1] == page * kPageSize, "page address");
        Require(
            std::equal(bytes.begin() + 2, bytes.end(),
                       link.tuning.Image().begin() + static_cast<std::ptrdiff_t>(page * kPageSize)),
            "page data");
    }
    return 0;
}
