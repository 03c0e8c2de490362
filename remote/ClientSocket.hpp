#pragma once

#include <QHostAddress>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace quendal::remote {

// One accepted TCP connection over its own descriptor. Unlike QTcpSocket it keeps sending
// after the peer has half-closed: a client that writes its commands and shuts down its
// sending side ("nc -q1", "nc -N") still gets every reply, and the connection closes only
// when its owner says so. Panel thread only.
class ClientSocket {
public:
    struct Handlers {
        std::function<void(std::string_view bytes)> received;
        // The peer sends no more: it half-closed or closed. Replies may still go out.
        std::function<void()> inputEnded;
        // Reset by the peer or a write refused: the socket has closed itself.
        std::function<void()> lost;
        // Some of the unsent bytes have gone out.
        std::function<void()> wrote;
    };

    // Takes over `descriptor`. The handlers may call Close() but must not destroy the socket.
    ClientSocket(int descriptor, Handlers handlers);
    ~ClientSocket();
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    bool IsOpen() const { return descriptor_ >= 0; }
    // The peer, an IPv4-mapped IPv6 address as the IPv4 address it is.
    const QHostAddress& PeerAddress() const { return peerAddress_; }
    quint16 PeerPort() const { return peerPort_; }

    // Input left unread stays in the kernel, where its flow control holds the client back.
    void SetReading(bool reading);
    // Takes what has arrived now, as if the socket had announced it.
    void ReadNow();
    // Hands the kernel what it takes and keeps the rest: at once, or while `received` runs,
    // together with the other replies to that input. False if the peer is gone (the socket
    // has then closed itself; `lost` is not called).
    bool Write(std::string_view bytes);
    std::size_t Unsent() const { return unsent_.size() - unsentStart_; }
    // Closes after what the kernel holds; what waits unsent here is dropped.
    void Close();

private:
    // False if the peer is gone.
    bool SendUnsent();
    void WriteReady();
    void UpdateNotifiers();

    struct LaterDeleter {
        void operator()(QSocketNotifier* notifier) const;
    };

    int descriptor_;
    Handlers handlers_;
    QHostAddress peerAddress_;
    quint16 peerPort_ = 0;
    bool reading_ = true;
    bool batching_ = false;  // `received` runs
    bool inputEnded_ = false;
    std::string unsent_;
    std::size_t unsentStart_ = 0;
    std::unique_ptr<QSocketNotifier, LaterDeleter> readNotifier_;
    std::unique_ptr<QSocketNotifier, LaterDeleter> writeNotifier_;
};

}  // namespace quendal::remote
