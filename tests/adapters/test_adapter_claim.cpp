// SPDX-License-Identifier: GPL-3.0-or-later
// One owner at a time for a real adapter, and a claim file that nobody else can steer.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "Environment.hpp"
#include "TempFolder.hpp"
#include "device/AdapterClaim.hpp"

namespace quendal::device {
namespace {

using testing::SetEnvironment;
using testing::TempFolder;

// Reads the file as raw bytes. A file that cannot be opened gives an empty string rather than an
// error.
std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own runtime folder, so a claim held by a running program or left by another
// test cannot decide the result.
class ClaimTest : public ::testing::Test {
protected:
    void SetUp() override { SetEnvironment("XDG_RUNTIME_DIR", folder.path.c_str()); }

    TempFolder folder;
    // Its initializer reads folder.path, so folder must stay declared above it. The adapter's name
    // is part of the file name, which is why the tests that plant or read this file claim "ftdi".
    const std::filesystem::path claimFile = folder.path / "quendal-adapter-ftdi.lock";
};

// Take has three outcomes here: a claim object, null for an adapter that needs no claim, and an
// exception when somebody holds it. The exception's text carries the string the first caller
// passed, not the second's.
TEST_F(ClaimTest, TheSecondClaimNamesTheHolderAndTheFirstsEndFreesIt) {
    auto first = AdapterClaim::Take("ftdi", "quendal-sdr (pid 1)");
    ASSERT_NE(first, nullptr);
    try {
        AdapterClaim::Take("ftdi", "quendalctl serve (pid 2)");
        FAIL() << "a held adapter was claimed twice";
    } catch (const AdapterHeldError& held) {
        EXPECT_STREQ(held.what(), "adapter \"ftdi\" is in use by quendal-sdr (pid 1)");
    }
    // Another adapter is another claim; the simulated one is never claimed.
    EXPECT_NE(AdapterClaim::Take("d2xx", "quendalctl serve (pid 2)"), nullptr);
    EXPECT_EQ(AdapterClaim::Take("sim", "quendalctl serve (pid 2)"), nullptr);
    // The claim lasts as long as the object: destroying it is the release, and the same name can
    // be taken again at once.
    first.reset();
    EXPECT_EQ(Contents(claimFile), "");
    EXPECT_NE(AdapterClaim::Take("ftdi", "quendalctl serve (pid 2)"), nullptr);
}

// The name becomes part of the generated test's name, so it may hold only letters, digits and
// underscores.
struct PlantedClaim {
    const char* name;
    std::function<void(const std::filesystem::path& claim, const std::filesystem::path& victim)>
        plant;
};

class PlantedClaims : public ClaimTest, public ::testing::WithParamInterface<PlantedClaim> {};

// Someone else's link or FIFO where the claim file goes is refused, and what a link
// points at is left byte for byte.
TEST_P(PlantedClaims, AreRefusedAndWhatTheyPointAtIsLeftAlone) {
    const std::filesystem::path victim = folder.path / "victim.txt";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // anything is planted. A hard link also needs its target to exist already.
    std::ofstream(victim) << "precious";
    GetParam().plant(claimFile, victim);
    try {
        AdapterClaim::Take("ftdi", "quendal-sdr (pid 1)");
        FAIL() << "a planted claim file was taken";
    } catch (const AdapterHeldError&) {
        // A planted file has to be refused as such. AdapterHeldError would blame a holder that
        // does not exist.
        FAIL() << "a planted claim file was taken for a holder";
    } catch (const std::runtime_error& refused) {
        EXPECT_NE(std::string(refused.what()).find("cannot claim adapter \"ftdi\""),
                  std::string::npos)
            << refused.what();
    }
    // Both kinds of link lead to the victim's own data, so truncating or writing the claim file
    // through either would show here.
    EXPECT_EQ(Contents(victim), "precious");
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, PlantedClaims,
    ::testing::Values(PlantedClaim{"symbolic_link",
                                   [](const auto& claim, const auto& victim) {
                                       std::filesystem::create_symlink(victim, claim);
                                   }},
                      PlantedClaim{"hard_link",
                                   [](const auto& claim, const auto& victim) {
                                       std::filesystem::create_hard_link(victim, claim);
                                   }},
                      PlantedClaim{"fifo",
                                   [](const auto& claim, const auto&) {
                                       // Opening a FIFO for one direction can block until the
                                       // other end is opened, and nobody does that here, so Take
                                       // has to come back by itself.
                                       ASSERT_EQ(mkfifo(claim.c_str(), 0600), 0);
                                   }}),
    [](const ::testing::TestParamInfo<PlantedClaim>& info) { return info.param.name; });

}  // namespace
}  // namespace quendal::device
