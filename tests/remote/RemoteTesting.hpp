#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.hpp"
#include "device/Driver.hpp"
#include "device/sim/SimDriver.hpp"
#include "panel/PanelController.hpp"
#include "panel/PanelModel.hpp"
#include "receiver/Receiver.hpp"
#include "remote/RigTcpServer.hpp"
#include "tuning/DeviceWorker.hpp"
#include "tuning/TuningControl.hpp"

namespace quendal::remote_testing {

inline QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "test_remote";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quendal-remote-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
};

using quendal::testing::kPatientMilliseconds;

// A plain blocking TCP client, as the programs beside the panel are: no Qt, its own thread.
class Client {
public:
    // `source`: the loopback address it comes from, as another machine would: all of
    // 127.0.0.0/8 reaches the server on 127.0.0.1.
    explicit Client(quint16 port, int receiveBuffer = 0, const char* source = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        timeval timeout{kPatientMilliseconds / 1000, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (source != nullptr) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return connected_; }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Without blocking: how much of `bytes` the socket took (-1 once the connection is gone).
    ssize_t SendSome(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Sends no more, as `nc -N` does at the end of its input; replies may still come.
    void ShutdownSending() { ::shutdown(fd_, SHUT_WR); }

    // One recv() of at most `limit` bytes, as some clients read a reply; empty at the end.
    std::string ReceiveOnce(std::size_t limit) {
        std::string buffer(limit, '\0');
        const ssize_t n = ::recv(fd_, buffer.data(), limit, 0);
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }
    // Exactly `count` bytes, or fewer if the connection ends or nothing comes for 60 s.
    std::string Receive(std::size_t count) {
        std::string received;
        while (received.size() < count) {
            const std::string part = ReceiveOnce(count - received.size());
            if (part.empty()) {
                break;
            }
            received += part;
        }
        return received;
    }
    // Up to and including the next newline.
    std::string ReceiveLine() {
        std::string line;
        while (line.empty() || line.back() != '\n') {
            const std::string part = ReceiveOnce(1);
            if (part.empty()) {
                break;
            }
            line += part;
        }
        return line;
    }
    struct Rest {
        std::string bytes;
        bool closed = false;  // the server closed the connection; false: reset or no end in 60 s
    };
    // Everything until the server closes the connection.
    Rest ReceiveToEnd() {
        Rest rest;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                rest.closed = n == 0;
                return rest;
            }
            rest.bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // True if something (or the end) arrives within `milliseconds`.
    bool Readable(int milliseconds) {
        pollfd watch{fd_, POLLIN, 0};
        return ::poll(&watch, 1, milliseconds) > 0;
    }
    // True once the socket takes more (or the connection has ended), within 60 s.
    bool Writable() {
        pollfd watch{fd_, POLLOUT, 0};
        return ::poll(&watch, 1, kPatientMilliseconds) > 0;
    }
    // True once the server has closed this connection (end or reset), within 60 s.
    bool ClosedByServer() {
        if (!Readable(kPatientMilliseconds)) {
            return false;
        }
        char byte;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Runs client bodies on their own threads while this thread serves the event loop, as the
// panel's thread does; false if they have not finished within `seconds`.
inline bool RunClients(const std::vector<std::function<void()>>& bodies, int seconds = 120) {
    Application();
    std::atomic<int> running{static_cast<int>(bodies.size())};
    std::vector<std::thread> threads;
    for (const auto& body : bodies) {
        threads.emplace_back([&running, body] {
            body();
            --running;
        });
    }
    QElapsedTimer clock;
    clock.start();
    while (running > 0 && clock.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const bool finished = running == 0;
    // A client stuck in a read gives up after its own timeout; keep serving until then.
    while (running > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return finished;
}

// Serves events until `done` holds or `seconds` pass.
inline bool ServeUntil(const std::function<bool()>& done, int seconds = 60) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// The simulated board behind a driver that can be made to fail, keeping what the board
// decoded after each programming pass. Once held, each write waits at the adapter until the
// driver is let go: a pass as slow as a test wants it, without a clock. With the passes on
// the device link's worker, `passes` is read once the worker has sent them all.
class BoardDriver : public device::Driver {
public:
    struct Decoded {
        double kilohertz;
        std::int32_t input;
        std::int32_t attenuator;
    };

    device::DriverStatus Open(std::int32_t index, device::DriverHandle* handle) override {
        return failing ? kDeviceNotFound : sim.Open(index, handle);
    }
    device::DriverStatus SetBitMode(device::DriverHandle handle, std::uint8_t mask,
                                    std::uint8_t mode) override {
        return sim.SetBitMode(handle, mask, mode);
    }
    device::DriverStatus SetBaudRate(device::DriverHandle handle, std::uint32_t rate) override {
        return sim.SetBaudRate(handle, rate);
    }
    device::DriverStatus Write(device::DriverHandle handle, const std::uint8_t* data,
                               std::uint32_t count, std::uint32_t* written) override {
        {
            std::unique_lock lock(gate_);
            ++arrived_;
            gateChanged_.notify_all();
            gateChanged_.wait(lock, [this] { return !held_; });
        }
        const device::DriverStatus status = sim.Write(handle, data, count, written);
        if (status == 0 && sim.Board().Faults().empty()) {
            const auto frequency = sim.Board().Frequency();
            passes.push_back({frequency ? frequency->Kilohertz() : 0.0,
                              sim.Board().InputIndex().value_or(-1),
                              sim.Board().AttenuatorIndex().value_or(-1)});
        }
        return status;
    }
    device::DriverStatus Close(device::DriverHandle handle) override { return sim.Close(handle); }

    // From now on writes wait; counts them afresh.
    void Hold() {
        const std::lock_guard lock(gate_);
        held_ = true;
        arrived_ = 0;
    }
    void LetGo() {
        {
            const std::lock_guard lock(gate_);
            held_ = false;
        }
        gateChanged_.notify_all();
    }
    // Writes that reached the adapter since Hold(); waits until `count` have, within 60 s.
    int Arrived(int count = 0) {
        std::unique_lock lock(gate_);
        gateChanged_.wait_for(lock, testing::kPatientWait, [&] { return arrived_ >= count; });
        return arrived_;
    }

    static constexpr device::DriverStatus kDeviceNotFound = 2;
    device::sim::SimDriver sim;
    std::atomic<bool> failing{false};
    std::vector<Decoded> passes;

private:
    std::mutex gate_;
    std::condition_variable gateChanged_;
    bool held_ = false;
    int arrived_ = 0;
};

// An error box that lets a test act while it is open, as the modal box's own event loop does.
class ScriptedErrorBox : public device::ErrorBox {
public:
    void Show(const std::string& message) override {
        messages.push_back(message);
        if (whileOpen) {
            whileOpen();
        }
    }
    std::vector<std::string> messages;
    std::function<void()> whileOpen;
};

// The panel on a simulated board, without a window, serving on an ephemeral loopback port.
// It starts from the designed values (no init.txt) and is then tuned to 7074 kHz. Its passes
// run inside the handlers, or, given `onWorker`, on the device link's worker as the programs
// run them.
struct ServedRig {
    explicit ServedRig(remote::ClientLimits clientLimits = {}, bool onWorker = false)
        : limits(clientLimits) {
        form.SetIdleScheduler(Post);
        if (onWorker) {
            worker = std::make_unique<tuning::DeviceWorker>(link, Post);
            form.RunPassesOn(*worker);
        }
        form.Create();
        controller.TuneDial(7074, ui::Origin::Operator);
        form.FlushPasses();
        start = driver.passes.back();
        driver.passes.clear();
        server.SetFailureListener(
            [this](const QString& message) { failures.push_back(message.toStdString()); });
        QString error;
        if (!server.Listen({QHostAddress(QHostAddress::LocalHost), 0}, &error)) {
            throw std::runtime_error(error.toStdString());
        }
    }

    // The worker sends what still waits before it ends.
    ~ServedRig() { driver.LetGo(); }

    static void Post(std::function<void()> work) {
        QMetaObject::invokeMethod(&Application(), std::move(work), Qt::QueuedConnection);
    }
    quint16 Port() const { return server.Address().port; }

    // The passes since the start, described by what each changed: "dial KHZ", "input N",
    // "att DB", as the board decoded them.
    std::vector<std::string> PassChanges() const {
        std::vector<std::string> changes;
        BoardDriver::Decoded previous{start.kilohertz, start.input, start.attenuator};
        for (const auto& pass : driver.passes) {
            if (std::fabs(pass.kilohertz - previous.kilohertz) > 1e-9) {
                changes.push_back("dial " + std::to_string(std::llround(pass.kilohertz) +
                                                           controller.OffsetKHz()));
            }
            if (pass.input != previous.input) {
                changes.push_back("input " + std::to_string(pass.input + 1));
            }
            if (pass.attenuator != previous.attenuator) {
                changes.push_back("att " + std::to_string(pass.attenuator * 10));
            }
            previous = pass;
        }
        return changes;
    }

    bool applicationMade = (Application(), true);
    TempFolder folder;
    BoardDriver driver;
    ScriptedErrorBox box;
    struct NoDialog : ui::OpenFileDialog {
        void SetFileName(const std::string&) override {}
        std::string FileName() const override { return {}; }
        bool Execute() override { return false; }
    } dialog;
    tuning::ReceiverLink link{driver, box};
    ui::PanelModel form{link.tuning, link.errors, dialog, nullptr,
                        (folder.path / "init.txt").string()};
    ui::PanelController controller{form, link.errors};
    receiver::SettingsStore settings{
        QString::fromStdString((folder.path / "quendal-sdr.conf").string())};
    receiver::Receiver receiver{controller, settings};
    remote::ClientLimits limits;
    remote::RigTcpServer server{receiver, "Quendal SDR", limits};
    BoardDriver::Decoded start{};
    std::vector<std::string> failures;
    std::unique_ptr<tuning::DeviceWorker> worker;
};

}  // namespace quendal::remote_testing
