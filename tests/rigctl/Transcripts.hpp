#pragma once

#include <string>
#include <vector>

namespace quendal::testing {

// What the common kinds of client send, and what this server answers, starting from the
// dial at 7074 kHz, input 1, 0 dB, AM, with a second VFO (VFO B) in the band. Shared by the
// protocol tests and the socket tests (the real receiver): the capability block is the receiver's
// table of modes and filters.
struct Exchange {
    std::string sent;  // one line, with its ending
    std::string reply;
};

struct Transcript {
    const char* name;
    std::vector<Exchange> exchanges;
    std::vector<std::string> passes;  // "dial KHZ", "input N", "att DB": what each pass changed
    bool closesConnection = false;
};

inline const std::string kDumpState =
    "1\n2\n0\n"
    "20000.000000 30000000.000000 0xc2f -1 -1 0x3 0xff\n0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0\n"
    "0xc2f 1\n0 0\n"
    // each mode's usual filter first, then the others
    "0x1 6000\n0xc0c 2700\n0x2 500\n0x20 12000\n"
    "0xc0d 3000\n0x1 4000\n0x1 5000\n0x21 8000\n0x21 10000\n"
    "0xc0c 1800\n0xc0c 2100\n0xc0c 2400\n0xc0c 3600\n"
    "0x2 100\n0x2 200\n0x2 300\n0x2 800\n0x2 1000\n0x20 15000\n0 0\n"
    "0\n0\n0\n0\n"
    "0\n10 20 0\n"
    // functions NB, ANF, NR; levels ATT, SQL, NR, AGC, then RAWSTR and STRENGTH to read only
    "0x302\n0x302\n0x44020122\n0x20122\n0x0\n0x0\n"
    "vfo_ops=0x0\nptt_type=0x0\ntargetable_vfo=0x0\nhas_set_vfo=1\nhas_get_vfo=1\n"
    "has_set_freq=1\nhas_get_freq=1\ntimeout=0\nrig_model=2\ndone\n";

inline const std::vector<Transcript>& ClientTranscripts() {
    static const std::vector<Transcript> transcripts = {
        {"library_handshake_and_polls",
         {{"\\chk_vfo\n", "0\n"},
          {"\\dump_state\n", kDumpState},
          {"\\get_powerstat\n", "1\n"},
          {"v\n", "VFOA\n"},
          {"f\n", "7074000\n"},
          {"m\n", "AM\n6000\n"},
          {"s\n", "0\nVFOA\n"},
          {"t\n", "0\n"}},
         {}},
        {"digital_mode_resolution_probe",
         {{"v\n", "VFOA\n"},
          {"m\n", "AM\n6000\n"},
          {"f\n", "7074000\n"},
          {"F 7074055\n", "RPRT 0\n"},
          {"f\n", "7074055\n"},
          {"F 7074000\n", "RPRT 0\n"},
          {"\\get_lock_mode\n", "0\nRPRT 0\n"},
          {"f\n", "7074000\n"}},
         {}},
        {"digital_mode_probe_moves_dial",
         {{"F 14074000\n", "RPRT 0\n"},
          {"F 14074055\n", "RPRT 0\n"},
          {"f\n", "14074055\n"},
          {"F 14074600\n", "RPRT 0\n"},
          {"f\n", "14074600\n"},
          {"F 14074000\n", "RPRT 0\n"},
          {"f\n", "14074000\n"}},
         {"dial 14074", "dial 14075", "dial 14074"}},
        {"satellite_tracker",
         {{"F   10000000\n", "RPRT 0\n"},
          {"f\n", "10000000\n"},
          {"S 1 VFOB\n", "RPRT -11\n"},
          {"T 1\n", "RPRT 0\n"},
          {"t\n", "1\n"},
          {"AOS\n", "RPRT 0\n"},
          {"F   10001000\n", "RPRT 0\n"},
          {"LOS\n", "RPRT 0\n"},
          {"q\n", ""}},
         {"dial 10000", "dial 10001"},
         true},
        {"sdr_program_real_values",
         {{"F 7100000.000000\n", "RPRT 0\n"},
          {"F 3573600.000000\n", "RPRT 0\n"},
          {"f\n", "3573600\n"}},
         {"dial 7100", "dial 3574"}},
        {"logger_extended",
         {{"+\\chk_vfo\n", "CHKVFO: 0\nRPRT 0\n"},
          {"+f +m +v\n",
           "get_freq:\nFrequency: 7074000\nRPRT 0\n"
           "get_mode:\nMode: AM\nPassband: 6000\nRPRT 0\n"
           "get_vfo:\nVFO: VFOA\nRPRT 0\n"},
          {"+F 7075000\n", "set_freq: 7075000\nRPRT 0\n"},
          {"+f +m +v\n",
           "get_freq:\nFrequency: 7075000\nRPRT 0\n"
           "get_mode:\nMode: AM\nPassband: 6000\nRPRT 0\n"
           "get_vfo:\nVFO: VFOA\nRPRT 0\n"}},
         {"dial 7075"}},
        {"mail_client_crlf",
         {{"\\chk_vfo\r\n", "0\n"},
          {"\\get_freq\r\n", "7074000\n"},
          {"\\set_freq 3585000\r\n", "RPRT 0\n"},
          {"t\r\n", "0\n"}},
         {"dial 3585"}},
        // VFO B selected and named: its own frequency in the band and its own
        // mode, VFO A left where it was; outside the band refused; a plain
        // \chk_vfo still 0.
        {"two_vfos",
         {{"V VFOB\n", "RPRT 0\n"},
          {"v\n", "VFOB\n"},
          {"f\n", "7074000\n"},
          {"F 7070000\n", "RPRT 0\n"},
          {"M USB 0\n", "RPRT 0\n"},
          {"f m\n", "7070000\nUSB\n2700\n"},
          {"V VFOA\n", "RPRT 0\n"},
          {"f m v\n", "7074000\nAM\n6000\nVFOA\n"},
          {"F VFOB 7200000\n", "RPRT -1\n"},
          {"F VFOB 7071500\n", "RPRT 0\n"},
          {"+f VFOB\n", "get_freq: VFOB\nFrequency: 7071500\nRPRT 0\n"},
          {"M VFOB CW 0\n", "RPRT 0\n"},
          {"m VFOB\n", "CW\n500\n"},
          {"\\get_vfo_info VFOB\n", "7071500\nCW\n500\n0\n0\n"},
          {"f Sub\n", "7071500\n"},
          {"F VFOC 7070000\n", "RPRT -11\n"},
          {"\\chk_vfo\n", "0\n"},
          {"f\n", "7074000\n"}},
         {}},
        {"input_and_attenuator",
         {{"Y 8\n", "RPRT 0\n"},
          {"y\n", "8\n"},
          {"L ATT 20\n", "RPRT 0\n"},
          {"l ATT\n", "20\n"},
          {"+\\set_ant 3\n", "set_ant: 3\nRPRT 0\n"},
          {"+l ATT\n", "get_level: ATT\nLevel Value: 20\nRPRT 0\n"},
          {"L ATT 10.000000\n", "RPRT 0\n"}},
         {"input 8", "att 20", "input 3", "att 10"}},
    };
    return transcripts;
}

}  // namespace quendal::testing
