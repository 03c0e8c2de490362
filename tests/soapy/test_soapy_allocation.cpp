// readStream runs in a client's real-time loop: it allocates nothing, whatever the format.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "CountedAllocations.hpp"
#include "SoapyTesting.hpp"

namespace quendal::testing {
namespace {

class SoapyReadAllocation : public ::testing::TestWithParam<const char*> {};

TEST_P(SoapyReadAllocation, ReadStreamAllocatesNothing) {
    const SoapyDevice device = MakeSoapy("driver=quendal,adapter=sim");
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, GetParam());
    ASSERT_EQ(device->activateStream(stream), 0);
    // The block is allocated before the counting starts, so that only what readStream itself
    // allocates can show up.
    std::vector<std::complex<float>> block(device->getStreamMTU(stream));
    void* buffers[] = {block.data()};
    int flags = 0;
    long long timeNs = 0;
    CountedAllocations::WatchThisThread();
    std::size_t read = 0;
    {
        const CountedAllocations counted(CountedAllocations::Threads::Watched);
        // An overflow adds nothing to the sum and the loop reads on. Zero or another negative
        // status, a timeout included, ends the test.
        while (read < 48000) {
            const int got =
                device->readStream(stream, buffers, block.size(), flags, timeNs, 2'000'000);
            ASSERT_TRUE(got > 0 || got == SOAPY_SDR_OVERFLOW) << got;
            read += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        // Read while the counting scope is still open. Setting up, activating and closing the
        // stream lie outside it and are free to allocate.
        EXPECT_EQ(counted.Count(), 0u);
    }
    device->closeStream(stream);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoapyReadAllocation,
                         ::testing::Values(SOAPY_SDR_CF32, SOAPY_SDR_CS16));

}  // namespace
}  // namespace quendal::testing
