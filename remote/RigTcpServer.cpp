/*
 * Accepts rig-control clients over TCP, turns their bytes into requests and writes the replies
 * back. Input passes from the socket handlers set up in Accept through ReadInput, which cuts and
 * parses lines, to Enqueue, which hands each request to Receiver::WhenIdle; when its turn comes,
 * Run executes it and Send writes the reply. Server, socket and queued commands can end in
 * different orders, so they meet in a shared Connection whose pointers are cleared as either side
 * goes. Its waiting count both holds back reading and tells Forget when the entry may be removed.
 */
#include "remote/RigTcpServer.hpp"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>

#include "rigctl/LineSplitter.hpp"
#include "rigctl/ReplyFormat.hpp"

namespace quendal::remote {
namespace {

constexpr qint64 kReadChunkBytes = 4096;

QString Peer(const QTcpSocket& socket) {
    return ListenAddress{socket.peerAddress(), socket.peerPort()}.ToString();
}

}  // namespace

// Owned by connections_ and by the closure of each queued command, so it can outlive both the
// server and the socket. Code that runs later has to test the two pointers before using them.
struct RigTcpServer::Connection {
    RigTcpServer* server;         // nullptr once the server is gone
    QPointer<QTcpSocket> socket;  // nullptr once the client is gone
    QString peer;
    rigctl::LineSplitter splitter;
    int waiting = 0;       // commands handed to the controller, not run yet
    bool closing = false;  // quit or dropped: what still waits is not run
};

RigTcpServer::RigTcpServer(receiver::Receiver& receiver, std::string versionText)
    : receiver_(receiver),
      backend_(receiver),
      protocol_(backend_, std::move(versionText)),
      listener_(std::make_unique<QTcpServer>()) {
    QObject::connect(listener_.get(), &QTcpServer::newConnection, listener_.get(),
                     [this] { Accept(); });
}

RigTcpServer::~RigTcpServer() {
    // Work still queued at the controller finds its server gone and does nothing.
    for (const auto& connection : connections_) {
        connection->server = nullptr;
        if (QTcpSocket* socket = connection->socket) {
            // The handlers must go before abort(), which emits disconnected: that handler would
            // call Forget and erase from connections_ while this loop walks it.
            socket->disconnect();
            socket->abort();
        }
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

// Connections whose client has left but whose commands still wait stay in connections_ without a
// socket, and take no place from new clients.
int RigTcpServer::ClientCount() const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const auto& kept) { return !kept->socket.isNull(); }));
}

void RigTcpServer::Accept() {
    while (QTcpSocket* socket = listener_->nextPendingConnection()) {
        if (ClientCount() >= kMaxClients) {
            ReportFailure(QStringLiteral("refused %1: already %2 clients")
                              .arg(Peer(*socket))
                              .arg(kMaxClients));
            // The listener is the socket's parent, so without deleteLater a refused socket would
            // stay in memory as long as the listener does.
            socket->close();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Input not taken stays in the kernel, where it holds the client back.
        socket->setReadBufferSize(kReadChunkBytes);
        auto connection = std::make_shared<Connection>();
        connection->server = this;
        connection->socket = socket;
        connection->peer = Peer(*socket);
        connections_.push_back(connection);
        // The handlers hold the connection weakly, so that signals on a socket do not keep an
        // entry alive after Forget has removed it.
        std::weak_ptr<Connection> weak = connection;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, weak] {
            if (auto alive = weak.lock()) {
                ReadInput(alive);
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, weak] {
            if (auto alive = weak.lock()) {
                // Whole lines sent before leaving still run; a half line does not.
                ReadInput(alive);
                // With commands still waiting this only lets the socket go; the last of those
                // commands then removes the entry.
                Forget(*alive);
            }
        });
        // Bytes that came in before readyRead was connected raise no new signal by themselves, so
        // they are read here.
        if (socket->bytesAvailable() > 0) {
            ReadInput(connection);
        }
    }
}

void RigTcpServer::ReadInput(const std::shared_ptr<Connection>& connection) {
    // The waiting limit applies only while the client is connected. Once it has left, the
    // disconnected handler makes the last read before the socket goes, so everything buffered is
    // taken whatever the count.
    const auto mayRead = [&connection] {
        QTcpSocket* socket = connection->socket;
        return socket != nullptr && !connection->closing && socket->bytesAvailable() > 0 &&
               (connection->waiting < kMaxWaitingCommands ||
                socket->state() != QAbstractSocket::ConnectedState);
    };
    // The limit is tested between chunks, not between commands, so the count can pass it: a full
    // chunk of "f\n" lines adds 2048 at once.
    while (mayRead()) {
        const QByteArray chunk = connection->socket->read(kReadChunkBytes);
        // The splitter keeps an unfinished line for the next chunk: "f\nm" gives the piece "f" now
        // and holds "m" until its line end arrives.
        for (auto& piece :
             connection->splitter.Feed(std::string_view(chunk.constData(), chunk.size()))) {
            if (piece.overlong) {
                // The refusal is queued like a command instead of being written here, so that its
                // "RPRT -8" comes after the replies to the lines before it.
                rigctl::Request refusal;
                refusal.status = rigctl::kRigProtocolError;
                Enqueue(connection, std::move(refusal));
                continue;
            }
            for (rigctl::Request& request : rigctl::ParseLine(piece.text)) {
                Enqueue(connection, std::move(request));
            }
        }
    }
}

void RigTcpServer::Enqueue(const std::shared_ptr<Connection>& connection, rigctl::Request request) {
    ++connection->waiting;
    // The closure captures the shared connection and not `this`, since it may run after the server
    // is destroyed; the cleared server pointer is what tells it so.
    receiver_.WhenIdle([connection, request = std::move(request)] {
        RigTcpServer* server = connection->server;
        if (server == nullptr) {
            return;
        }
        // Lowered even for a command that Run will skip because the connection is closing;
        // otherwise the count would not reach zero and Forget would keep the entry.
        --connection->waiting;
        server->Run(*connection, request);
        // Input left unread while too much was waiting: take it up again, as an event of
        // its own so that reading never nests inside a command.
        QTcpSocket* socket = connection->socket;
        // The test is for equality, so a backlog draining from 80 to 0 asks for one read, at the
        // step from 64 to 63, and not one after each command below the limit.
        if (socket != nullptr && !connection->closing &&
            connection->waiting == kMaxWaitingCommands - 1 && socket->bytesAvailable() > 0) {
            std::weak_ptr<Connection> weak = connection;
            QMetaObject::invokeMethod(
                socket,
                [weak] {
                    if (auto again = weak.lock(); again && again->server != nullptr) {
                        again->server->ReadInput(again);
                    }
                },
                Qt::QueuedConnection);
        }
        server->Forget(*connection);
    });
}

void RigTcpServer::Run(Connection& connection, const rigctl::Request& request) {
    // Commands that were queued behind a quit end here: of "f", "q", "m" sent together, "m" is
    // neither run nor answered.
    if (connection.closing) {
        return;
    }
    const rigctl::CommandResult result = protocol_.Execute(request);
    // The backend is shared by all clients, so its texts are taken right after the command, while
    // they can still be put down to this peer.
    for (const std::string& error : backend_.TakeErrors()) {
        ReportFailure(QStringLiteral("%1: %2").arg(connection.peer, QString::fromStdString(error)));
    }
    Send(connection, rigctl::FormatReply(request, result));
    if (result.closeConnection) {
        connection.closing = true;
        // Send may have dropped the client and cleared the socket, hence the fresh look.
        // disconnectFromHost lets buffered replies go out before it closes, where abort() would
        // discard them.
        if (QTcpSocket* socket = connection.socket) {
            socket->disconnectFromHost();
        }
    }
}

void RigTcpServer::Send(Connection& connection, const std::string& reply) {
    QTcpSocket* socket = connection.socket;
    // An empty reply is what a quit gives. Commands of a client that has left still run, and only
    // their replies are discarded here.
    if (reply.empty() || socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // One write per reply: clients that read once per command get it whole.
    socket->write(reply.data(), static_cast<qint64>(reply.size()));
    // Qt sends from the event loop; hand the kernel what it takes before judging the client.
    if (socket->bytesToWrite() > kMaxUnsentBytes) {
        socket->flush();
        if (socket->bytesToWrite() > kMaxUnsentBytes) {
            Drop(connection, QStringLiteral("it does not read its replies"));
        }
    }
}

void RigTcpServer::Drop(Connection& connection, const QString& why) {
    ReportFailure(QStringLiteral("dropped %1: %2").arg(connection.peer, why));
    connection.closing = true;
    if (QTcpSocket* socket = connection.socket) {
        // Cleared first and with the handlers disconnected, so abort() cannot lead back into
        // ReadInput or Forget for this connection. The entry itself stays until Forget runs at the
        // end of the queued command.
        connection.socket = nullptr;
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
}

// Runs after each command and on disconnection, so it may meet a connection twice; the second time
// it finds no entry to erase. A socket still closing is left alone until its disconnected signal.
void RigTcpServer::Forget(Connection& connection) {
    if (QTcpSocket* socket = connection.socket;
        socket != nullptr && socket->state() == QAbstractSocket::UnconnectedState) {
        connection.socket = nullptr;
        socket->disconnect();
        // Deferred because this can run inside the socket's own disconnected signal, where
        // deleting it at once would destroy the sender.
        socket->deleteLater();
    }
    if (connection.socket == nullptr && connection.waiting == 0) {
        // The caller holds its own shared pointer, so the connection outlives this.
        std::erase_if(connections_,
                      [&connection](const auto& kept) { return kept.get() == &connection; });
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
