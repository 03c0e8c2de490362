#include "remote/RigTcpServer.hpp"

#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>

#include "remote/ClientSocket.hpp"
#include "rigctl/LineSplitter.hpp"
#include "rigctl/ReplyFormat.hpp"

namespace quendal::remote {
namespace {

// The timer may be announcing right now: let it go once the event loop has it back.
struct LaterDeleter {
    void operator()(QTimer* timer) const {
        timer->stop();
        timer->disconnect();
        timer->deleteLater();
    }
};

QString Seconds(std::chrono::milliseconds duration) {
    return QStringLiteral("%1 s").arg(static_cast<double>(duration.count()) / 1000.0);
}

}  // namespace

// Hands each accepted descriptor over at once, before Qt makes a QTcpSocket of it.
class RigTcpServer::Listener final : public QTcpServer {
public:
    explicit Listener(RigTcpServer& server) : server_(server) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        server_.Accept(static_cast<int>(descriptor));
    }

private:
    RigTcpServer& server_;
};

struct RigTcpServer::Connection {
    RigTcpServer* server = nullptr;  // nullptr once the server is gone
    std::unique_ptr<ClientSocket> socket;
    std::unique_ptr<QTimer, LaterDeleter> idleTimer;
    QString peer;
    rigctl::LineSplitter splitter;
    // Received, not run yet.
    std::deque<rigctl::Request> requests;
    int turns = 0;               // turns handed to the controller, not taken yet
    bool answering = false;      // a command runs or waits for its pass; the rest wait for it
    bool inExecute = false;      // the protocol runs its command right now
    bool closing = false;        // quit or dropped: what still waits is not run
    bool inputEnded = false;     // the client sends no more
    bool completedLine = false;  // a whole line since the connect
    bool midLine = false;        // the last byte received ended no line
    rigctl::RigServer::Session session;  // the VFO this client selected

    bool HoldsPlace() const { return socket->IsOpen() && !inputEnded && !closing; }
    // Commands received and not answered yet.
    int Waiting() const { return static_cast<int>(requests.size()) + (answering ? 1 : 0); }
};

RigTcpServer::RigTcpServer(receiver::Receiver& receiver, std::string versionText,
                           ClientLimits limits)
    : receiver_(receiver),
      backend_(receiver),
      protocol_(backend_, std::move(versionText)),
      limits_(limits),
      listener_(std::make_unique<Listener>(*this)) {}

RigTcpServer::~RigTcpServer() {
    // Work still queued at the controller finds its server gone and does nothing.
    for (const auto& connection : connections_) {
        connection->server = nullptr;
        connection->idleTimer->stop();
        connection->socket->Close();
    }
}

bool RigTcpServer::Listen(const ListenAddress& address, QString* error) {
    if (!listener_->listen(address.host, address.port)) {
        if (error != nullptr) {
            *error = QStringLiteral("cannot listen on %1: %2")
                         .arg(address.ToString(), listener_->errorString());
        }
        return false;
    }
    return true;
}

ListenAddress RigTcpServer::Address() const {
    return {listener_->serverAddress(), listener_->serverPort()};
}

int RigTcpServer::ClientCount() const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const auto& kept) { return kept->HoldsPlace(); }));
}

int RigTcpServer::ConnectionCount() const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const auto& kept) { return kept->socket->IsOpen(); }));
}

void RigTcpServer::Accept(int descriptor) {
    auto connection = std::make_shared<Connection>();
    connection->server = this;
    const std::weak_ptr<Connection> weak = connection;
    const auto on = [this, weak](auto action) {
        return [this, weak, action](auto... arguments) {
            if (const auto alive = weak.lock()) {
                action(alive, arguments...);
                Settle(*alive);
            }
        };
    };
    connection->socket = std::make_unique<ClientSocket>(
        descriptor,
        ClientSocket::Handlers{
            on([this](const std::shared_ptr<Connection>& alive, std::string_view bytes) {
                Receive(alive, bytes);
            }),
            // A half line left at the end does not run.
            on([](const std::shared_ptr<Connection>& alive) { alive->inputEnded = true; }),
            // Whole lines sent before leaving still run, without replies.
            on([](const std::shared_ptr<Connection>& alive) { alive->inputEnded = true; }),
            [this, weak] {
                if (const auto alive = weak.lock()) {
                    Settle(*alive, true);
                }
            }});
    ClientSocket& socket = *connection->socket;
    connection->peer = ListenAddress{socket.PeerAddress(), socket.PeerPort()}.ToString();
    if (const QString why = Refusal(socket.PeerAddress()); !why.isEmpty()) {
        ReportFailure(QStringLiteral("refused %1: %2").arg(connection->peer, why));
        socket.Write(QStringLiteral("refused: %1\n").arg(why).toStdString());
        socket.Close();
        return;
    }
    connection->idleTimer.reset(new QTimer);
    connection->idleTimer->setSingleShot(true);
    connection->idleTimer->setInterval(limits_.idleTimeout);
    QObject::connect(connection->idleTimer.get(), &QTimer::timeout, connection->idleTimer.get(),
                     [this, weak] {
                         if (const auto alive = weak.lock()) {
                             IdleTimeout(*alive);
                         }
                     });
    connections_.push_back(connection);
    Settle(*connection);
    // What came with the connection, perhaps its end too.
    socket.ReadNow();
}

QString RigTcpServer::Refusal(const QHostAddress& address) {
    struct Counts {
        int clients = 0;
        int fromAddress = 0;
        int leaving = 0;
    };
    const auto count = [&] {
        Counts counts;
        for (const auto& connection : connections_) {
            if (connection->HoldsPlace()) {
                ++counts.clients;
                counts.fromAddress += connection->socket->PeerAddress() == address ? 1 : 0;
            } else if (connection->socket->IsOpen()) {
                ++counts.leaving;
            }
        }
        return counts;
    };
    const auto full = [this](const Counts& counts) {
        return counts.clients >= kMaxClients || counts.fromAddress >= limits_.perAddress ||
               counts.leaving >= kMaxLeaving;
    };
    Counts counts = count();
    if (full(counts)) {
        // Clients may have left without the event loop having announced it yet.
        const auto kept = connections_;
        for (const auto& connection : kept) {
            connection->socket->ReadNow();
        }
        counts = count();
    }
    if (counts.clients >= kMaxClients) {
        return QStringLiteral("the server has the most clients it allows, %1").arg(kMaxClients);
    }
    if (counts.fromAddress >= limits_.perAddress) {
        return QStringLiteral("%1 has the most clients allowed for one address, %2")
            .arg(address.toString())
            .arg(limits_.perAddress);
    }
    if (counts.leaving >= kMaxLeaving) {
        return QStringLiteral("the server is still answering %1 clients that stopped sending")
            .arg(kMaxLeaving);
    }
    return {};
}

void RigTcpServer::Receive(const std::shared_ptr<Connection>& connection, std::string_view bytes) {
    if (connection->closing || bytes.empty()) {
        return;
    }
    const bool completed = bytes.find('\n') != std::string_view::npos;
    connection->completedLine = connection->completedLine || completed;
    connection->midLine = bytes.back() != '\n';
    for (auto& piece : connection->splitter.Feed(bytes)) {
        if (piece.overlong) {
            rigctl::Request refusal;
            refusal.status = rigctl::kRigProtocolError;
            Enqueue(connection, std::move(refusal));
            continue;
        }
        for (rigctl::Request& request : rigctl::ParseLine(piece.text)) {
            Enqueue(connection, std::move(request));
        }
    }
    Settle(*connection, completed);
}

void RigTcpServer::Enqueue(const std::shared_ptr<Connection>& connection, rigctl::Request request) {
    connection->requests.push_back(std::move(request));
    Schedule(connection);
}

void RigTcpServer::Schedule(const std::shared_ptr<Connection>& connection) {
    ++connection->turns;
    receiver_.WhenIdle([connection] {
        RigTcpServer* server = connection->server;
        if (server == nullptr) {
            return;
        }
        --connection->turns;
        server->RunNext(connection);
        server->Settle(*connection);
    });
}

void RigTcpServer::RunNext(const std::shared_ptr<Connection>& connection) {
    if (connection->closing) {
        connection->requests.clear();
        return;
    }
    if (connection->answering || connection->requests.empty()) {
        return;
    }
    const rigctl::Request request = std::move(connection->requests.front());
    connection->requests.pop_front();
    connection->answering = true;
    connection->inExecute = true;
    protocol_.Execute(request, connection->session,
                      [connection, request](const rigctl::CommandResult& result) {
                          if (RigTcpServer* server = connection->server) {
                              server->Answer(connection, request, result);
                          }
                      });
    connection->inExecute = false;
}

void RigTcpServer::Answer(const std::shared_ptr<Connection>& connection,
                          const rigctl::Request& request, const rigctl::CommandResult& result) {
    for (const std::string& error : backend_.TakeErrors()) {
        ReportFailure(
            QStringLiteral("%1: %2").arg(connection->peer, QString::fromStdString(error)));
    }
    Send(*connection, rigctl::FormatReply(request, result));
    if (result.closeConnection) {
        connection->closing = true;
    }
    connection->answering = false;
    if (connection->inExecute) {
        return;  // the turn that runs it goes on
    }
    // A pass came back. The commands held behind it get their turns anew, from the event
    // loop: not inside whatever handed the outcome over, which may be in the middle of a
    // change of its own.
    QMetaObject::invokeMethod(
        listener_.get(),
        [connection] {
            if (RigTcpServer* server = connection->server) {
                // A turn may run at once and take its command, or find it waiting again.
                const int missing =
                    static_cast<int>(connection->requests.size()) - connection->turns;
                for (int turn = 0; turn < missing; ++turn) {
                    server->Schedule(connection);
                }
                server->Settle(*connection);
            }
        },
        Qt::QueuedConnection);
    Settle(*connection);
}

void RigTcpServer::Send(Connection& connection, const std::string& reply) {
    ClientSocket& socket = *connection.socket;
    if (reply.empty() || !socket.IsOpen()) {
        return;
    }
    if (!socket.Write(reply)) {
        connection.inputEnded = true;  // gone; what it sent before still runs
    } else if (socket.Unsent() > kMaxUnsentBytes) {
        Drop(connection, QStringLiteral("it does not read its replies"));
    }
}

void RigTcpServer::IdleTimeout(Connection& connection) {
    if (connection.socket->Unsent() > 0) {
        Drop(connection, QStringLiteral("it does not read its replies"));
        return;
    }
    const QString why = QStringLiteral("no complete line in %1").arg(Seconds(limits_.idleTimeout));
    connection.socket->Write(QStringLiteral("closed: %1\n").arg(why).toStdString());
    Drop(connection, why);
}

void RigTcpServer::Drop(Connection& connection, const QString& why) {
    ReportFailure(QStringLiteral("dropped %1: %2").arg(connection.peer, why));
    connection.closing = true;
    connection.socket->Close();
    Settle(connection);
}

void RigTcpServer::Settle(Connection& connection, bool restartIdleTimer) {
    ClientSocket& socket = *connection.socket;
    if (socket.IsOpen()) {
        const bool answered =
            connection.closing || (connection.inputEnded && connection.Waiting() == 0);
        if (answered && socket.Unsent() == 0) {
            socket.Close();
        } else {
            socket.SetReading(!connection.closing && connection.Waiting() < kMaxWaitingCommands);
        }
    }
    // Idle: no whole line yet or one left open, unless the panel holds the reading back; or
    // replies that do not go out.
    const bool awaitingLine = connection.HoldsPlace() &&
                              (!connection.completedLine || connection.midLine) &&
                              connection.Waiting() < kMaxWaitingCommands;
    const bool awaitingReader = socket.IsOpen() && socket.Unsent() > 0;
    QTimer& timer = *connection.idleTimer;
    if (!awaitingLine && !awaitingReader) {
        timer.stop();
    } else if (restartIdleTimer || !timer.isActive()) {
        timer.start();
    }
    if (!socket.IsOpen() && connection.Waiting() == 0 && !forgetScheduled_) {
        // Later, from the event loop: the socket may be announcing something right now.
        forgetScheduled_ = true;
        QMetaObject::invokeMethod(
            listener_.get(),
            [this] {
                forgetScheduled_ = false;
                std::erase_if(connections_, [](const auto& kept) {
                    return !kept->socket->IsOpen() && kept->Waiting() == 0;
                });
            },
            Qt::QueuedConnection);
    }
}

void RigTcpServer::ReportFailure(const QString& message) {
    const QString line = QStringLiteral("rig-control: %1").arg(message);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    if (failureListener_) {
        failureListener_(line);
    }
}

}  // namespace quendal::remote
