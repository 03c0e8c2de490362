// The rig-control server over real TCP on the loopback interface, with the panel on the
// simulated board in a thread of its own, as in the program: command-to-reply latency
// (median and 99th percentile) for a read and for a set that makes a programming pass, and
// the commands per second that 8 clients get through together.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/sim/SimDriver.hpp"
#include "panel/PanelController.hpp"
#include "panel/PanelModel.hpp"
#include "receiver/Receiver.hpp"
#include "remote/RigTcpServer.hpp"
#include "tuning/TuningControl.hpp"

namespace {

// Written once in main(), before any benchmark runs and so before any client thread starts, which
// lets those threads read it without a lock.
quint16 serverPort = 0;
// Points at a local of RunPanel(), so it is valid only while that function is running.
std::atomic<QEventLoop*> panelLoop{nullptr};

class NullErrorBox : public quendal::device::ErrorBox {
public:
    void Show(const std::string&) override {}
};

// Answers at once, with no file name and false, so nothing on the panel's thread waits for a user.
class NoDialog : public quendal::ui::OpenFileDialog {
public:
    void SetFileName(const std::string&) override {}
    std::string FileName() const override { return {}; }
    bool Execute() override { return false; }
};

// The panel's thread: the model on the simulated board, the server, the event loop.
void RunPanel(std::promise<quint16>& port) {
    quendal::device::sim::SimDriver driver;
    NullErrorBox box;
    NoDialog dialog;
    quendal::tuning::ReceiverLink link(driver, box);
    // No init.txt is read from or written to the working folder: a name nothing has.
    quendal::ui::PanelModel form(link.tuning, link.errors, dialog, nullptr,
                                 "/nonexistent/init.txt");
    quendal::ui::PanelController controller(form, link.errors);
    QObject context;
    // Work goes through the event queue of the thread that owns context, so it runs later from
    // loop.exec() and not inside the call that scheduled it.
    form.SetIdleScheduler([&context](quendal::ui::PanelModel::Work work) {
        QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
    });
    form.Create();
    quendal::receiver::SettingsStore store(
        QDir(QDir::tempPath()).filePath(QStringLiteral("quendal-bench-rigctl.conf")));
    store.KeepUnchanged();
    quendal::receiver::Receiver receiver(controller, store);
    quendal::remote::RigTcpServer server(receiver, "bench");
    // Port 0 lets the system pick a free port, so the real number can be read from Address() only
    // after Listen().
    server.Listen({QHostAddress(QHostAddress::LocalHost), 0}, nullptr);
    QEventLoop loop;
    // Stored before the port is handed over: main() waits for the port, so by the time it loads
    // this pointer to stop the loop it is set.
    panelLoop = &loop;
    port.set_value(server.Address().port);
    loop.exec();
}

class Connection {
public:
    Connection() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Nagle's algorithm can hold back a small segment while earlier data is unacknowledged;
        // TCP_NODELAY keeps that wait out of the latencies.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(serverPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~Connection() { ::close(fd_); }

    // One command, its whole one-line reply; false on a wrong reply or a broken connection.
    bool RoundTrip(const std::string& command, const std::string& expectedStart) {
        // A partial send counts as a failure and is not continued. MSG_NOSIGNAL turns a closed
        // peer into an error return instead of a SIGPIPE that would end the process.
        if (::send(fd_, command.data(), command.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(command.size())) {
            return false;
        }
        std::string reply;
        char buffer[256];
        // TCP keeps no message boundaries, so a reply may arrive in pieces; reading goes on until
        // the text ends in a newline. A closed connection (0) or an error (negative) ends it.
        while (reply.empty() || reply.back() != '\n') {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        // Only the start is compared, so an empty expectedStart accepts any complete line.
        return reply.compare(0, expectedStart.size(), expectedStart) == 0;
    }

private:
    int fd_ = -1;
};

// Sorts the caller's samples in place and picks by index: 200 samples give index 100 for the
// median and 198 for the 99th percentile, and a single sample serves as both.
void ReportLatency(benchmark::State& state, std::vector<double>& microseconds) {
    if (microseconds.empty()) {
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

void BM_ReadDial(benchmark::State& state) {
    // Connected before the loop, so the connection's set-up is not timed.
    Connection connection;
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!connection.RoundTrip("f\n", "")) {
            state.SkipWithError("no reply");
            break;
        }
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    ReportLatency(state, microseconds);
}
// The work is done on the panel's thread while this one sleeps in recv(), so wall-clock time is
// what has to be measured, not this thread's CPU time.
BENCHMARK(BM_ReadDial)->UseRealTime();

// Every set moves the dial, so every one makes a programming pass on the simulated board.
void BM_SetDial(benchmark::State& state) {
    Connection connection;
    std::vector<double> microseconds;
    bool up = false;
    for (auto _ : state) {
        up = !up;
        const auto start = std::chrono::steady_clock::now();
        if (!connection.RoundTrip(up ? "F 7075000\n" : "F 7074000\n", "RPRT 0\n")) {
            state.SkipWithError("set refused");
            break;
        }
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    ReportLatency(state, microseconds);
}
BENCHMARK(BM_SetDial)->UseRealTime();

// 8 clients at once, each 500 commands, one in three a set that makes a pass.
void BM_EightClients(benchmark::State& state) {
    constexpr int kClients = 8;
    constexpr int kCommands = 500;
    std::int64_t commands = 0;
    for (auto _ : state) {
        std::vector<std::thread> clients;
        std::atomic<bool> failed{false};
        for (int c = 0; c < kClients; ++c) {
            // c is copied because the loop goes on changing it; failed is shared by reference and
            // outlives the threads, which are joined before it goes out of scope.
            clients.emplace_back([c, &failed] {
                Connection connection;
                for (int i = 0; i < kCommands && !failed; ++i) {
                    // Client 2 at i = 9 sends "F 7202000": 7000 + 200 + 9 % 7. Each client keeps
                    // to its own hundred, and its successive sets differ because i moves by 3
                    // between them, modulo 7.
                    const bool ok =
                        i % 3 == 0 ? connection.RoundTrip(
                                         "F " + std::to_string(7000 + c * 100 + i % 7) + "000\n",
                                         "RPRT 0\n")
                                   : connection.RoundTrip("f\n", "");
                    if (!ok) {
                        failed = true;
                    }
                }
            });
        }
        for (auto& client : clients) {
            client.join();
        }
        if (failed) {
            state.SkipWithError("a command failed");
            break;
        }
        commands += kClients * kCommands;
    }
    // kIsRate divides the total by the elapsed time, which is wall-clock time under UseRealTime().
    state.counters["commands_per_second"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EightClients)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    std::promise<quint16> port;
    std::future<quint16> portKnown = port.get_future();
    std::unique_ptr<QThread> panelThread(QThread::create([&port] { RunPanel(port); }));
    panelThread->start();
    // Blocks until the server is listening, so no benchmark can connect too early.
    serverPort = portKnown.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Queued, so quit() runs on the panel's own thread; RunPanel() then returns and destroys its
    // objects there, and wait() holds main() until that is done.
    QMetaObject::invokeMethod(panelLoop.load(), &QEventLoop::quit, Qt::QueuedConnection);
    panelThread->wait();
    return 0;
}
