// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "web/ListenerLinks.hpp"
#include "web/PageLabels.hpp"
#include "web/WebLimits.hpp"

class QTcpServer;
class QTcpSocket;
class QThread;
class QWebSocket;
class QWebSocketServer;

namespace quendal::receiver {
class Receiver;
}

namespace quendal::web {

struct ListenerCommand;

// The audio a page gets: IMA ADPCM at this rate, 48 kbit/s.
inline constexpr int kWebAudioRate = 12000;
// The waterfall's rows: this many bins over the band, this many a second
// (not a divisor of common periods, so that steady pulses do not beat).
inline constexpr std::size_t kWaterfallBins = 1024;
inline constexpr int kWaterfallRowMilliseconds = 80;

// Binary frames to the page start with a type byte.
inline constexpr std::uint8_t kAudioFrame = 1;
inline constexpr std::uint8_t kWaterfallFrame = 2;

// The web receiver: the page at / and, at /ws, a WebSocket per listener with a
// channel of their own in the band (tuned, moded and filtered by their page),
// its audio and the band's waterfall. Made and used on the panel's thread,
// which decides everything; the listeners' connections, their audio's coding
// and all sending are spread over a few threads of their own (ListenerLinks).
//
// At most this many sending threads; by default one per core.
inline constexpr int kMaxSendingThreads = 4;

class WebReceiverServer : public QObject {
    Q_OBJECT
public:
    // What idle time is measured on; tests step it instead of waiting an hour.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // With `tls` the page and its WebSocket are served over HTTPS and WSS only.
    // `sendingThreads` 0: one per core, at most kMaxSendingThreads.
    WebReceiverServer(receiver::Receiver& receiver, WebLimits limits,
                      std::optional<QSslConfiguration> tls = std::nullopt,
                      Clock clock = &std::chrono::steady_clock::now, int sendingThreads = 0,
                      QObject* parent = nullptr);
    ~WebReceiverServer() override;

    // False and why when the address cannot be listened on.
    bool Listen(const QHostAddress& address, quint16 port, QString* why);
    // "http://127.0.0.1:8073/" (https with TLS), as printed once it listens.
    QString Url() const;
    int ListenerCount() const { return static_cast<int>(listeners_.size()); }
    // The band plan's and the memories' names for the pages' axis; every page
    // gets those inside its band at once and whenever the band moves.
    void SetLabels(std::vector<PageLabel> labels);

private:
    struct Listener;

    void TakeConnection();
    void ReadRequest(QTcpSocket* socket);
    // With `headOnly` (a HEAD request) the head alone, with the body's length.
    void Reply(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
               bool headOnly = false);
    // A WebSocket's handshake: to a sending thread, or refused with why.
    void TakeListener(QTcpSocket* socket);
    void RefuseWebSocket();
    // From the sending threads.
    void Opened(std::uint32_t channel);
    void Received(std::uint32_t channel, const QString& text);
    void Closed(std::uint32_t channel);
    // To a listener's page, sent together with everything else this turn of the loop.
    void Post(Listener& listener, Outgoing outgoing);
    void PostText(Listener& listener, const QString& text);
    void Flush();
    void Drop(Listener& listener, const QString& why);
    void Command(Listener& listener, const QString& text);
    void PushChannel(Listener& listener);
    void SendState(Listener& listener);
    void SendBand(Listener& listener);
    void SendNotice(Listener& listener, const QString& text);
    void Operate(Listener& listener, const ListenerCommand& command);
    void TryPassword(Listener& listener, const std::string& password);
    void PasswordChecked(std::uint32_t channel, bool right);
    Listener* Find(std::uint32_t channel);
    void RetryChanges();
    void SendWaterfall();
    void SendMeters();
    void SendWhereOthersListen();
    void BandMaybeMoved();
    void RemoveDropped();
    bool Inside(double hz) const;
    QString BandText() const;

    receiver::Receiver& receiver_;
    WebLimits limits_;
    Clock clock_;
    bool secure_;
    QTcpServer* http_;
    // Only for refusals: their pages are told why once their WebSocket is open.
    QWebSocketServer* sockets_;
    std::map<std::pair<QString, quint16>, QString> refusals_;
    struct Sender {
        std::unique_ptr<QThread> thread;
        std::unique_ptr<ListenerLinks> links;
        std::vector<Outgoing> outbox;
    };
    std::vector<Sender> senders_;
    bool flushQueued_ = false;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<PageLabel> labels_;
    // Wrong passwords in a row from an address, and when it may try again.
    struct Tries {
        int failures = 0;
        QDeadlineTimer notBefore;
    };
    std::map<QString, Tries> tries_;
    QTimer retryTimer_;
    QTimer waterfallTimer_;
    QTimer meterTimer_;
    int metersSinceWhere_ = 0;
    double bandCentreHz_ = 0;
    int bandRate_ = 0;
};

}  // namespace quendal::web
