// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace quendal::receiver {
class ChannelTap;
}

namespace quendal::web {

// What the panel's thread hands a listener's connection: a text or binary frame,
// or the close with its reason (sent as a last text first).
struct Outgoing {
    enum class Kind { Text, Binary, Close };
    std::uint32_t listener = 0;
    Kind kind = Kind::Text;
    QString text;
    QByteArray binary;

    static Outgoing Text(QString text) { return {0, Kind::Text, std::move(text), {}}; }
    static Outgoing Binary(QByteArray binary) { return {0, Kind::Binary, {}, std::move(binary)}; }
    static Outgoing Close(QString why) { return {0, Kind::Close, std::move(why), {}}; }
};

// The message that tells a page why it is closed, sent before the close.
QString ClosedText(const QString& why);

// The connections of a share of the listeners, on a thread of its own: their
// WebSockets, the coding of their audio from their channels' taps, and every
// frame to them. The panel's thread decides what is sent and reaches this only
// through queued calls; this reaches it only through its queued signals, so a
// slow page or a busy socket never holds up the panel or the other threads'
// listeners.
class ListenerLinks : public QObject {
    Q_OBJECT
public:
    // `sendQueueBytes`: what may wait for one page before it is disconnected.
    explicit ListenerLinks(std::int64_t sendQueueBytes);
    ~ListenerLinks() override;

    // Everything below on this object's own thread (queued calls).

    // Makes the pump and the WebSocket server, once the thread runs.
    void Start();
    // Takes a connection whose WebSocket handshake is still to be read (moved
    // to this thread already) for `listener`, whose channel's audio is `tap`.
    void Take(std::uint32_t listener, QTcpSocket* socket,
              std::shared_ptr<receiver::ChannelTap> tap);
    void Deliver(const std::vector<Outgoing>& batch);
    // Closes every connection and frees everything this thread made.
    void Shutdown();

signals:
    void Opened(std::uint32_t listener);
    void Received(std::uint32_t listener, const QString& text);
    // The page left, or was disconnected here (and told why).
    void Closed(std::uint32_t listener);

private:
    struct Link;

    void TakeWebSocket();
    void Close(Link& link, const QString& why);
    void Forget(std::uint32_t listener);
    void SendAudio();
    void SendAudio(Link& link);

    std::int64_t sendQueueBytes_;
    QWebSocketServer* handshakes_ = nullptr;
    QTimer* pump_ = nullptr;
    // Taken and waiting for their handshake, by the peer's address and port.
    using Peer = std::pair<QString, quint16>;
    std::map<Peer, std::unique_ptr<Link>> waiting_;
    std::unordered_map<std::uint32_t, std::unique_ptr<Link>> links_;
    std::vector<float> audio_;
    std::vector<std::int16_t> pcm_;
    std::vector<std::uint8_t> frame_;
};

}  // namespace quendal::web
