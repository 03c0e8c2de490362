#pragma once

// A private PulseAudio server for tests and measurements: its own runtime folder and home in a
// fresh temporary folder, null sinks at chosen rates, PULSE_SERVER pointing at it for this process
// and its children. Works as root and without any sound card.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "WaitUntil.hpp"

extern char** environ;

namespace quendal::testing {

// Runs a program with arguments, waits for it; its output, if wanted, comes back in `output`.
inline int RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    std::string command;
    for (const auto& argument : arguments) {
        command += "'";
        for (char c : argument) {
            if (c == '\'') {
                command += "'\\''";
            } else {
                command += c;
            }
        }
        command += "' ";
    }
    command += output ? "2>&1" : ">/dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output) {
            output->append(buffer, n);
        }
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool ProgramInstalled(const std::string& name) {
    return RunProgram({"sh", "-c", "command -v " + name}) == 0;
}

class PulseAudioServer {
public:
    struct Sink {
        std::string name;
        int rate;
        std::string format = "float32le";
    };

    PulseAudioServer() = default;
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;
    ~PulseAudioServer() { Stop(); }

    static bool Installed() { return ProgramInstalled("pulseaudio") && ProgramInstalled("pactl"); }

    // Starts the server with the given null sinks; false and a reason when it does not come up.
    bool Start(const std::vector<Sink>& sinks, std::string& error) {
        char folderTemplate[] = "/tmp/quendal-pulse-XXXXXX";
        if (!mkdtemp(folderTemplate)) {
            error = "cannot create a temporary folder";
            return false;
        }
        folder = folderTemplate;
        std::filesystem::create_directories(folder + "/pulse");
        socket = folder + "/pulse/native";

        std::vector<std::string> arguments = {
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
            "--use-pid-file=no", "--system=false", "--disable-shm=yes",
            "--log-target=file:" + folder + "/pulseaudio.log",
            // No sound card here (and none wanted): only the unix socket and the null sinks.
            "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
        for (const auto& sink : sinks) {
            arguments.push_back("-L");
            arguments.push_back(NullSinkArguments(sink));
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        // The child gets its own home and runtime folder so it never meets another server.
        std::vector<std::string> environment = {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder,
                                                "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        if (posix_spawnp(&pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid = 0;
            error = "cannot start pulseaudio";
            return false;
        }

        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        // Clients must not autospawn a server of their own or read the user's configuration.
        setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
        setenv("PULSE_RUNTIME_PATH", (folder + "/pulse").c_str(), 1);
        bool exited = false;
        const bool answered = WaitUntil([&] {
            int status = 0;
            exited = waitpid(pid, &status, WNOHANG) == pid;
            return exited || RunProgram({"pactl", "info"}) == 0;
        });
        if (exited) {
            pid = 0;
            error = "pulseaudio exited at start; its log: " + Log();
            return false;
        }
        if (answered) {
            return true;
        }
        error = "pulseaudio did not answer within " + std::to_string(kPatientWait.count()) + " s";
        Stop();
        return false;
    }

    // Loads another null sink; returns the module index (for UnloadModule), or -1.
    int LoadSink(const Sink& sink) {
        std::string output;
        if (RunProgram({"pactl", "load-module", "module-null-sink", "sink_name=" + sink.name,
                        "rate=" + std::to_string(sink.rate), "channels=2", "format=" + sink.format},
                       &output) != 0) {
            return -1;
        }
        return std::atoi(output.c_str());
    }

    // The index of the module that made the null sink with this name, or -1.
    int SinkModule(const std::string& sinkName) {
        std::string output;
        if (RunProgram({"pactl", "list", "short", "modules"}, &output) != 0) {
            return -1;
        }
        // Lines: "<index>\tmodule-null-sink\tsink_name=<name> rate=...".
        const auto found = output.find("\tsink_name=" + sinkName + " ");
        if (found == std::string::npos) {
            return -1;
        }
        const auto lineStart = output.rfind('\n', found);
        return std::atoi(output.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
    }

    bool UnloadModule(int module) {
        return RunProgram({"pactl", "unload-module", std::to_string(module)}) == 0;
    }

    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; },
                                         std::chrono::seconds(10));
            if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            pid = 0;
        }
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            folder.clear();
        }
    }

    std::string Log() const {
        std::string output;
        RunProgram({"cat", folder + "/pulseaudio.log"}, &output);
        return output;
    }

    const std::string& Folder() const { return folder; }

private:
    static std::string NullSinkArguments(const Sink& sink) {
        return "module-null-sink sink_name=" + sink.name + " rate=" + std::to_string(sink.rate) +
               " channels=2 format=" + sink.format;
    }

    std::string folder;
    std::string socket;
    pid_t pid = 0;
};

}  // namespace quendal::testing
