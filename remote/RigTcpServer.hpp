#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "receiver/Receiver.hpp"
#include "remote/ListenAddress.hpp"
#include "remote/ReceiverRigBackend.hpp"
#include "rigctl/RigServer.hpp"

class QTcpServer;

namespace quendal::remote {

// The rig-control server of one receiver. Clients' commands run one at a time in the order
// they arrive, each as its own piece of work on the panel's thread through
// Receiver::WhenIdle, so none runs inside a handler or its error box. A client that
// floods, never reads or sends nonsense costs only its own connection.
class RigTcpServer {
public:
    static constexpr int kMaxClients = 16;
    // Replies a client has not taken yet; past this it is dropped.
    static constexpr qint64 kMaxUnsentBytes = 256 * 1024;
    // Commands of one client waiting for the panel; past this its input is left unread,
    // so the socket's flow control holds the client back.
    static constexpr int kMaxWaitingCommands = 64;

    using FailureListener = std::function<void(const QString& message)>;

    RigTcpServer(receiver::Receiver& receiver, std::string versionText);
    ~RigTcpServer();
    RigTcpServer(const RigTcpServer&) = delete;
    RigTcpServer& operator=(const RigTcpServer&) = delete;

    // False, with the reason in `error`, when the address cannot be used.
    bool Listen(const ListenAddress& address, QString* error);
    // Where it listens; the port the system chose for port 0.
    ListenAddress Address() const;
    int ClientCount() const;

    // Told of every failure besides stderr: a command the board refused or a client dropped.
    void SetFailureListener(FailureListener listener) { failureListener_ = std::move(listener); }

private:
    struct Connection;

    void Accept();
    void ReadInput(const std::shared_ptr<Connection>& connection);
    void Enqueue(const std::shared_ptr<Connection>& connection, rigctl::Request request);
    void Run(Connection& connection, const rigctl::Request& request);
    void Send(Connection& connection, const std::string& reply);
    void Drop(Connection& connection, const QString& why);
    // Lets a connection go once its client has left and nothing of it waits.
    void Forget(Connection& connection);
    void ReportFailure(const QString& message);

    receiver::Receiver& receiver_;
    ReceiverRigBackend backend_;
    rigctl::RigServer protocol_;
    std::unique_ptr<QTcpServer> listener_;
    std::vector<std::shared_ptr<Connection>> connections_;
    FailureListener failureListener_;
};

}  // namespace quendal::remote
