/*
 * Checks the VCD output of one tuning pass with a decoder from outside the program. The test runs
 * quendalctl in-process for 801 kHz, saves the VCD it prints, lets sigrok-cli decode the I2C bus
 * in it and rebuilds the bus transactions from the decoder's text. They must equal the bytes
 * worked out directly from the tuning functions, so the file has to be complete before the decoder
 * starts and its lines have to be read in order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "TempFolder.hpp"
#include "cli/Commands.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::cli {
namespace {

// Returns what the command prints to standard output. A failed popen gives an empty string and the
// exit status is dropped, so a failing command shows only in its text.
std::string RunCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) {
        return {};
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, count);
    }
    return output;
}

// The VCD of a pass, decoded by sigrok's own I2C decoder, carries the three
// register writes of the pass.
TEST(StreamVcd, SigrokDecodesTheRegisterWrites) {
    const std::string sigrok = SIGROK_CLI;
    if (sigrok.empty() || sigrok.find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "sigrok-cli is not installed (make deps installs it)";
    }
    const std::vector<std::string> args = {"stream", "801",    "--input", "8",        "--atten",
                                           "20",     "--trim", "200",     "--format", "vcd"};
    std::ostringstream vcd;
    std::ostringstream err;
    ASSERT_EQ(RunQuendalctl(args, vcd, err, device::AdapterRegistry{}), 0) << err.str();
    const testing::TempFolder folder;
    const std::filesystem::path path = folder.path / "quendal_sigrok_pass.vcd";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // sigrok reads it.
    std::ofstream(path) << vcd.str();

    const std::string output =
        RunCommand(sigrok + " -I vcd -i '" + path.string() +
                   "' -P i2c:scl=D1:sda=D0 -A i2c=address-write:data-write 2>&1");
    std::filesystem::remove(path);

    // Lines such as "i2c-1: Address write: 69" and "i2c-1: Data write: 40".
    const std::regex pattern(R"(^\S+:\s*(Address write|Data write):\s*([0-9A-Fa-f]{1,2})\s*$)");
    std::vector<std::vector<int>> transactions;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, pattern)) {
            continue;
        }
        int value = std::stoi(match[2].str(), nullptr, 16);
        if (match[1].str() == "Address write") {
            // sigrok shows the 7-bit address; the bus byte carries it shifted left.
            if (value < 0x80) {
                // 0x69 becomes 0xD2, the first byte of each expected transaction.
                value <<= 1;
            }
            transactions.push_back({value});
        } else {
            // Data before an address would make back() read an empty vector.
            ASSERT_FALSE(transactions.empty()) << output;
            transactions.back().push_back(value);
        }
    }

    tuning::SynthWords words;
    tuning::ComputeSynth(801, words);
    const tuning::RegisterValues values = tuning::ComputeRegisterValues(words, 200);
    const std::vector<std::vector<int>> expected = {
        {0xD2, 0x40, values.pll0x40 & 0xFF, values.pll0x41 & 0xFF, values.pll0x42 & 0xFF},
        {0xD2, 0x0C, values.divider0x0C & 0xFF},
        {0xD2, 0x13, 200},
    };
    EXPECT_EQ(transactions, expected) << output;
    EXPECT_EQ(expected[0][4], 0xB0);  // the odd P sets bit 7 of register 0x42
}

}  // namespace
}  // namespace quendal::cli
