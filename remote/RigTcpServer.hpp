#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/Receiver.hpp"
#include "remote/ClientLimits.hpp"
#include "remote/ListenAddress.hpp"
#include "remote/ReceiverRigBackend.hpp"
#include "rigctl/RigServer.hpp"

class QHostAddress;
class QTcpServer;

namespace quendal::remote {

// The rig-control server of one receiver. Clients' commands run one at a time in the order
// they arrive, each as its own piece of work on the panel's thread through
// Receiver::WhenIdle, so none runs inside a handler or its error box. A command that makes
// a pass replies once the pass has come back from the adapter; meanwhile the panel and the
// other clients go on, and the commands its client sent after it wait, so that each
// client's replies keep their order. A client that
// floods, never reads, sends nonsense or holds a line open costs only its own connection.
// A client that stops sending (a half-close) gets every reply to what it sent, then the
// close; it holds no place meanwhile.
class RigTcpServer {
public:
    static constexpr int kMaxClients = kMaxRigClients;
    // Connections still being answered after their clients stopped sending; past this a new
    // client is refused, so that clients leaving faster than the panel answers them cannot
    // use up the process's descriptors.
    static constexpr int kMaxLeaving = 64;
    // Replies a client has not taken yet; past this it is dropped.
    static constexpr std::size_t kMaxUnsentBytes = 256 * 1024;
    // Commands of one client waiting for the panel; past this its input is left unread,
    // so the socket's flow control holds the client back.
    static constexpr int kMaxWaitingCommands = 64;

    using FailureListener = std::function<void(const QString& message)>;

    RigTcpServer(receiver::Receiver& receiver, std::string versionText, ClientLimits limits = {});
    ~RigTcpServer();
    RigTcpServer(const RigTcpServer&) = delete;
    RigTcpServer& operator=(const RigTcpServer&) = delete;

    // False, with the reason in `error`, when the address cannot be used.
    bool Listen(const ListenAddress& address, QString* error);
    // Where it listens; the port the system chose for port 0.
    ListenAddress Address() const;
    // Clients holding a place: connected and still sending.
    int ClientCount() const;
    // Connections open, those still being answered after their clients stopped sending too.
    int ConnectionCount() const;

    // Told of every failure besides stderr: a command the board refused, a client refused or
    // dropped.
    void SetFailureListener(FailureListener listener) { failureListener_ = std::move(listener); }

private:
    struct Connection;
    class Listener;

    void Accept(int descriptor);
    // Why a client from `address` cannot have a place; empty if it can.
    QString Refusal(const QHostAddress& address);
    void Receive(const std::shared_ptr<Connection>& connection, std::string_view bytes);
    void Enqueue(const std::shared_ptr<Connection>& connection, rigctl::Request request);
    // One turn for the connection: its next command, unless one still waits for its reply.
    void Schedule(const std::shared_ptr<Connection>& connection);
    void RunNext(const std::shared_ptr<Connection>& connection);
    void Answer(const std::shared_ptr<Connection>& connection, const rigctl::Request& request,
                const rigctl::CommandResult& result);
    void Send(Connection& connection, const std::string& reply);
    void IdleTimeout(Connection& connection);
    void Drop(Connection& connection, const QString& why);
    // After anything that may change what a connection waits for: its reading, its idle
    // timer, its close once all is answered, and letting it go once nothing of it waits.
    void Settle(Connection& connection, bool restartIdleTimer = false);
    void ReportFailure(const QString& message);

    receiver::Receiver& receiver_;
    ReceiverRigBackend backend_;
    rigctl::RigServer protocol_;
    ClientLimits limits_;
    std::unique_ptr<QTcpServer> listener_;
    std::vector<std::shared_ptr<Connection>> connections_;
    bool forgetScheduled_ = false;
    FailureListener failureListener_;
};

}  // namespace quendal::remote
