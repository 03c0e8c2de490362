// SPDX-License-Identifier: GPL-3.0-or-later
// Qt WebSockets against Boost.Beast for the web receiver's traffic: each library
// serves N listeners over loopback on one thread (or on two, each thread its own
// port and its own listeners) what a web listener gets: binary audio frames,
// binary waterfall rows, a small JSON text frame, and reads the page's keep-alive.
// The clients are the same for both: plain sockets on their own threads that speak
// the handshake, read every frame and check its sequence. Printed per library and
// N: the server threads' share of one core, per listener, the frames sent and
// received, the bytes, and the time from the send call to the frame's receipt.
//   quendal_websocket_libraries [--listeners 100,500] [--seconds S] [--repeat R]
//       [--servers qt:1,qt:2,beast:1] [--audio-rate HZ] [--audio-bytes B] [--client-threads T]
//       [--server-cores LIST] [--client-cores LIST]
// Server thread i runs on the i-th core of --server-cores alone; the clients share
// --client-cores.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds on the steady clock, whose epoch is arbitrary. The value means something only when
// compared with another one from this machine, which holds here because the servers and the
// clients are threads of one process.
std::uint64_t NowNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

// Reads a CPU-time clock such as the one pthread_getcpuclockid gives, so the result is the time
// that thread spent running and not wall time. Two readings have to be subtracted to get the cost
// of an interval.
double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A thread's CPU seconds in the kernel so far (its sends, and on loopback the
// receiving side's TCP work too), in clock ticks from /proc.
double KernelSeconds(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the name in parentheses: stime is the 13th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    // Reads word by word and keeps the last one, so after thirteen rounds field holds stime: the
    // state letter is word 1, utime word 12, stime word 13. Counting starts behind the last ')'
    // because a thread name may itself contain spaces or parentheses.
    std::string field;
    for (int i = 0; i < 13 && fields >> field; ++i) {
    }
    return std::strtod(field.c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What one listener gets, as the web receiver sends it: an audio frame per block of
// the channel's audio, a waterfall row every 80 ms, the meter's JSON every 200 ms.
struct Traffic {
    // Rates are in frames per second and sizes in bytes of payload. With these defaults a listener
    // is due 47 + 12.5 + 5 = 64.5 frames a second, so 100 listeners make 6450 sends a second.
    double audioRate = 47;
    std::size_t audioBytes = 320;
    double rowRate = 12.5;
    std::size_t rowBytes = 650;
    double jsonRate = 5;
    // The page's keep-alive, from each listener.
    double keepAliveSeconds = 30;
};

// Each binary frame begins with its kind, its sequence number and the time it was
// handed to the library.
constexpr std::uint8_t kAudioFrame = 1;
constexpr std::uint8_t kRowFrame = 2;
// One byte of kind, four of sequence and eight of time: 1 + 4 + 8 = 13. Stamp writes at offsets 0,
// 1 and 5, and the client's Seen reads the same offsets, so the three must change together.
constexpr std::size_t kStampBytes = 13;
// The real server's kernel send buffer for a listener.
constexpr int kSocketSendBuffer = 16 * 1024;
// Sent by a page as its keep-alive.
constexpr char kKeepAlive[] = "ping";

// The frame must hold at least kStampBytes. The numbers are copied in the machine's own byte
// order, which works because the reader runs in the same process. memcpy is needed since offsets 1
// and 5 are not aligned for their types.
void Stamp(char* frame, std::uint8_t kind, std::uint32_t sequence, std::uint64_t ns) {
    frame[0] = static_cast<char>(kind);
    std::memcpy(frame + 1, &sequence, sizeof sequence);
    std::memcpy(frame + 5, &ns, sizeof ns);
}

// A size below the stamp is raised to 13 bytes, so that Stamp stays within the frame even for a
// small --audio-bytes. The stamp's bytes are left zero here and the rest gets a fixed pattern, the
// same in every run.
std::string Filler(std::size_t bytes) {
    std::string frame(std::max(bytes, kStampBytes), '\0');
    for (std::size_t i = kStampBytes; i < frame.size(); ++i) {
        frame[i] = static_cast<char>((i * 37) & 0xff);
    }
    return frame;
}

// The meter's message, with the sequence and send time the clients check.
std::string MeterJson(std::uint32_t sequence, std::uint64_t ns, std::size_t listeners) {
    // The fixed text is 58 characters and the three numbers take at most 20 + 10 + 20 digits, so
    // 108 at most. The text is therefore never cut and length is its true size. It also stays
    // under 126, which lets a WebSocket frame carry it with the two-byte header.
    char text[160];
    const int length = std::snprintf(
        text, sizeof text, R"({"t":"meter","dbm":-73.4,"s":"S9","listeners":%zu,"n":%u,"ns":%llu})",
        listeners, sequence, static_cast<unsigned long long>(ns));
    return {text, static_cast<std::size_t>(length)};
}

// The k-th tick of a stream is due at start + k / rate: late ticks are caught up, so
// that every library sends the same number of frames in the same time.
struct Pacer {
    Clock::time_point start;
    double rate = 1;
    std::uint32_t ticks = 0;

    // The due time is computed from start and not from the previous tick, so rounding and late
    // timers do not add up. The first tick comes one period after start: at 12.5 per second, ticks
    // 0, 1 and 2 are due at 80, 160 and 240 ms.
    Clock::time_point Next() const {
        return start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>((ticks + 1) / rate));
    }
};

// An empty list leaves the thread where the scheduler puts it. With several cores the thread may
// move among those named.
void PinThisThread(const std::vector<int>& cores) {
    if (cores.empty()) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) {
        CPU_SET(core, &set);
    }
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// One thread of a library's server, with its own port and its own listeners.
class ServerShard {
public:
    virtual ~ServerShard() = default;
    virtual std::uint16_t Port() const = 0;
    virtual void StartSending(const Traffic& traffic, Clock::time_point start) = 0;
    // Returns once the thread has stopped its streams.
    virtual void StopSending() = 0;

    // The counters are written on the server's thread and read from the measuring thread while
    // traffic runs, hence the atomics. A reading is a snapshot, and two counters read one after
    // the other need not belong to the same instant.
    int Listeners() const { return listeners_.load(); }
    // The frames handed to the library and the keep-alives read, so far.
    std::uint64_t FramesSent() const { return framesSent_.load(); }
    std::uint64_t KeepAlives() const { return keepAlives_.load(); }
    // Can be called from another thread, since the clock id names the server's thread and not the
    // caller's. The id itself is a plain field: it is written once in OnThread, and both
    // constructors wait until that has happened before they return.
    double CpuSecondsSoFar() const { return CpuSeconds(cpuClock_); }
    double KernelSecondsSoFar() const { return KernelSeconds(threadId_.load()); }

protected:
    // Called on the server's thread when it starts.
    void OnThread(const std::vector<int>& cores) {
        PinThisThread(cores);
        pthread_getcpuclockid(pthread_self(), &cpuClock_);
        threadId_.store(gettid());
    }

    std::atomic<int> listeners_{0};
    std::atomic<std::uint64_t> framesSent_{0};
    std::atomic<std::uint64_t> keepAlives_{0};
    clockid_t cpuClock_{};
    std::atomic<pid_t> threadId_{0};
};

// Qt WebSockets as the web receiver uses it: a QTcpServer hands each connection to a
// QWebSocketServer; QTimers pace the streams.
class QtShard final : public ServerShard {
public:
    // The QObject is created here and then moved, and its children are created inside the posted
    // work, so they belong to the server's thread and their events and timers run there. The call
    // blocks until the work is done, so tcp_ is listening and Port() is valid once the constructor
    // returns.
    explicit QtShard(const std::vector<int>& cores) {
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
        OnServerThread([this, cores] {
            OnThread(cores);
            tcp_ = new QTcpServer(context_);
            handshakes_ = new QWebSocketServer(QStringLiteral("bench"),
                                               QWebSocketServer::NonSecureMode, context_);
            tcp_->setListenBacklogSize(1024);
            tcp_->listen(QHostAddress::LocalHost, 0);
            QObject::connect(tcp_, &QTcpServer::newConnection, context_, [this] {
                // One newConnection signal may stand for several waiting connections, so the loop
                // takes them until none is left. The send buffer is set before the handshake
                // starts, so the same limit holds for the socket's whole WebSocket life.
                while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
                    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                            kSocketSendBuffer);
                    handshakes_->handleConnection(socket);
                }
            });
            QObject::connect(handshakes_, &QWebSocketServer::newConnection, context_,
                             [this] { TakeWebSockets(); });
            // Single-shot, because Schedule works out a new wait after each tick. A repeating
            // timer would round the period to whole milliseconds, and 1000 / 47 = 21.28 ms would
            // then run at a different rate.
            for (QTimer*& timer : timers_) {
                timer = new QTimer(context_);
                timer->setSingleShot(true);
                timer->setTimerType(Qt::PreciseTimer);
            }
        });
    }

    ~QtShard() override {
        // Sockets and timers have to be destroyed on the thread they live on, so this runs there
        // before the event loop quits. The signals are cut first: otherwise deleting a socket
        // could emit disconnected and run the handler that searches sockets_ and calls
        // deleteLater. context_ itself goes last, after the thread has ended.
        OnServerThread([this] {
            for (QWebSocket* socket : sockets_) {
                socket->disconnect();
            }
            sockets_.clear();
            qDeleteAll(context_->children());
        });
        thread_.quit();
        thread_.wait();
        delete context_;
    }

    std::uint16_t Port() const override { return tcp_->serverPort(); }

    void StartSending(const Traffic& traffic, Clock::time_point start) override {
        OnServerThread([this, traffic, start] {
            audioFrame_ = QByteArray::fromStdString(Filler(traffic.audioBytes));
            rowFrame_ = QByteArray::fromStdString(Filler(traffic.rowBytes));
            const double rates[] = {traffic.audioRate, traffic.rowRate, traffic.jsonRate};
            // The index is the stream's identity throughout: 0 is audio, 1 the waterfall row, 2
            // the meter's JSON. The order of rates here and the branches in Tick have to agree.
            for (std::size_t stream = 0; stream < kStreams; ++stream) {
                pacers_[stream] = {start, rates[stream], 0};
                QObject::connect(timers_[stream], &QTimer::timeout, context_,
                                 [this, stream] { Tick(stream); });
                Schedule(stream);
            }
        });
    }

    void StopSending() override {
        // Ticks run on the same thread as this work, so none is halfway through when the timers
        // stop, and framesSent_ is final once the call returns. The timeout connections are
        // removed too, because StartSending makes new ones and a leftover would run Tick twice per
        // timeout.
        OnServerThread([this] {
            for (QTimer* timer : timers_) {
                timer->stop();
                QObject::disconnect(timer, nullptr, context_, nullptr);
            }
        });
    }

private:
    static constexpr std::size_t kStreams = 3;

    // Runs work on the server's thread and waits for it, so the fields it touches need no lock. It
    // must not be called from that thread: a blocking queued call to oneself never returns.
    void OnServerThread(std::function<void()> work) {
        QMetaObject::invokeMethod(context_, std::move(work), Qt::BlockingQueuedConnection);
    }

    void TakeWebSockets() {
        while (QWebSocket* socket = handshakes_->nextPendingConnection()) {
            // The new parent makes context_ the owner, so a socket still open at shutdown is
            // deleted with the other children. sockets_ holds plain pointers and owns nothing.
            socket->setParent(context_);
            sockets_.push_back(socket);
            QObject::connect(socket, &QWebSocket::textMessageReceived, context_,
                             [this](const QString&) { keepAlives_.fetch_add(1); });
            // The socket leaves the list before deleteLater, so no later tick sends to it.
            // Deletion is deferred because this handler runs inside a signal of that very socket.
            QObject::connect(socket, &QWebSocket::disconnected, context_, [this, socket] {
                const auto found = std::find(sockets_.begin(), sockets_.end(), socket);
                if (found != sockets_.end()) {
                    sockets_.erase(found);
                }
                listeners_.store(static_cast<int>(sockets_.size()));
                socket->deleteLater();
            });
            listeners_.store(static_cast<int>(sockets_.size()));
        }
    }

    void Schedule(std::size_t stream) {
        const auto wait = pacers_[stream].Next() - Clock::now();
        // Rounded up, because QTimer counts whole milliseconds: a wait of 20.3 ms becomes 21.
        // Rounded down, the timer would fire before the tick is due, Tick would send nothing, and
        // the last fraction of a millisecond would pass in zero-length timeouts. A tick already
        // overdue gives a negative wait, which becomes 0.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        timers_[stream]->start(static_cast<int>(std::max<std::int64_t>(milliseconds, 0)));
    }

    void Tick(std::size_t stream) {
        Pacer& pacer = pacers_[stream];
        // Sends one round for each tick that has come due. If the thread was held up for 50 ms at
        // 47 per second, two or three audio rounds go out at once, with consecutive sequence
        // numbers and their own stamps, so the wait shows in the sequence of sends and not as lost
        // frames.
        while (pacer.Next() <= Clock::now()) {
            const std::uint32_t sequence = pacer.ticks++;
            const std::uint64_t ns = NowNs();
            if (stream == 0) {
                for (QWebSocket* socket : sockets_) {
                    // A frame of its own for every listener, as each channel's audio is.
                    QByteArray frame = audioFrame_;
                    // The assignment above shares the bytes of audioFrame_. Asking for writable
                    // data makes QByteArray detach, so this line is where the listener's own copy
                    // is made.
                    Stamp(frame.data(), kAudioFrame, sequence, ns);
                    socket->sendBinaryMessage(frame);
                }
            } else if (stream == 1) {
                // One row for all who show the same stretch of the band.
                Stamp(rowFrame_.data(), kRowFrame, sequence, ns);
                for (QWebSocket* socket : sockets_) {
                    // Passes the same array to each socket, so a library that only keeps a
                    // reference shares the bytes. If an earlier row is still referenced at the
                    // next tick, data() detaches first and the older bytes stay as they were.
                    socket->sendBinaryMessage(rowFrame_);
                }
            } else {
                for (QWebSocket* socket : sockets_) {
                    socket->sendTextMessage(
                        QString::fromStdString(MeterJson(sequence, ns, sockets_.size())));
                }
            }
            // Counts one frame per listener for this tick: 100 listeners add 100. The clients'
            // count of frames received is compared with this total to tell whether a run was
            // complete.
            framesSent_.fetch_add(sockets_.size());
        }
        Schedule(stream);
    }

    QThread thread_;
    QObject* context_ = nullptr;
    QTcpServer* tcp_ = nullptr;
    QWebSocketServer* handshakes_ = nullptr;
    std::vector<QWebSocket*> sockets_;
    QTimer* timers_[kStreams] = {};
    Pacer pacers_[kStreams];
    QByteArray audioFrame_;
    QByteArray rowFrame_;
};

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class BeastShard;

// A listener's WebSocket: one read always pending (the keep-alives, the control
// frames), one write at a time from its queue.
class BeastSession : public std::enable_shared_from_this<BeastSession> {
public:
    // Must be created through make_shared, because Start, Read and WriteFront take
    // shared_from_this. The reference to the shard is kept for the session's life, so its handlers
    // may run only while the shard exists. The shard's destructor ensures this by joining the
    // loop's thread.
    BeastSession(tcp::socket socket, BeastShard& shard);
    void Start();
    void Send(std::shared_ptr<const std::string> bytes, bool text);
    // Closes the TCP socket without a WebSocket closing handshake. Pending operations then end
    // with an error, but their handlers run later from the event loop and not inside this call, so
    // the shard can close sessions while it walks its list.
    void Close() {
        beast::error_code ignored;
        ws_.next_layer().close(ignored);
    }

private:
    struct Outgoing {
        std::shared_ptr<const std::string> bytes;
        bool text;
    };
    void Read();
    void WriteFront();
    void Lost();

    beast::websocket::stream<tcp::socket> ws_;
    BeastShard& shard_;
    beast::flat_buffer in_;
    std::deque<Outgoing> queue_;
    // True from the accepted handshake until the first failed read or write. It guards Send, stops
    // the chain of writes and makes Lost take effect once, although a read and a write may both
    // fail for the same broken connection.
    bool open_ = false;
};

// Boost.Beast on its own Asio event loop: an acceptor, a steady_timer per stream.
class BeastShard final : public ServerShard {
public:
    // The loop gets one thread, so handlers never run at the same time and sessions and timers
    // need no strand or lock. The first accept is queued before the thread starts. The thread
    // starts in the body, when the members it uses are already built.
    explicit BeastShard(const std::vector<int>& cores)
        : io_(1),
          work_(asio::make_work_guard(io_)),
          acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        acceptor_.listen(1024);
        Accept();
        thread_ = std::thread([this, cores] {
            OnThread(cores);
            io_.run();
        });
        // An empty job, posted to wait for the loop. Once it has run, OnThread has set the CPU
        // clock and the thread id, so they can be read as soon as the constructor returns.
        OnServerThread([] {});
    }

    // Order matters: the sessions are closed and released on the loop's thread, then the loop is
    // stopped, then the thread is joined. Handlers that never ran are destroyed with io_, which is
    // declared first and so goes last. The sessions they still hold are released then.
    ~BeastShard() override {
        OnServerThread([this] {
            beast::error_code ignored;
            acceptor_.close(ignored);
            for (const auto& session : sessions_) {
                session->Close();
            }
            sessions_.clear();
        });
        io_.stop();
        thread_.join();
    }

    std::uint16_t Port() const override { return acceptor_.local_endpoint().port(); }

    void StartSending(const Traffic& traffic, Clock::time_point start) override {
        OnServerThread([this, traffic, start] {
            audioFrame_ = Filler(traffic.audioBytes);
            rowFrame_ = Filler(traffic.rowBytes);
            const double rates[] = {traffic.audioRate, traffic.rowRate, traffic.jsonRate};
            for (std::size_t stream = 0; stream < kStreams; ++stream) {
                pacers_[stream] = {start, rates[stream], 0};
                Schedule(stream);
            }
        });
    }

    void StopSending() override {
        OnServerThread([this] {
            for (auto& timer : timers_) {
                timer.cancel();
            }
            // Cancelling is not enough by itself: a timer that has already expired may have its
            // handler queued with no error, and that one would still tick and schedule again.
            // Nothing sets the flag back to true, so a shard sends for one StartSending and
            // StopSending pair.
            sending_ = false;
        });
    }

    void Joined(std::shared_ptr<BeastSession> session) {
        sessions_.push_back(std::move(session));
        listeners_.store(static_cast<int>(sessions_.size()));
    }
    // Takes a raw pointer and compares it with those held, so a session that is not in the list is
    // ignored. That happens at shutdown, when the list has been emptied before the failed reads
    // report. Erasing here does not destroy the caller, whose handler still holds a shared pointer
    // to it.
    void Left(const BeastSession* session) {
        const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                        [&](const auto& held) { return held.get() == session; });
        if (found != sessions_.end()) {
            sessions_.erase(found);
            listeners_.store(static_cast<int>(sessions_.size()));
        }
    }
    void KeepAliveRead() { keepAlives_.fetch_add(1); }

private:
    static constexpr std::size_t kStreams = 3;

    void OnServerThread(std::function<void()> work) {
        // The captures by reference are valid because this function waits until the job has
        // finished. For the same reason it must be called from outside the loop's thread, which
        // would otherwise wait for a job only it can run.
        std::promise<void> done;
        asio::post(io_, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    void Accept() {
        acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (error) {
                return;
            }
            socket.set_option(asio::socket_base::send_buffer_size(kSocketSendBuffer));
            std::make_shared<BeastSession>(std::move(socket), *this)->Start();
            // An accept serves one connection, so the next is requested here. An error, such as
            // the one from closing the acceptor in the destructor, ends the chain instead.
            Accept();
        });
    }

    void Schedule(std::size_t stream) {
        // Takes the due time as an absolute point, so no conversion to whole milliseconds is
        // needed, unlike in the Qt shard. A time already past completes the wait at once.
        timers_[stream].expires_at(pacers_[stream].Next());
        timers_[stream].async_wait([this, stream](beast::error_code error) {
            if (!error && sending_) {
                Tick(stream);
            }
        });
    }

    void Tick(std::size_t stream) {
        Pacer& pacer = pacers_[stream];
        while (pacer.Next() <= Clock::now()) {
            const std::uint32_t sequence = pacer.ticks++;
            const std::uint64_t ns = NowNs();
            if (stream == 0) {
                for (const auto& session : sessions_) {
                    // A fresh string per listener, which the session's queue keeps alive until it
                    // is written. It must not be changed after Send, since the write refers to
                    // these bytes and does not copy them here.
                    auto frame = std::make_shared<std::string>(audioFrame_);
                    Stamp(frame->data(), kAudioFrame, sequence, ns);
                    session->Send(std::move(frame), false);
                }
            } else if (stream == 1) {
                // Shared by every queue that holds it, as Qt shares its QByteArray.
                auto row = std::make_shared<std::string>(rowFrame_);
                Stamp(row->data(), kRowFrame, sequence, ns);
                for (const auto& session : sessions_) {
                    session->Send(row, false);
                }
            } else {
                for (const auto& session : sessions_) {
                    session->Send(
                        std::make_shared<std::string>(MeterJson(sequence, ns, sessions_.size())),
                        true);
                }
            }
            // Sessions in the list are open: Joined comes after open_ is set, and Lost clears the
            // flag and removes the session together. No handler can run during the loops above, so
            // Send queued a frame for each session counted.
            framesSent_.fetch_add(sessions_.size());
        }
        Schedule(stream);
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::vector<std::shared_ptr<BeastSession>> sessions_;
    asio::steady_timer timers_[kStreams] = {asio::steady_timer(io_), asio::steady_timer(io_),
                                            asio::steady_timer(io_)};
    Pacer pacers_[kStreams];
    std::string audioFrame_;
    std::string rowFrame_;
    bool sending_ = true;
};

BeastSession::BeastSession(tcp::socket socket, BeastShard& shard)
    : ws_(std::move(socket)), shard_(shard) {
    // Every message whole in one frame, as Qt sends it.
    ws_.auto_fragment(false);
}

void BeastSession::Start() {
    // The handler's shared pointer is the sole owner until Joined adds the session to the shard's
    // list. If the handshake fails, the handler returns, the pointer goes and the connection is
    // closed with it. A listener therefore counts only once frames can be sent to it.
    ws_.async_accept([self = shared_from_this()](beast::error_code error) {
        if (error) {
            return;
        }
        self->open_ = true;
        self->shard_.Joined(self);
        self->Read();
    });
}

void BeastSession::Read() {
    // Keeps one read outstanding for the session's life, which is also how Beast gets to answer
    // pings and closes and how a lost connection is noticed while nothing is being written.
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error) {
            self->Lost();
            return;
        }
        if (self->ws_.got_text()) {
            self->shard_.KeepAliveRead();
        }
        // The read appends to the buffer, so without this each message would be added to the ones
        // before it and the buffer would grow.
        self->in_.clear();
        self->Read();
    });
}

void BeastSession::Send(std::shared_ptr<const std::string> bytes, bool text) {
    if (!open_) {
        return;
    }
    queue_.push_back({std::move(bytes), text});
    // Size 1 after the push means nothing was being written, so this call starts the chain. A
    // larger size means the front is still in flight, and its handler will go on to this entry. A
    // Beast stream allows one write at a time, so starting another here would break that rule.
    if (queue_.size() == 1) {
        WriteFront();
    }
}

void BeastSession::WriteFront() {
    ws_.text(queue_.front().text);
    ws_.async_write(asio::buffer(*queue_.front().bytes),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) {
                            self->Lost();
                            return;
                        }
                        // The entry is removed only now, since the write reads its bytes until
                        // completion. The next entry is started from here, so frames leave in the
                        // order they were queued.
                        self->queue_.pop_front();
                        if (self->open_ && !self->queue_.empty()) {
                            self->WriteFront();
                        }
                    });
}

void BeastSession::Lost() {
    if (open_) {
        // The queue stays: a write still pending holds its bytes.
        open_ = false;
        shard_.Left(this);
    }
}

// What one client saw.
struct ListenerSeen {
    // Counted over the whole run, warm-up included, and written by the client's thread alone. The
    // sequence numbers of the three kinds are independent, so each has its own last value; -1
    // means none has come yet.
    std::uint64_t frames = 0;
    std::uint64_t audio = 0;
    std::uint64_t rows = 0;
    std::uint64_t texts = 0;
    // Frames whose sequence did not follow the previous one of their kind.
    std::uint64_t gaps = 0;
    std::int64_t lastSequence[3] = {-1, -1, -1};
};

// A share of the listeners: plain sockets on one thread (epoll), the handshake,
// every frame read and checked, the keep-alive sent as a page sends it.
class ClientThread {
public:
    ClientThread(std::vector<std::uint16_t> ports, std::size_t firstIndex, std::size_t listeners,
                 const Traffic& traffic, std::vector<int> cores)
        : ports_(std::move(ports)),
          firstIndex_(firstIndex),
          count_(listeners),
          traffic_(traffic),
          cores_(std::move(cores)) {
        thread_ = std::thread([this] { Run(); });
    }
    // Joining in the destructor means the object can't go while Run still uses its fields. Stop
    // does nothing when the thread has already been joined, so the getters below and the
    // destructor may all call it.
    ~ClientThread() { Stop(); }

    int Upgraded() const { return upgraded_.load(); }
    int Failed() const { return failed_.load(); }
    std::uint64_t Frames() const { return frames_.load(); }
    std::uint64_t Bytes() const { return bytes_.load(); }
    std::uint64_t KeepAlivesSent() const { return keepAlivesSent_.load(); }
    void Measure(bool on) { measuring_.store(on); }

    // After the thread has stopped.
    const std::vector<std::uint32_t>& LatenciesMicroseconds() {
        Stop();
        return latencies_;
    }
    std::vector<ListenerSeen> Seen() {
        Stop();
        std::vector<ListenerSeen> seen;
        for (const Connection& connection : connections_) {
            seen.push_back(connection.seen);
        }
        return seen;
    }

private:
    struct Connection {
        int fd = -1;
        bool upgraded = false;
        std::vector<std::uint8_t> in;
        ListenerSeen seen;
        Clock::time_point nextKeepAlive;
    };

    void Stop() {
        if (thread_.joinable()) {
            stop_.store(true);
            thread_.join();
        }
    }

    void Run() {
        PinThisThread(cores_);
        const int poll = epoll_create1(0);
        connections_.resize(count_);
        const auto now = Clock::now();
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(traffic_.keepAliveSeconds));
        for (std::size_t i = 0; i < count_; ++i) {
            Connection& connection = connections_[i];
            const std::size_t index = firstIndex_ + i;
            // Listeners are dealt to the ports in turn by their index over the whole run, not
            // within this thread. With two ports, indexes 0, 2, 4 go to the first and 1, 3, 5 to
            // the second, so the server's threads get equal shares or differ by one.
            connection.fd = Connect(ports_[index % ports_.size()]);
            if (connection.fd < 0) {
                failed_.fetch_add(1);
                continue;
            }
            // Spread over the period, as pages opened at different times are.
            connection.nextKeepAlive = now + std::chrono::duration_cast<Clock::duration>(
                                                 period * static_cast<double>(index % 97) / 97.0);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            epoll_ctl(poll, EPOLL_CTL_ADD, connection.fd, &event);
        }
        std::vector<std::uint8_t> buffer(65536);
        epoll_event events[64];
        while (!stop_.load()) {
            // The 20 ms limit bounds how long a quiet thread takes to notice stop_ and to send
            // keep-alives that are due. Epoll is level-triggered here, so bytes beyond one 64 KiB
            // read are reported again in the next round.
            const int ready = epoll_wait(poll, events, 64, 20);
            for (int e = 0; e < ready; ++e) {
                Connection& connection = connections_[events[e].data.u64];
                const ssize_t got = ::recv(connection.fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    // An ended connection stays readable, so it would be reported in each round
                    // and keep the thread busy. The descriptor is closed after the loop with the
                    // others, so its number can't be reused meanwhile.
                    epoll_ctl(poll, EPOLL_CTL_DEL, connection.fd, nullptr);
                    continue;
                }
                bytes_.fetch_add(static_cast<std::uint64_t>(got));
                connection.in.insert(connection.in.end(), buffer.begin(), buffer.begin() + got);
                Parse(connection);
            }
            SendKeepAlives(period);
        }
        for (Connection& connection : connections_) {
            if (connection.fd >= 0) {
                ::close(connection.fd);
            }
        }
        ::close(poll);
    }

    static int Connect(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        // The key is the same for each client, so the server's answer is one constant that Parse
        // can look for, with no hashing on the client's side.
        const std::string request =
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // TCP cuts the stream anywhere, so bytes gather in connection.in and only whole frames are
    // taken. The offset at moves over them, and one erase at the end drops what was read; a
    // partial header or payload stays for the next call.
    void Parse(Connection& connection) {
        std::vector<std::uint8_t>& in = connection.in;
        std::size_t at = 0;
        if (!connection.upgraded) {
            static constexpr char kEnd[] = "\r\n\r\n";
            const auto end = std::search(in.begin(), in.end(), kEnd, kEnd + 4);
            if (end == in.end()) {
                return;
            }
            const std::string head(in.begin(), end);
            // The accept key of the request's key, as RFC 6455 gives it.
            if (head.rfind("HTTP/1.1 101", 0) != 0 ||
                head.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") == std::string::npos) {
                failed_.fetch_add(1);
                in.clear();
                return;
            }
            connection.upgraded = true;
            upgraded_.fetch_add(1);
            // Skips the blank line that ends the headers. Frames may follow in the same read, so
            // parsing goes straight on from here.
            at = static_cast<std::size_t>(end - in.begin()) + 4;
        }
        // Taken once per call, so all frames of one read get the same receipt time. A frame
        // completed by a later read counts as received when its last bytes were.
        const std::uint64_t now = NowNs();
        while (in.size() - at >= 2) {
            const std::uint8_t opcode = in[at] & 0x0f;
            std::size_t header = 2;
            // The low seven bits are the length up to 125; 126 and 127 announce two or eight more
            // bytes, high byte first. A 650-byte row has 126 and then 2 and 138: 2 * 256 + 138 =
            // 650. A server's frames are not masked, so the payload follows the header directly.
            std::uint64_t length = in[at + 1] & 0x7f;
            if (length == 126) {
                header = 4;
                if (in.size() - at < header) {
                    break;
                }
                length = (std::uint64_t{in[at + 2]} << 8) | in[at + 3];
            } else if (length == 127) {
                header = 10;
                if (in.size() - at < header) {
                    break;
                }
                length = 0;
                for (int i = 0; i < 8; ++i) {
                    length = (length << 8) | in[at + 2 + static_cast<std::size_t>(i)];
                }
            }
            if (in.size() - at < header + length) {
                break;
            }
            Seen(connection.seen, opcode, in.data() + at + header, length, now);
            at += header + length;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void Seen(ListenerSeen& seen, std::uint8_t opcode, const std::uint8_t* payload,
              std::uint64_t length, std::uint64_t now) {
        // Turns a frame into kind, sequence and send time. Pings, closes and binary frames shorter
        // than the stamp keep kind at -1 and are not counted, so the total can be compared with
        // the server's count of data frames.
        std::uint32_t sequence = 0;
        std::uint64_t sent = 0;
        int kind = -1;
        if (opcode == 2 && length >= kStampBytes) {
            std::memcpy(&sequence, payload + 1, sizeof sequence);
            std::memcpy(&sent, payload + 5, sizeof sent);
            kind = payload[0] == kAudioFrame ? 0 : 1;
            ++(kind == 0 ? seen.audio : seen.rows);
        } else if (opcode == 1) {
            const std::string text(reinterpret_cast<const char*>(payload), length);
            // The closing quote in the searched key keeps "n" from matching "ns". The offsets 4
            // and 5 below are the lengths of the two keys, which places the parse on the first
            // digit.
            const auto n = text.find("\"n\":");
            const auto ns = text.find("\"ns\":");
            if (n != std::string::npos && ns != std::string::npos) {
                sequence =
                    static_cast<std::uint32_t>(std::strtoul(text.c_str() + n + 4, nullptr, 10));
                sent = std::strtoull(text.c_str() + ns + 5, nullptr, 10);
                kind = 2;
                ++seen.texts;
            }
        }
        if (kind < 0) {
            return;
        }
        ++seen.frames;
        frames_.fetch_add(1);
        std::int64_t& last = seen.lastSequence[kind];
        // Going from 5 to 7 counts as one gap, as does going from 5 to 9 or seeing 5 twice: it
        // counts breaks, not missing frames. Whatever number comes first is accepted, so frames
        // missing at the very start show only in the totals.
        if (last >= 0 && static_cast<std::int64_t>(sequence) != last + 1) {
            ++seen.gaps;
        }
        last = sequence;
        // The comparison keeps the unsigned subtraction from wrapping. A relaxed load is enough,
        // because the flag only chooses which samples to keep and publishes no other data.
        if (measuring_.load(std::memory_order_relaxed) && now >= sent) {
            latencies_.push_back(static_cast<std::uint32_t>((now - sent) / 1000));
        }
    }

    void SendKeepAlives(Clock::duration period) {
        const auto now = Clock::now();
        for (Connection& connection : connections_) {
            if (!connection.upgraded || now < connection.nextKeepAlive) {
                continue;
            }
            // Moves on by a whole period from the planned time and not from now, so the listeners
            // keep their spread even when a round comes late.
            connection.nextKeepAlive += period;
            // A client's frame is masked.
            constexpr std::size_t kLength = sizeof kKeepAlive - 1;
            const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
            // 0x81 is a final text frame, and 0x80 | 4 = 0x84 says masked with four bytes of
            // payload. Two header bytes and four of mask make the 6 at which the payload starts.
            // Its first letter, 'p' = 0x70, goes out as 0x70 ^ 0x12 = 0x62.
            std::uint8_t frame[6 + kLength] = {0x81,    static_cast<std::uint8_t>(0x80 | kLength),
                                               mask[0], mask[1],
                                               mask[2], mask[3]};
            for (std::size_t i = 0; i < kLength; ++i) {
                frame[6 + i] = static_cast<std::uint8_t>(kKeepAlive[i]) ^ mask[i % 4];
            }
            // A full socket buffer makes this return at once instead of holding up the thread that
            // also reads for the other listeners. Such a keep-alive is left uncounted, so the
            // server is not expected to read it.
            if (::send(connection.fd, frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                static_cast<ssize_t>(sizeof frame)) {
                keepAlivesSent_.fetch_add(1);
            }
        }
    }

    std::vector<std::uint16_t> ports_;
    std::size_t firstIndex_;
    std::size_t count_;
    Traffic traffic_;
    std::vector<int> cores_;
    std::vector<Connection> connections_;
    std::vector<std::uint32_t> latencies_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> measuring_{false};
    std::atomic<int> upgraded_{0};
    std::atomic<int> failed_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> keepAlivesSent_{0};
    std::thread thread_;
};

struct Options {
    std::vector<int> listeners = {100, 500};
    std::vector<std::pair<std::string, int>> servers = {{"qt", 1}, {"qt", 2}, {"beast", 1}};
    double seconds = 20;
    double warmUpSeconds = 2;
    int repeat = 3;
    int clientThreads = 4;
    std::vector<int> serverCores;
    std::vector<int> clientCores;
    Traffic traffic;
};

struct Result {
    // CPU, bandwidth and latency cover the measured window. The frame counts, the gaps and the
    // keep-alives cover the whole run with its warm-up, so sent is larger than rate times seconds.
    double corePercent = 0;
    // Of that, the kernel's share.
    double kernelPercent = 0;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t gaps = 0;
    // Among the listeners: a library that drops or stalls one shows here.
    std::uint64_t fewestAudio = 0;
    std::uint64_t mostAudio = 0;
    double kbitPerListener = 0;
    double latencyMedianMs = 0;
    double latency99Ms = 0;
    std::uint64_t keepAlivesSent = 0;
    std::uint64_t keepAlivesRead = 0;
    bool complete = false;
};

template <class Done>
bool WaitFor(Done done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    // The condition is tested before the deadline, so it is tried at least once even with zero
    // seconds. It should be cheap, as it is called about a hundred times a second, and the wait
    // may overrun by one 10 ms sleep.
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Result RunOnce(const Options& options, const std::string& library, int threads, int listeners) {
    std::vector<std::unique_ptr<ServerShard>> shards;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < threads; ++i) {
        // An empty list means the thread is not pinned. With more server threads than cores the
        // list is used again from its beginning: three threads on cores 2 and 3 get 2, 3 and 2.
        std::vector<int> core;
        if (!options.serverCores.empty()) {
            core.push_back(
                options.serverCores[static_cast<std::size_t>(i) % options.serverCores.size()]);
        }
        if (library == "qt") {
            shards.push_back(std::make_unique<QtShard>(core));
        } else {
            shards.push_back(std::make_unique<BeastShard>(core));
        }
        ports.push_back(shards.back()->Port());
    }
    const auto sum = [&](auto of) {
        std::uint64_t total = 0;
        for (const auto& shard : shards) {
            total += static_cast<std::uint64_t>(of(*shard));
        }
        return total;
    };
    std::vector<std::unique_ptr<ClientThread>> clients;
    const auto clientThreads = static_cast<std::size_t>(std::max(1, options.clientThreads));
    std::size_t first = 0;
    for (std::size_t c = 0; c < clientThreads; ++c) {
        // Takes differences of rounded-down running totals, so the shares add up to the listeners
        // exactly. For 100 listeners on 3 threads the totals are 33, 66 and 100, and the shares
        // 33, 33 and 34.
        const std::size_t share =
            (static_cast<std::size_t>(listeners) * (c + 1)) / clientThreads - first;
        clients.push_back(std::make_unique<ClientThread>(ports, first, share, options.traffic,
                                                         options.clientCores));
        first += share;
    }
    const auto clientSum = [&](auto of) {
        std::uint64_t total = 0;
        for (const auto& client : clients) {
            total += static_cast<std::uint64_t>(of(*client));
        }
        return total;
    };
    Result result;
    // Failures count as settled, so a refused connection doesn't cost the full 60 s. The second
    // condition waits for the servers to have listed the listeners, which may come after the
    // client has read the handshake's answer; starting earlier would leave some out of the first
    // ticks.
    const bool connected = WaitFor(
        [&] {
            return clientSum([](const ClientThread& c) { return c.Upgraded() + c.Failed(); }) ==
                       static_cast<std::uint64_t>(listeners) &&
                   sum([](const ServerShard& s) { return s.Listeners(); }) ==
                       clientSum([](const ClientThread& c) { return c.Upgraded(); });
        },
        60);
    const std::uint64_t upgraded = clientSum([](const ClientThread& c) { return c.Upgraded(); });
    if (!connected || upgraded != static_cast<std::uint64_t>(listeners)) {
        std::fprintf(stderr, "%s: only %llu of %d listeners connected\n", library.c_str(),
                     static_cast<unsigned long long>(upgraded), listeners);
    }

    // A point slightly ahead, shared by all shards, gives each one time to set up before its first
    // tick and keeps their ticks on the same grid.
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    for (const auto& shard : shards) {
        shard->StartSending(options.traffic, start);
    }
    std::this_thread::sleep_until(start +
                                  std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.warmUpSeconds)));
    const auto cpu = [&](auto of) {
        double total = 0;
        for (const auto& shard : shards) {
            total += of(*shard);
        }
        return total;
    };
    const auto all = [](const ServerShard& s) { return s.CpuSecondsSoFar(); };
    const auto kernel = [](const ServerShard& s) { return s.KernelSecondsSoFar(); };
    for (const auto& client : clients) {
        client->Measure(true);
    }
    // The readings before and after are taken in the same order, so the small delays between them
    // largely cancel out. Stopping the streams waits until after the second set, which keeps the
    // shutdown out of the measured cost.
    const double cpuBefore = cpu(all);
    const double kernelBefore = cpu(kernel);
    const auto wallBefore = Clock::now();
    const std::uint64_t bytesBefore = clientSum([](const ClientThread& c) { return c.Bytes(); });
    std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.seconds)));
    const double cpuAfter = cpu(all);
    const double kernelAfter = cpu(kernel);
    const auto wallAfter = Clock::now();
    const std::uint64_t bytesAfter = clientSum([](const ClientThread& c) { return c.Bytes(); });
    for (const auto& client : clients) {
        client->Measure(false);
    }
    for (const auto& shard : shards) {
        shard->StopSending();
    }
    const double wall = std::chrono::duration<double>(wallAfter - wallBefore).count();
    result.corePercent = 100.0 * (cpuAfter - cpuBefore) / wall;
    // A share of the CPU time used and not of the wall time. If a thread ran for 4 s out of 20 and
    // 3 s of that was in the kernel, corePercent is 20 and this is 75.
    result.kernelPercent = 100.0 * (kernelAfter - kernelBefore) / (cpuAfter - cpuBefore);
    // Counts the bytes the clients read from their sockets, WebSocket headers included. At the
    // default rates the audio and row payloads alone come to 320 * 47 + 650 * 12.5 = 23165 bytes a
    // second, or about 185 kbit/s.
    result.kbitPerListener =
        static_cast<double>(bytesAfter - bytesBefore) * 8.0 / 1000.0 / wall / listeners;
    // Read after StopSending has returned for each shard, so the number no longer moves while the
    // clients catch up with it.
    result.sent = sum([](const ServerShard& s) { return s.FramesSent(); });
    // Whatever is still queued arrives now, or was lost.
    result.complete = WaitFor(
        [&] { return clientSum([](const ClientThread& c) { return c.Frames(); }) >= result.sent; },
        10);
    result.received = clientSum([](const ClientThread& c) { return c.Frames(); });
    result.keepAlivesSent = clientSum([](const ClientThread& c) { return c.KeepAlivesSent(); });
    // The clients are still running and may send more meanwhile, so the servers' count can end
    // above keepAlivesSent. The result of the wait is not used: a shortfall shows in the printed
    // pair and does not mark the run as incomplete.
    WaitFor(
        [&] {
            return sum([](const ServerShard& s) { return s.KeepAlives(); }) >=
                   result.keepAlivesSent;
        },
        2);
    result.keepAlivesRead = sum([](const ServerShard& s) { return s.KeepAlives(); });
    std::vector<std::uint32_t> latencies;
    result.fewestAudio = std::numeric_limits<std::uint64_t>::max();
    for (const auto& client : clients) {
        for (const ListenerSeen& seen : client->Seen()) {
            result.gaps += seen.gaps;
            result.fewestAudio = std::min(result.fewestAudio, seen.audio);
            result.mostAudio = std::max(result.mostAudio, seen.audio);
        }
        const auto& mine = client->LatenciesMicroseconds();
        latencies.insert(latencies.end(), mine.begin(), mine.end());
    }
    if (!latencies.empty()) {
        const auto at = [&](double quantile) {
            // The rank is quantile * (n - 1), rounded down: for 1001 samples the median is at
            // index 500 and the 99 % value at 990. nth_element puts just that one in place, which
            // is cheaper than a full sort, and the reordering it leaves does no harm to the second
            // call.
            const auto nth =
                latencies.begin() +
                static_cast<std::ptrdiff_t>(quantile * static_cast<double>(latencies.size() - 1));
            std::nth_element(latencies.begin(), nth, latencies.end());
            return *nth / 1000.0;
        };
        result.latencyMedianMs = at(0.5);
        result.latency99Ms = at(0.99);
    }
    // The clients go first, so their threads are finished before the listening side is torn down.
    // The next run then starts with fresh ports and no threads left over from this one.
    clients.clear();
    shards.clear();
    return result;
}

std::vector<int> ParseList(const char* text) {
    // "2,3" or "2-5" or both mixed.
    std::vector<int> values;
    const std::string all(text);
    std::size_t at = 0;
    while (at < all.size()) {
        // Without another comma, find gives npos and min turns it into the end of the text, so the
        // last item needs no special case. "2,4-6" gives 2, 4, 5, 6. An item that isn't a number
        // makes stoi throw.
        const std::size_t comma = std::min(all.find(',', at), all.size());
        const std::string item = all.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) {
            values.push_back(std::stoi(item));
        } else {
            for (int v = std::stoi(item.substr(0, dash)); v <= std::stoi(item.substr(dash + 1));
                 ++v) {
                values.push_back(v);
            }
        }
        at = comma + 1;
    }
    return values;
}

bool ParseServers(const char* text, Options& options) {
    // The defaults go as soon as the flag is given, so the list replaces them and does not add to
    // them. When this returns false, the options may be half filled and the caller has to give up,
    // as main does.
    options.servers.clear();
    const std::string all(text);
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t comma = std::min(all.find(',', at), all.size());
        const std::string item = all.substr(at, comma - at);
        const std::size_t colon = item.find(':');
        const std::string library = item.substr(0, colon);
        // A library without a count gets one thread: "qt,beast:2" means Qt on one thread and Beast
        // on two. Repeated entries are kept and run as separate rows.
        const int threads = colon == std::string::npos ? 1 : std::stoi(item.substr(colon + 1));
        if ((library != "qt" && library != "beast") || threads < 1) {
            return false;
        }
        options.servers.emplace_back(library, threads);
        at = comma + 1;
    }
    return !options.servers.empty();
}

void PrintRow(const char* label, const std::string& library, int threads, int listeners,
              const Result& r) {
    // The string built for the thread count is a temporary, and its c_str() stays valid because it
    // lives until the end of this whole call. Moving it into a pointer beforehand would leave that
    // pointer dangling.
    std::printf(
        "| %s | %s%s | %d | %.1f %% | %.3f %% | %.0f %% | %llu | %llu | %llu | %llu of %llu | %.1f "
        "| "
        "%.2f, %.2f ms | %llu/%llu |%s\n",
        label, library == "qt" ? "Qt WebSockets" : "Boost.Beast",
        threads > 1 ? (" x" + std::to_string(threads)).c_str() : "", listeners, r.corePercent,
        r.corePercent / listeners, r.kernelPercent, static_cast<unsigned long long>(r.sent),
        static_cast<unsigned long long>(r.received), static_cast<unsigned long long>(r.gaps),
        static_cast<unsigned long long>(r.fewestAudio),
        static_cast<unsigned long long>(r.mostAudio), r.kbitPerListener, r.latencyMedianMs,
        r.latency99Ms, static_cast<unsigned long long>(r.keepAlivesRead),
        static_cast<unsigned long long>(r.keepAlivesSent), r.complete ? "" : " (frames missing)");
    // Rows come many seconds apart, so each is pushed out at once, even when the output goes to a
    // file or a pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's event handling expects an application object to exist before the shards start. Its own
    // loop is never run: the main thread only waits and measures, and each Qt shard has the loop
    // of its QThread.
    QCoreApplication app(argc, argv);
    Options options;
    for (int i = 1; i < argc; ++i) {
        // Flags come in pairs with their value, so a flag in last place is refused before its name
        // is looked at. Bad arguments exit with 2, which keeps them apart from the 1 of a run with
        // missing frames or gaps.
        const std::string flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr) {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return 2;
        }
        ++i;
        if (flag == "--listeners") {
            options.listeners = ParseList(value);
        } else if (flag == "--seconds") {
            options.seconds = std::stod(value);
        } else if (flag == "--repeat") {
            // At least one run, because the median below is taken from the list of runs and would
            // have no element to pick from an empty one.
            options.repeat = std::max(1, std::stoi(value));
        } else if (flag == "--audio-rate") {
            options.traffic.audioRate = std::stod(value);
        } else if (flag == "--audio-bytes") {
            options.traffic.audioBytes = static_cast<std::size_t>(std::stoul(value));
        } else if (flag == "--client-threads") {
            options.clientThreads = std::stoi(value);
        } else if (flag == "--server-cores") {
            options.serverCores = ParseList(value);
        } else if (flag == "--client-cores") {
            options.clientCores = ParseList(value);
        } else if (flag == "--servers") {
            if (!ParseServers(value, options)) {
                std::fprintf(stderr,
                             "--servers takes qt:THREADS or beast:THREADS, comma-separated\n");
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--listeners 100,500] [--seconds S] [--repeat R] "
                         "[--servers qt:1,qt:2,beast:1] [--audio-rate HZ] [--audio-bytes B] "
                         "[--client-threads T] "
                         "[--server-cores LIST] [--client-cores LIST]\n",
                         argv[0]);
            return 2;
        }
    }
    const Traffic& t = options.traffic;
    std::printf(
        "Per listener: audio %zu B at %.1f/s, waterfall %zu B at %.1f/s, JSON at %.1f/s, "
        "keep-alive every %.0f s; %.0f s measured after %.0f s, median of %d. The kernel's "
        "share counts in /proc's clock ticks: rough over a few seconds.\n\n",
        t.audioBytes, t.audioRate, t.rowBytes, t.rowRate, t.jsonRate, t.keepAliveSeconds,
        options.seconds, options.warmUpSeconds, options.repeat);
    std::printf(
        "| Run | Library | Listeners | Server, share of one core | per listener | of it in the "
        "kernel | Frames "
        "sent | received | sequence gaps | audio frames (fewest of most) | kbit/s per listener | "
        "send to receipt (median, 99 %%) | keep-alives read |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool allComplete = true;
    for (const int listeners : options.listeners) {
        // The libraries take turns, so that a change in the machine's other load
        // falls on each of them alike.
        std::vector<std::vector<Result>> runs(options.servers.size());
        for (int r = 0; r < options.repeat; ++r) {
            for (std::size_t s = 0; s < options.servers.size(); ++s) {
                const auto& [library, threads] = options.servers[s];
                runs[s].push_back(RunOnce(options, library, threads, listeners));
                PrintRow(std::to_string(r + 1).c_str(), library, threads, listeners,
                         runs[s].back());
                allComplete = allComplete && runs[s].back().complete && runs[s].back().gaps == 0;
            }
        }
        for (std::size_t s = 0; s < options.servers.size(); ++s) {
            // Sorts whole runs by CPU share and prints the middle one, so the numbers in that row
            // belong together; latency is not a median of its own. For three runs it is index 1,
            // and for two it is the costlier one.
            std::sort(runs[s].begin(), runs[s].end(), [](const Result& a, const Result& b) {
                return a.corePercent < b.corePercent;
            });
            PrintRow("median", options.servers[s].first, options.servers[s].second, listeners,
                     runs[s][runs[s].size() / 2]);
        }
    }
    // One incomplete run or one sequence gap in any run is enough for a failing exit code, even if
    // the median row looks fine.
    return allComplete ? 0 : 1;
}
