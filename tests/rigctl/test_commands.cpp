/*
 * Checks a rig server by the exact text it answers and by what its fake receiver was made to do.
 * Most of the checks are tables: whole client conversations run through one server, and single
 * lines each run on a fresh one, both compared with the expected reply and list of programming
 * passes. The tests after the tables cover what a table can't hold, such as receivers that offer
 * less, a failing driver and the long capability dumps. The last one calls the line parser
 * directly, without a server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeRig.hpp"
#include "Transcripts.hpp"
#include "rigctl/CommandParser.hpp"
#include "rigctl/ReplyFormat.hpp"
#include "rigctl/RigServer.hpp"

namespace quendal::rigctl {
namespace {

using testing::FakeRig;
using testing::Transcript;

// The transcripts keep line endings as clients send them, while HandleLine is given the bare line.
// Both characters are stripped in any number, so "\\chk_vfo\r\n" from a CRLF client and
// "\\chk_vfo\n" come out the same.
std::string WithoutEnding(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Within quendal, a plain testing:: finds quendal::testing, so GoogleTest's own namespace needs
// the leading colons. The qualified testing::ClientTranscripts() further down is the table, not
// this fixture.
class ClientTranscripts : public ::testing::TestWithParam<Transcript> {};

// One server and one rig serve the whole transcript, because later lines depend on earlier ones:
// after "V VFOB", a bare "f" reads VFO B until "V VFOA" is sent.
TEST_P(ClientTranscripts, AnsweredByteForByte) {
    FakeRig rig;
    RigServer server(rig);
    bool closed = false;
    for (const auto& exchange : GetParam().exchanges) {
        // Stops the transcript, since replies after a close would mean nothing. A wrong reply, by
        // contrast, lets the remaining exchanges run, so one failure shows everything that
        // differs.
        ASSERT_FALSE(closed) << "closed before " << exchange.sent;
        EXPECT_EQ(server.HandleLine(WithoutEnding(exchange.sent), &closed), exchange.reply)
            << exchange.sent;
    }
    // Checked both ways: the transcript that ends in "q" must close the connection, and the others
    // must leave it open.
    EXPECT_EQ(closed, GetParam().closesConnection);
    // The whole list is compared, so an extra, missing or reordered pass fails too. Moving from
    // 14074055 to 14074600 and back to 14074000 must show as "dial 14075" and then "dial 14074".
    EXPECT_EQ(rig.passes, GetParam().passes);
}

// The name becomes part of the test's name, so each entry needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clients, ClientTranscripts,
                         ::testing::ValuesIn(testing::ClientTranscripts()),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty list of passes is a check in itself: nothing may have been programmed. Modes, levels,
// functions and VFO B leave no pass, so cases about them end with a read on the same line, as in
// "M DIGU 0 m".
struct LineCase {
    const char* name;
    std::string line;
    std::string reply;
    std::vector<std::string> passes;
};

class Lines : public ::testing::TestWithParam<LineCase> {};

// Each line starts from the fake's defaults: 7074000 Hz, AM with 6000, input 1, 0 dB. No close
// flag is passed, so "q f" shows only that the rest of the line goes unanswered.
TEST_P(Lines, Answered) {
    FakeRig rig;
    RigServer server(rig);
    EXPECT_EQ(server.HandleLine(GetParam().line), GetParam().reply) << GetParam().line;
    EXPECT_EQ(rig.passes, GetParam().passes);
}

// Replies to several commands on one line are joined in order, and an unknown command ends the
// line: "fx f" answers the first f, then -4, and the last f is dropped. A VFO name counts for its
// own command only, so in "F VFOB 7075000 f VFOB f" the final f still reads 7074000. The binary
// case gives its length, as the string would otherwise end at the leading zero byte.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Lines,
    ::testing::Values(
        LineCase{"letters_run_together", "fmv", "7074000\nAM\n6000\nVFOA\n", {}},
        LineCase{"letters_share_prefix",
                 "+ft",
                 "get_freq:\nFrequency: 7074000\nRPRT 0\nget_ptt:\nPTT: 0\nRPRT 0\n",
                 {}},
        LineCase{"set_then_get", "F 7075000 f", "RPRT 0\n7075000\n", {"dial 7075"}},
        LineCase{"bar_separator", "|F 14074000", "set_freq: 14074000|RPRT 0\n", {"dial 14074"}},
        LineCase{"semicolon_get", ";f", "get_freq:;Frequency: 7074000;RPRT 0\n", {}},
        LineCase{"comma_mode", ",m", "get_mode:,Mode: AM,Passband: 6000,RPRT 0\n", {}},
        LineCase{"vfo_token_get", "f VFOA", "7074000\n", {}},
        LineCase{"vfo_token_main", "f Main", "7074000\n", {}},
        LineCase{"vfo_token_set", "F VFOA 7075000", "RPRT 0\n", {"dial 7075"}},
        LineCase{"vfo_token_extended",
                 "+F VFOA 7075000",
                 "set_freq: VFOA 7075000\nRPRT 0\n",
                 {"dial 7075"}},
        LineCase{"vfo_b_token", "F VFOB 7075000 f VFOB f", "RPRT 0\n7075000\n7074000\n", {}},
        LineCase{"vfo_b_outside_band", "F VFOB 7175000 f VFOB", "RPRT -1\n7074000\n", {}},
        LineCase{"other_vfo", "F VFOC 7075000", "RPRT -11\n", {}},
        LineCase{"letter_against_argument", "F7075000", "RPRT 0\n", {"dial 7075"}},
        LineCase{"tabs_and_padding", "\tF\t  7075000  ", "RPRT 0\n", {"dial 7075"}},
        LineCase{"long_names", "\\set_freq 7075000 \\get_freq", "RPRT 0\n7075000\n", {"dial 7075"}},
        LineCase{"empty", "", "", {}},
        LineCase{"unknown_letter_stops_line", "fx f", "7074000\nRPRT -4\n", {}},
        LineCase{"unknown_long_name", "\\get_rig_info", "RPRT -4\n", {}},
        LineCase{"unknown_extended", "+\\nothing", "RPRT -4\n", {}},
        LineCase{"binary", std::string("\0\xff\x01", 3), "RPRT -4\n", {}},
        LineCase{"missing_argument", "F", "RPRT -1\n", {}},
        LineCase{"quit_stops_line", "q f", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The frequency cases sit on both sides of each rounding edge: 7075499 programs 7075 and 7075500
// programs 7076. For a mode, passband 0 picks the usual width, while -1 or none keeps the present
// one, so "M LSB -1" stays at 6000. In "M USB m" the second m is a command, not a bad passband,
// whereas the 0 in "Y 2 0 y" belongs to Y.
INSTANTIATE_TEST_SUITE_P(
    Values, Lines,
    ::testing::Values(
        LineCase{"rounds_down", "F 7075499", "RPRT 0\n", {"dial 7075"}},
        LineCase{"rounds_up", "F 7075500", "RPRT 0\n", {"dial 7076"}},
        LineCase{"exponent", "F 1e7", "RPRT 0\n", {"dial 10000"}},
        LineCase{"plus_sign", "F +7075000", "RPRT 0\n", {"dial 7075"}},
        LineCase{"lowest", "F 19500", "RPRT 0\n", {"dial 20"}},
        LineCase{"below", "F 19499", "RPRT -1\n", {}},
        LineCase{"highest", "F 30000499", "RPRT 0\n", {"dial 30000"}},
        LineCase{"above", "F 30000500", "RPRT -1\n", {}},
        LineCase{"negative", "F -7074000", "RPRT -1\n", {}},
        LineCase{"not_a_number", "F 7o74000", "RPRT -1\n", {}},
        LineCase{"nan", "F nan", "RPRT -1\n", {}}, LineCase{"infinite", "F inf", "RPRT -1\n", {}},
        LineCase{"huge", "F 1e300", "RPRT -1\n", {}},
        LineCase{"same_dial_no_pass", "F 7074000", "RPRT 0\n", {}},
        LineCase{"antenna_low", "Y 0", "RPRT -1\n", {}},
        LineCase{"antenna_high", "Y 9", "RPRT -1\n", {}},
        LineCase{"antenna_option", "Y 2 0 y", "RPRT 0\n2\n", {"input 2"}},
        LineCase{"attenuator_step", "L ATT 15", "RPRT -1\n", {}},
        LineCase{"attenuator_fraction", "L ATT 10.5", "RPRT -1\n", {}},
        LineCase{"other_level", "L AF 0.5", "RPRT -11\n", {}},
        LineCase{"read_other_level", "l AF", "RPRT -11\n", {}},
        LineCase{"mode_and_passband", "M PKTUSB 3000 m", "RPRT 0\nPKTUSB\n3000\n", {}},
        LineCase{"mode_default_passband", "M CW 0 m", "RPRT 0\nCW\n500\n", {}},
        LineCase{"mode_keeps_passband", "M LSB -1 m", "RPRT 0\nLSB\n6000\n", {}},
        LineCase{"mode_without_passband", "M USB m", "RPRT 0\nUSB\n6000\n", {}},
        LineCase{"unknown_mode", "M DIGU 0 m", "RPRT -1\nAM\n6000\n", {}},
        LineCase{"mode_not_offered", "M CWR 0", "RPRT -1\n", {}},
        LineCase{"ssb_default_passband", "M USB 0 m", "RPRT 0\nUSB\n2700\n", {}},
        LineCase{"bad_passband", "M USB 12x", "RPRT -1\n", {}},
        LineCase{"vfo_main", "V Main", "RPRT 0\n", {}},
        LineCase{"vfo_curr", "V currVFO", "RPRT 0\n", {}},
        LineCase{"vfo_b", "V VFOB v", "RPRT 0\nVFOB\n", {}},
        LineCase{"vfo_b_then_a", "V Sub V VFOA v", "RPRT 0\nRPRT 0\nVFOA\n", {}},
        LineCase{"vfo_c", "V VFOC v", "RPRT -11\nVFOA\n", {}},
        LineCase{"split_off", "S 0 VFOA", "RPRT 0\n", {}},
        LineCase{"ptt_out_of_range", "T 7 t", "RPRT -1\n0\n", {}},
        LineCase{"vfo_info", "\\get_vfo_info VFOA", "7074000\nAM\n6000\n0\n0\n", {}},
        LineCase{"vfo_info_b", "\\get_vfo_info VFOB", "7074000\nAM\n6000\n0\n0\n", {}},
        LineCase{"vfo_info_other", "\\get_vfo_info VFOC", "RPRT -11\n", {}},
        LineCase{"power_on", "\\set_powerstat 1", "RPRT 0\n", {}},
        LineCase{"power_off", "\\set_powerstat 0", "RPRT -11\n", {}},
        LineCase{"version", "\\hamlib_version", "Quendal SDR\nRPRT 0\n", {}},
        LineCase{"client_version", "\\client_version 2.5", "RPRT 0\n", {}},
        LineCase{"vfo_opt", "\\set_vfo_opt 0", "RPRT 0\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fake's levels: SQL 0, NR 0.5, RAWSTR -93.4, STRENGTH -20, AGC 5; every function off.
INSTANTIATE_TEST_SUITE_P(
    LevelsAndFunctions, Lines,
    ::testing::Values(
        LineCase{"levels_read", "l ?", "ATT SQL NR AGC RAWSTR STRENGTH\n", {}},
        LineCase{"levels_set", "L ?", "ATT SQL NR AGC\n", {}},
        LineCase{"functions_read", "u ?", "NB ANF NR\n", {}},
        LineCase{"functions_set", "U ?", "NB ANF NR\n", {}},
        LineCase{"levels_extended",
                 "+l ?",
                 "get_level: ?\nATT SQL NR AGC RAWSTR STRENGTH\nRPRT 0\n",
                 {}},
        LineCase{"strength", "l STRENGTH", "-20\n", {}},
        LineCase{"raw_strength_rounded", "l RAWSTR", "-93\n", {}},
        LineCase{"strength_extended",
                 "+l STRENGTH",
                 "get_level: STRENGTH\nLevel Value: -20\nRPRT 0\n",
                 {}},
        LineCase{"strength_read_only", "L STRENGTH 5", "RPRT -11\n", {}},
        LineCase{"squelch_six_decimals", "L SQL 0.25 l SQL", "RPRT 0\n0.250000\n", {}},
        LineCase{"noise_reduction_level", "L NR 1 l NR", "RPRT 0\n1.000000\n", {}},
        LineCase{"level_above_one", "L SQL 1.5 l SQL", "RPRT -1\n0.000000\n", {}},
        LineCase{"level_below_zero", "L NR -0.1", "RPRT -1\n", {}},
        LineCase{"level_without_value", "L SQL", "RPRT -1\n", {}},
        // The AGC takes the protocol's whole values 0..6 (the receiver says which it has).
        LineCase{"agc_read", "l AGC", "5\n", {}},
        LineCase{"agc_round_trip", "L AGC 2 l AGC", "RPRT 0\n2\n", {}},
        LineCase{"agc_extended", "+l AGC", "get_level: AGC\nLevel Value: 5\nRPRT 0\n", {}},
        LineCase{"agc_not_whole", "L AGC 2.5 l AGC", "RPRT -1\n5\n", {}},
        LineCase{"agc_above_auto", "L AGC 7", "RPRT -1\n", {}},
        LineCase{"agc_negative", "L AGC -1", "RPRT -1\n", {}},
        LineCase{"agc_word", "L AGC slow", "RPRT -1\n", {}},
        LineCase{"blanker_round_trip", "U NB 1 u NB", "RPRT 0\n1\n", {}},
        LineCase{"notch_off_again", "U ANF 1 U ANF 0 u ANF", "RPRT 0\nRPRT 0\n0\n", {}},
        LineCase{"function_extended", "+u NR", "get_func: NR\nFunc Status: 0\nRPRT 0\n", {}},
        LineCase{"function_not_boolean", "U NB 2", "RPRT -1\n", {}},
        LineCase{"function_without_value", "U NB", "RPRT -1\n", {}},
        LineCase{"function_lacking", "U MUTE 1", "RPRT -11\n", {}},
        LineCase{"function_lacking_read", "u SQL", "RPRT -11\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A word that is not the argument a command takes is one malformed argument: a single reply,
// the command not run, and nothing after it taken for another command.
INSTANTIATE_TEST_SUITE_P(
    MalformedArguments, Lines,
    ::testing::Values(
        LineCase{"level_word", "L NR abc", "RPRT -1\n", {}},
        LineCase{"level_nan", "L SQL nan", "RPRT -1\n", {}},
        LineCase{"function_word", "U NB on", "RPRT -1\n", {}},
        LineCase{"function_letter", "U ANF x", "RPRT -1\n", {}},
        LineCase{"function_word_of_known_letters", "U NB maybe", "RPRT -1\n", {}},
        LineCase{"get_with_extra_word", "l SQL extra", "RPRT -1\n", {}},
        LineCase{"get_without_arguments_with_a_word", "f now", "RPRT -1\n", {}},
        LineCase{"set_not_run", "F 7075000 please", "RPRT -1\n", {}},
        LineCase{"extended_style", "+L NR abc", "set_level: NR\nRPRT -1\n", {}},
        LineCase{"rest_of_line_not_taken", "L NR abc f", "RPRT -1\n", {}},
        LineCase{"word_after_good_command", "f m v oops", "7074000\nAM\n6000\nRPRT -1\n", {}},
        LineCase{"mode_with_word", "M USB wide", "RPRT -1\n", {}},
        LineCase{"antenna_with_word", "Y 2 both", "RPRT -1\n", {}},
        // Commands that follow stay commands, known or not.
        LineCase{"level_then_command", "L SQL f", "RPRT -1\n7074000\n", {}},
        LineCase{"then_unknown_long_name", "f \\get_rig_info", "7074000\nRPRT -4\n", {}},
        LineCase{
            "then_extended", "l SQL +f", "0.000000\nget_freq:\nFrequency: 7074000\nRPRT 0\n", {}},
        LineCase{"then_glued_argument", "f F7075000", "7074000\nRPRT 0\n", {"dial 7075"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A board without signal processing: the attenuator alone is announced and served.
class PlainBoard : public FakeRig {
public:
    // Only the offer shrinks; the inherited setters would still store a value, so a refusal has to
    // come from the server.
    std::vector<rigctl::RigLevel> OfferedLevels() const override { return {}; }
    std::vector<rigctl::RigFunction> OfferedFunctions() const override { return {}; }
};

TEST(RigServer, ABoardWithoutToolsOffersOnlyTheAttenuator) {
    PlainBoard rig;
    RigServer server(rig);
    const std::string state = server.HandleLine("\\dump_state");
    // Starting at the attenuator line pins the match to the masks after it: functions to read and
    // to set, then levels to read and to set. With the tools gone, both function masks drop to 0x0
    // and both level masks to 0x2, the attenuator alone.
    EXPECT_NE(state.find("10 20 0\n0x0\n0x0\n0x2\n0x2\n0x0\n0x0\n"), std::string::npos) << state;
    // An empty list still answers with a line of its own, hence the blank line for "u ?". The
    // refusals don't end the line, so all five commands are answered.
    EXPECT_EQ(server.HandleLine("l ? u ? l STRENGTH U NB 1 L SQL 0.5"),
              "ATT\n\nRPRT -11\nRPRT -11\nRPRT -11\n");
    // The fake would have stored the blanker had "U NB 1" reached it, so this shows that the
    // server refused it first.
    EXPECT_FALSE(rig.functions[0]);
}

// A receiver with one VFO: VFO B is not there, and the capability block says so.
TEST(RigServer, AReceiverWithOneVfoRefusesVfoB) {
    // The inherited VFO B setters still work, and 7075000 is within reach of the dial, so the fake
    // itself would have accepted it.
    struct OneVfo : FakeRig {
        bool OffersVfoB() const override { return false; }
    } rig;
    RigServer server(rig);
    // The "v" right after the refused "V VFOB" proves that the selection did not move.
    EXPECT_EQ(server.HandleLine("V VFOB v F VFOB 7075000 f Sub \\get_vfo_info VFOB"),
              "RPRT -11\nVFOA\nRPRT -11\nRPRT -11\nRPRT -11\n");
    const std::string state = server.HandleLine("\\dump_state");
    // The VFO mask is 0x3 with two VFOs and 0x1 with one.
    EXPECT_NE(state.find(" -1 -1 0x1 0xff\n"), std::string::npos) << state;
    EXPECT_NE(state.find("has_set_vfo=0\n"), std::string::npos) << state;
    // The readable dump has to agree with the state block about the missing VFO.
    const std::string caps = server.HandleLine("\\dump_caps");
    EXPECT_NE(caps.find("VFOs:\tVFOA\n"), std::string::npos) << caps;
    EXPECT_NE(caps.find("Can set VFO:\tN\n"), std::string::npos) << caps;
    // Tuning VFO B or giving it a mode would have set this flag.
    EXPECT_FALSE(rig.vfoBOn);
}

TEST(RigServer, DriverFailureIsAnIoError) {
    FakeRig rig;
    RigServer server(rig);
    // The failure is used up by the first command, so the second, for the same frequency,
    // succeeds. That shows that an I/O error neither ends the line nor sticks to the server.
    rig.failNext = true;
    EXPECT_EQ(server.HandleLine("F 7075000 +F 7075000"), "RPRT -6\nset_freq: 7075000\nRPRT 0\n");
    // One pass only: the failed attempt recorded nothing and left the dial at 7074, so the retry
    // still counts as a change.
    EXPECT_EQ(rig.passes, std::vector<std::string>{"dial 7075"});
}

TEST(RigServer, ExtendedDumpStateKeepsTheBlock) {
    FakeRig rig;
    RigServer server(rig);
    // Extended style puts a header before the block and a status after it, and the block between
    // them must stay as it is in plain style.
    EXPECT_EQ(server.HandleLine("+\\dump_state"),
              "dump_state:\n" + testing::kDumpState + "RPRT 0\n");
}

TEST(RigServer, DumpCapsArrivesInEveryStyle) {
    FakeRig rig;
    RigServer server(rig);
    const std::string plain = server.HandleLine("\\dump_caps");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(plain.rfind("Caps dump for model: 2\n", 0), 0u) << plain;
    EXPECT_EQ(plain.find("RPRT"), std::string::npos);
    const std::string extended = server.HandleLine("+\\dump_caps");
    // Built from the plain answer, so the two styles can't drift apart without the whole dump
    // being spelled out here.
    EXPECT_EQ(extended, "dump_caps:\n" + plain + "RPRT 0\n");
}

// The mode goes through the backend, so a receiver with a demodulator can take it over.
TEST(RigServer, ModeGoesThroughTheBackend) {
    struct DemodulatingRig : FakeRig {
        RigStatus SetMode(const RigMode& mode) override {
            // FM is among the modes the fake offers, so the server has no ground of its own to
            // refuse it, and the -11 in the reply must be the backend's status passed on.
            return mode.name == "FM" ? kRigNotAvailable : FakeRig::SetMode(mode);
        }
    } rig;
    RigServer server(rig);
    EXPECT_EQ(server.HandleLine("M FM 0 M LSB 2700 m"), "RPRT -11\nRPRT 0\nLSB\n2700\n");
    // Read from the rig rather than through the server, which shows that the mode arrived there.
    EXPECT_EQ(rig.Mode().name, "LSB");
}

// The style prefix belongs to the command it precedes: the semicolon covers F, and the plus sign
// starts a new style for the next command.
TEST(ParseLine, KeepsWhatClientsEcho) {
    const auto requests = ParseLine(";F   VFOA  7074000.000000 +\\get_level ATT");
    // Has to stop the test on a mismatch, as the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command->id, CommandId::SetFreq);
    EXPECT_EQ(requests[0].style, ReplyStyle::OneLine);
    EXPECT_EQ(requests[0].separator, ';');
    EXPECT_EQ(requests[0].vfo, "VFOA");
    // Arguments stay as the text that was sent, decimals included, because an extended reply
    // repeats them. The VFO name is kept apart, so the frequency is the first argument with or
    // without one.
    EXPECT_EQ(requests[0].args, std::vector<std::string>{"7074000.000000"});
    EXPECT_EQ(requests[1].command->id, CommandId::GetLevel);
    EXPECT_EQ(requests[1].style, ReplyStyle::Extended);
    EXPECT_EQ(requests[1].args, std::vector<std::string>{"ATT"});
}

}  // namespace
}  // namespace quendal::rigctl
