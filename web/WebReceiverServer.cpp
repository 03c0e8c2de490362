// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebReceiverServer.hpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "dsp/SignalMeter.hpp"
#include "receiver/ChannelSet.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "web/ListenerCommand.hpp"
#include "web/ListenerLinks.hpp"
#include "web/OperatorPassword.hpp"
#include "web/PageFiles.hpp"
#include "web/WaterfallRow.hpp"

namespace quendal::web {
namespace {

// A request's head larger than this is refused.
constexpr qint64 kMaxRequestHeadBytes = 8192;
// A connection that has not finished its request by then is closed.
constexpr int kRequestTimeoutMilliseconds = 10000;
// How often channel changes the channel set could not take yet are tried again.
constexpr int kRetryMilliseconds = 20;
// In bytes; a sixteenth of the default send queue of 256 KiB.
constexpr int kSocketSendBuffer = 16 * 1024;
// At this pace the idle check also runs five times a second, and the message about where others
// listen goes out every 2 s (10 readings of 200 ms).
constexpr int kMeterMilliseconds = 200;
// Where the others listen is told every this many meter readings, of at most this
// many frequencies (the most listened to), each to this many hertz.
constexpr int kMetersPerWhere = 10;
constexpr std::size_t kMaxWhereFrequencies = 100;
constexpr double kWhereResolutionHz = 100;
// A channel stays this far inside the band's edges, as the sub-receiver does.
constexpr double kEdgeMarginHz = receiver::kSubReceiverEdgeMarginHz;

// Ties a request's path to the name of a built-in file and the content type it is sent with.
struct PageType {
    const char* path;
    const char* file;
    const char* type;
};
// Only paths listed here are served. A file that is built in but has no row gets a 404, and so
// does a row whose file is not built in.
constexpr PageType kPageTypes[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/page.js", "page.js", "text/javascript; charset=utf-8"},
    {"/page.css", "page.css", "text/css; charset=utf-8"},
};

// 400 comes out of the default case, so any new status needs a case of its own or it would be
// worded as a bad request.
QByteArray StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Bad Request";
    }
}

// Three decimals show whole hertz: 7100500 Hz reads "7100.500 kHz".
QString KilohertzText(double hz) {
    return QString::number(hz / 1000.0, 'f', 3) + QStringLiteral(" kHz");
}

// QSslServer is a QTcpServer, so the rest of the class handles plain and encrypted connections by
// the same code. The parent owns the server made here.
QTcpServer* MakeServer(const std::optional<QSslConfiguration>& tls, QObject* parent) {
    if (!tls) {
        return new QTcpServer(parent);
    }
    auto* server = new QSslServer(parent);
    server->setSslConfiguration(*tls);
    // A handshake that never ends holds nothing for long, as a request does not.
    server->setHandshakeTimeout(kRequestTimeoutMilliseconds);
    return server;
}

QString Json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

// What the server keeps for one connected page, from TakeListener until RemoveDropped. The
// server's own methods read and change it; the sending thread gets only the channel number, the
// socket and a shared hold on the tap. Work that finishes later must carry the channel number and
// look the listener up with Find, as a pointer may be stale by then.
struct WebReceiverServer::Listener {
    QHostAddress peer;
    // Also the listener's name towards its sending thread.
    receiver::ChannelId channel = 0;
    // Its meter's level; the sending thread reads its audio.
    std::shared_ptr<receiver::ChannelTap> tap;
    // Index into senders_, chosen once in TakeListener; all of this page's messages go through
    // that one thread, which keeps them in order.
    std::size_t sender = 0;
    // The WebSocket's handshake is done: what is sent reaches the page.
    bool opened = false;
    // The absolute frequency asked for, not an offset. It is kept when the band moves away, so the
    // channel can sound again by itself when the band comes back.
    double hz = 0;
    dsp::DemodMode mode = dsp::DemodMode::AM;
    double filterHz = 0;
    // Squelch, noise blanker, noise reduction and notch: only those fields are used.
    dsp::DemodSettings tools;
    // The waterfall's zoom and the frequency it is centred on, and the stretch of
    // the band's spectrum the page was last told it shows.
    int zoom = 1;
    // Starts at the tuned frequency, but after that only a Pan command moves it: tuning does not
    // drag the view along.
    double viewHz = 0;
    // Starts with a count of 0, which matches no span a row is cut from, so the first row is
    // preceded by a "view" message.
    SpectrumSpan shownSpan;
    // Outside the band the board gives now: muted until tuned back inside.
    bool outside = false;
    // A change the channel set could not take yet, tried again on the next pump.
    bool changePending = false;
    // Set when the page is to go. The entry stays in listeners_ until RemoveDropped runs, so loops
    // over the list must skip it.
    bool dropped = false;
    // Set by PasswordChecked alone. It belongs to this connection, so a reloaded page has to log
    // in again.
    bool isOperator = false;
    // True from the start of a password check until its answer is back; further logins from this
    // page are ignored meanwhile.
    bool checkingPassword = false;
    std::chrono::steady_clock::time_point lastAction;
};

// Sets up the sending threads, signals and timers, but serves nobody yet: the port opens and the
// timers start in Listen. The receiver is held by reference and must outlive the server, whose
// destructor still removes channels from it.
WebReceiverServer::WebReceiverServer(receiver::Receiver& receiver, WebLimits limits,
                                     std::optional<QSslConfiguration> tls, Clock clock,
                                     int sendingThreads, QObject* parent)
    : QObject(parent),
      receiver_(receiver),
      limits_(limits),
      clock_(std::move(clock)),
      secure_(tls.has_value()),
      http_(MakeServer(tls, this)),
      // In its plain mode over TLS too: it is handed sockets already encrypted.
      sockets_(new QWebSocketServer(QStringLiteral("Quendal SDR"), QWebSocketServer::NonSecureMode,
                                    this)) {
    // Over TLS a connection is pending only once its handshake is done.
    connect(http_, &QTcpServer::pendingConnectionAvailable, this,
            &WebReceiverServer::TakeConnection);
    // This server is never told to listen; its only connections are those TakeListener hands it to
    // be refused. Accepted pages go to a ListenerLinks instead.
    connect(sockets_, &QWebSocketServer::newConnection, this, &WebReceiverServer::RefuseWebSocket);
    // Zero or less means one thread per processor core, from 1 up to kMaxSendingThreads. A
    // positive number is taken as given.
    if (sendingThreads <= 0) {
        sendingThreads = std::clamp(QThread::idealThreadCount(), 1, kMaxSendingThreads);
    }
    for (int i = 0; i < sendingThreads; ++i) {
        Sender sender;
        sender.thread = std::make_unique<QThread>();
        sender.thread->setObjectName(QStringLiteral("web sending %1").arg(i + 1));
        // Made without a parent, because Qt does not move an object that has one to another
        // thread.
        sender.links = std::make_unique<ListenerLinks>(limits_.SendQueueBytes());
        sender.links->moveToThread(sender.thread.get());
        // Taken before the sender is moved into the vector. The object itself stays where it is,
        // so the pointer remains good for the connections and the queued Start.
        ListenerLinks* links = sender.links.get();
        connect(links, &ListenerLinks::Opened, this, &WebReceiverServer::Opened);
        connect(links, &ListenerLinks::Received, this, &WebReceiverServer::Received);
        connect(links, &ListenerLinks::Closed, this, &WebReceiverServer::Closed);
        sender.thread->start();
        // Queued, so that Start runs in the sending thread once its event loop is up, and not
        // here.
        QMetaObject::invokeMethod(links, &ListenerLinks::Start, Qt::QueuedConnection);
        senders_.push_back(std::move(sender));
    }
    connect(&receiver_, &receiver::Receiver::Changed, this, &WebReceiverServer::BandMaybeMoved);
    connect(&receiver_, &receiver::Receiver::RunningChanged, this,
            &WebReceiverServer::BandMaybeMoved);
    retryTimer_.setInterval(kRetryMilliseconds);
    connect(&retryTimer_, &QTimer::timeout, this, &WebReceiverServer::RetryChanges);
    waterfallTimer_.setInterval(kWaterfallRowMilliseconds);
    connect(&waterfallTimer_, &QTimer::timeout, this, &WebReceiverServer::SendWaterfall);
    meterTimer_.setInterval(kMeterMilliseconds);
    connect(&meterTimer_, &QTimer::timeout, this, &WebReceiverServer::SendMeters);
    // Remembers the band as it is now; otherwise the receiver's first change of any kind would be
    // announced to the pages as a moved band.
    bandCentreHz_ = receiver_.CentreHz();
    bandRate_ = receiver_.SampleRate();
}

// The order matters: signals are cut first so that nothing calls back into a server being torn
// down, then the links shut down in their own thread, and only then does that thread end. The
// blocking call would deadlock if the server were destroyed from one of its sending threads.
WebReceiverServer::~WebReceiverServer() {
    for (Sender& sender : senders_) {
        sender.links->disconnect(this);
        QMetaObject::invokeMethod(sender.links.get(), &ListenerLinks::Shutdown,
                                  Qt::BlockingQueuedConnection);
        sender.thread->quit();
        // A QThread must have finished before it is destroyed, which happens when senders_ goes.
        sender.thread->wait();
    }
    // The channels go last, when no sending thread is left to read their audio.
    for (const auto& listener : listeners_) {
        if (listener->channel != 0) {
            receiver_.Pipeline().Channels().Remove(listener->channel);
        }
    }
}

// On failure the reason goes to `why`, if one was given, and the timers stay off, so no rows or
// meters are worked out for a server that cannot be reached.
bool WebReceiverServer::Listen(const QHostAddress& address, quint16 port, QString* why) {
    if (!http_->listen(address, port)) {
        if (why) {
            *why = QStringLiteral("cannot listen on %1 port %2: %3")
                       .arg(address.toString())
                       .arg(port)
                       .arg(http_->errorString());
        }
        return false;
    }
    retryTimer_.start();
    waterfallTimer_.start();
    meterTimer_.start();
    return true;
}

// An IPv6 address needs brackets, or its colons would run into the port's. The port is asked of
// the socket, so it is the real one even if Listen was given 0 and the system chose.
QString WebReceiverServer::Url() const {
    const QHostAddress address = http_->serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1://%2:%3/")
        .arg(secure_ ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(http_->serverPort());
}

// One signal may stand for several waiting connections, so the loop takes them until none is left.
void WebReceiverServer::TakeConnection() {
    while (QTcpSocket* socket = http_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Tied to `this`, so that ReadRequest can later cut the connection by naming the server as
        // the receiver.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        // A request that never ends holds nothing for long.
        auto* deadline = new QTimer(socket);
        // ReadRequest finds the timer again by this name when a WebSocket takes over; the two
        // strings must match. As a child of the socket, the timer is deleted with it.
        deadline->setObjectName(QStringLiteral("request deadline"));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        deadline->start(kRequestTimeoutMilliseconds);
    }
}

// Runs on each arrival of bytes and starts again from the head's first byte, since nothing is
// consumed until the head is complete. It then either hands the socket to TakeListener or answers
// once through Reply.
void WebReceiverServer::ReadRequest(QTcpSocket* socket) {
    // Peeked, not read: a WebSocket's handshake is read again by its server.
    const QByteArray head = socket->peek(kMaxRequestHeadBytes + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    // No blank line yet: wait for more bytes, unless the limit is already passed.
    if (end < 0) {
        if (head.size() > kMaxRequestHeadBytes) {
            Reply(socket, 431, "text/plain", "The request is too large.\n");
        }
        return;
    }
    // Splitting at the line feed leaves a carriage return on each line; the trimming below removes
    // it.
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        Reply(socket, 400, "text/plain", "The request is not understood.\n");
        return;
    }
    const QByteArray& method = requestLine[0];
    const QByteArray& target = requestLine[1];
    // The query is dropped, so "/page.js?v=2" is served as "/page.js".
    const QByteArray path =
        target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    bool upgrade = false;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is no header and is passed over. Name
        // and value are compared in lower case, as browsers differ in how they write them.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "upgrade" &&
            line.mid(colon + 1).trimmed().toLower() == "websocket") {
            upgrade = true;
        }
    }
    if (path == "/ws" && upgrade && method == "GET") {
        // Bytes that arrive from now on are WebSocket frames and must not come back to
        // ReadRequest. The deadline has to go as well, or it would abort the page's connection ten
        // seconds after it was made.
        disconnect(socket, nullptr, this, nullptr);
        // From here on the WebSocket owns it.
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        delete socket->findChild<QTimer*>(QStringLiteral("request deadline"),
                                          Qt::FindDirectChildrenOnly);
        // A small kernel buffer: what a slow page cannot take piles up where the send
        // queue's limit sees it, instead of as seconds of delay in the kernel.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketSendBuffer);
        TakeListener(socket);
        return;
    }
    // Takes the head and its four closing bytes off the socket. The WebSocket branch above must
    // not do this, as its handshake is still to be read.
    socket->read(end + 4);
    if (method != "GET" && method != "HEAD") {
        Reply(socket, 405, "text/plain", "Only GET is served here.\n");
        return;
    }
    for (const PageType& page : kPageTypes) {
        if (path != page.path) {
            continue;
        }
        for (const PageFile& file : PageFiles()) {
            // The reply refers to the built-in text without a copy of its own; Reply joins it to
            // the head before it returns.
            if (file.name == page.file) {
                Reply(socket, 200, page.type,
                      QByteArray::fromRawData(file.content.data(),
                                              static_cast<qsizetype>(file.content.size())),
                      method == "HEAD");
                return;
            }
        }
    }
    Reply(socket, 404, "text/plain", "Nothing here.\n");
}

// Sends one whole answer and closes. The length given is that of the full body even when headOnly
// leaves the body out, as HTTP expects for HEAD.
void WebReceiverServer::Reply(QTcpSocket* socket, int status, const QByteArray& type,
                              const QByteArray& body, bool headOnly) {
    // Further bytes from the client must not start a second answer on this socket.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + StatusText(status) +
                       "\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\nCache-Control: no-cache"
                       "\r\nX-Content-Type-Options: nosniff"
                       "\r\nContent-Security-Policy: default-src 'self'; connect-src 'self'"
                       "\r\nConnection: close\r\n\r\n";
    if (!headOnly) {
        reply += body;
    }
    socket->write(reply);
    // Closes only after the written bytes have gone out. The request deadline is still running, so
    // a client that takes too long to read the answer is cut off by it.
    socket->disconnectFromHost();
}

// Checks the places in all, then those of the address, then asks for a channel, so a refused page
// never holds one. An accepted page becomes a Listener here, while its socket moves to a sending
// thread. Nothing is sent to it before Opened reports that the handshake is done.
void WebReceiverServer::TakeListener(QTcpSocket* socket) {
    const QHostAddress peer = socket->peerAddress();
    const auto refuse = [&](const QString& why) {
        // The page reads why once its WebSocket is open.
        refusals_[{peer.toString(), socket->peerPort()}] = why;
        sockets_->handleConnection(socket);
    };
    if (ListenerCount() >= limits_.listeners) {
        refuse(QStringLiteral("All %1 places are taken; try again later.").arg(limits_.listeners));
        return;
    }
    const auto fromPeer = std::count_if(listeners_.begin(), listeners_.end(),
                                        [&](const auto& l) { return l->peer.isEqual(peer); });
    if (fromPeer >= limits_.listenersPerAddress) {
        refuse(QStringLiteral("Your address already has %1 pages open here; close one first.")
                   .arg(limits_.listenersPerAddress));
        return;
    }
    std::string error;
    // At the page's audio rate straight from the channel: no second resampling.
    const auto channel = receiver_.Pipeline().Channels().Add(
        dsp::DemodSettings{.muted = true}, {.soundOutput = false}, error, kWebAudioRate);
    if (!channel) {
        refuse(QStringLiteral("The station cannot take another listener now: %1")
                   .arg(QString::fromStdString(error)));
        return;
    }
    auto listener = std::make_unique<Listener>();
    listener->peer = peer;
    listener->channel = *channel;
    listener->tap = receiver_.Pipeline().Channels().Tap(*channel);
    // A new page starts where the station itself is tuned, in its mode, but with that mode's
    // default filter width.
    listener->hz = receiver_.DialHz();
    listener->mode = receiver_.Settings().CurrentMode();
    listener->filterHz = dsp::DefaultFilterWidth(listener->mode);
    listener->viewHz = listener->hz;
    // Set beforehand, so that PushChannel does not take a start outside the band for a band that
    // has just moved.
    listener->outside = !Inside(listener->hz);
    listener->lastAction = clock_();
    // The thread with the fewest listeners takes it.
    std::vector<int> load(senders_.size(), 0);
    for (const auto& other : listeners_) {
        ++load[other->sender];
    }
    // Among equals the first wins: loads of 2, 1 and 1 give index 1.
    listener->sender =
        static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    ListenerLinks* links = senders_[listener->sender].links.get();
    PushChannel(*listener);
    listeners_.push_back(std::move(listener));
    // Qt refuses to move an object that still has a parent to another thread, so the server has to
    // let go of the socket first.
    socket->setParent(nullptr);
    socket->moveToThread(links->thread());
    // From here the socket belongs to the other thread and must not be touched in this one. The
    // tap is a shared pointer, so the links keep their own hold on it.
    QMetaObject::invokeMethod(
        links,
        [links, id = *channel, socket, tap = listeners_.back()->tap]() mutable {
            links->Take(id, socket, std::move(tap));
        },
        Qt::QueuedConnection);
}

// Finishes the refusals TakeListener began: by now the handshake is done and the page can read a
// message.
void WebReceiverServer::RefuseWebSocket() {
    while (QWebSocket* socket = sockets_->nextPendingConnection()) {
        const auto found = refusals_.find({socket->peerAddress().toString(), socket->peerPort()});
        const QString why = found != refusals_.end()
                                ? found->second
                                : QStringLiteral("The station cannot take another listener now.");
        // Forgotten once used, so that a later connection from the same address and port does not
        // get an old reason.
        if (found != refusals_.end()) {
            refusals_.erase(found);
        }
        // The full reason goes as a message first. The close frame has room for only 123 bytes of
        // text, so it gets a shortened copy.
        socket->sendTextMessage(ClosedText(why));
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why.left(120));
        socket->deleteLater();
    }
}

// `opened` must be set first, as Post throws away messages for a page that is not open. The band
// goes before the state, so the page knows the range before it hears where it is tuned.
void WebReceiverServer::Opened(std::uint32_t channel) {
    if (Listener* listener = Find(channel)) {
        listener->opened = true;
        SendBand(*listener);
        SendState(*listener);
    }
}

void WebReceiverServer::Received(std::uint32_t channel, const QString& text) {
    if (Listener* listener = Find(channel)) {
        Command(*listener, text);
    }
}

// The page has gone by itself, so no reason is sent. The entry is removed at once, whereas Drop
// leaves that to the event loop.
void WebReceiverServer::Closed(std::uint32_t channel) {
    if (Listener* listener = Find(channel)) {
        listener->dropped = true;
        RemoveDropped();
    }
}

// Puts a message in the outbox of the listener's thread and asks for one Flush, however many
// messages follow before the event loop runs again. Fifty rows for pages on two threads thus cross
// over in two calls instead of fifty. Messages to a page that is not open or already dropped
// vanish here, so callers need not check for that.
void WebReceiverServer::Post(Listener& listener, Outgoing outgoing) {
    if (!listener.opened || listener.dropped) {
        return;
    }
    // The message carries the channel number and no pointer, so it can still be delivered after
    // the Listener is gone.
    outgoing.listener = listener.channel;
    senders_[listener.sender].outbox.push_back(std::move(outgoing));
    if (!flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(this, &WebReceiverServer::Flush, Qt::QueuedConnection);
    }
}

void WebReceiverServer::PostText(Listener& listener, const QString& text) {
    Post(listener, Outgoing::Text(text));
}

void WebReceiverServer::Flush() {
    // Cleared first, so that a message posted after this asks for a new Flush.
    flushQueued_ = false;
    for (Sender& sender : senders_) {
        if (sender.outbox.empty()) {
            continue;
        }
        QMetaObject::invokeMethod(
            sender.links.get(),
            [links = sender.links.get(), batch = std::move(sender.outbox)] {
                links->Deliver(batch);
            },
            Qt::QueuedConnection);
        // A vector that was moved from holds nothing certain; clearing it makes it empty and ready
        // for use again.
        sender.outbox.clear();
    }
}

// Sends the reason and marks the listener, but leaves it in the list: SendMeters calls this while
// going through listeners_, and Command goes on using its reference. The removal waits for the
// event loop.
void WebReceiverServer::Drop(Listener& listener, const QString& why) {
    if (listener.dropped) {
        return;
    }
    // Posted before the mark is set, since Post discards whatever is meant for a dropped listener.
    Post(listener, Outgoing::Close(why));
    listener.dropped = true;
    QTimer::singleShot(0, this, &WebReceiverServer::RemoveDropped);
}

void WebReceiverServer::RemoveDropped() {
    // Partitioned, not filtered with remove_if, which would leave moved-from pointers at the end:
    // the channels of those leaving are still needed below. The others keep their order.
    const auto gone = std::stable_partition(listeners_.begin(), listeners_.end(),
                                            [](const auto& l) { return !l->dropped; });
    for (auto it = gone; it != listeners_.end(); ++it) {
        receiver_.Pipeline().Channels().Remove((*it)->channel);
    }
    listeners_.erase(gone, listeners_.end());
}

// A rate of zero means there is no band, and everything is outside. Otherwise the reach is half
// the rate less the margin, to both sides of the centre; BandText works with the same reach, so
// the two must stay in step.
bool WebReceiverServer::Inside(double hz) const {
    return receiver_.SampleRate() > 0 &&
           std::fabs(hz - receiver_.CentreHz()) <= receiver_.SampleRate() / 2.0 - kEdgeMarginHz;
}

QString WebReceiverServer::BandText() const {
    const double reach = receiver_.SampleRate() / 2.0 - kEdgeMarginHz;
    return KilohertzText(receiver_.CentreHz() - reach) + QStringLiteral(" to ") +
           KilohertzText(receiver_.CentreHz() + reach);
}

// Parses one message from the page, lets the operator's commands go to Operate, and applies the
// rest to the Listener. Commands that change the sound end in PushChannel and SendState, so the
// page always hears what now holds.
void WebReceiverServer::Command(Listener& listener, const QString& text) {
    if (listener.dropped) {
        return;
    }
    std::string why;
    const std::string bytes = text.toStdString();
    const auto command = ParseListenerCommand(bytes, why);
    if (!command) {
        // A message over the size limit ends the connection; one that is merely wrong gets a
        // notice, and the page may go on.
        if (bytes.size() > kMaxCommandBytes) {
            Drop(listener, QString::fromStdString(why));
        } else {
            SendNotice(listener, QString::fromStdString(why));
        }
        return;
    }
    // A ping returns before the clock is set, so a page left open does not count as in use just
    // because it keeps its connection alive.
    if (command->kind == ListenerCommand::Kind::Ping) {
        return;
    }
    listener.lastAction = clock_();
    if (command->kind == ListenerCommand::Kind::Login ||
        command->kind == ListenerCommand::Kind::Board ||
        command->kind == ListenerCommand::Kind::Input ||
        command->kind == ListenerCommand::Kind::Attenuator) {
        Operate(listener, *command);
        return;
    }
    switch (command->kind) {
        case ListenerCommand::Kind::Tune:
            if (!Inside(static_cast<double>(command->hz))) {
                SendNotice(listener,
                           QStringLiteral("%1 is outside the band the station "
                                          "receives now (%2).")
                               .arg(KilohertzText(static_cast<double>(command->hz)), BandText()));
                // Nothing has changed; the state is sent so that the page can return to the
                // frequency it still has.
                SendState(listener);
                return;
            }
            listener.hz = static_cast<double>(command->hz);
            break;
        case ListenerCommand::Kind::Mode:
            listener.mode = command->mode;
            // A width chosen for the old mode may not suit the new one, so each change of mode
            // brings back the default.
            listener.filterHz = dsp::DefaultFilterWidth(command->mode);
            break;
        case ListenerCommand::Kind::Filter:
            listener.filterHz =
                dsp::FilterWidthForPassband(listener.mode, static_cast<double>(command->hz));
            break;
        case ListenerCommand::Kind::Squelch:
            // The threshold is taken only when switching on. Switching off keeps the last one, and
            // SendState goes on reporting it; the blanker and the noise reduction work the same
            // way.
            listener.tools.squelch = command->on;
            if (command->on) {
                listener.tools.squelchDbfs = static_cast<double>(command->hz);
            }
            break;
        case ListenerCommand::Kind::Blanker:
            listener.tools.noiseBlanker = command->on;
            if (command->on) {
                listener.tools.noiseBlankerThreshold = static_cast<double>(command->hz);
            }
            break;
        case ListenerCommand::Kind::Reduction:
            listener.tools.noiseReduction = command->on;
            if (command->on) {
                // The page speaks in percent: 35 becomes 0.35 here, and SendState turns it back
                // into 35.
                listener.tools.noiseReductionLevel = static_cast<float>(command->hz) / 100.0f;
            }
            break;
        case ListenerCommand::Kind::Notch:
            listener.tools.autoNotch = command->on;
            break;
        case ListenerCommand::Kind::Zoom:
            // The view changes with the next row, which tells the page its span.
            listener.zoom = static_cast<int>(command->hz);
            return;
        // Like the zoom, this touches only the picture, so the channel need not be changed and no
        // state is sent.
        case ListenerCommand::Kind::Pan:
            listener.viewHz = static_cast<double>(command->hz);
            return;
        default:
            break;
    }
    PushChannel(listener);
    SendState(listener);
}

// Answers from other threads may arrive after a listener has left; for those, and for one already
// marked as dropped, this gives null and the caller does nothing.
WebReceiverServer::Listener* WebReceiverServer::Find(std::uint32_t channel) {
    for (const auto& listener : listeners_) {
        if (listener->channel == channel && !listener->dropped) {
            return listener.get();
        }
    }
    return nullptr;
}

// Login is open to every page, while the other commands need a login that succeeded on this same
// connection.
void WebReceiverServer::Operate(Listener& listener, const ListenerCommand& command) {
    if (command.kind == ListenerCommand::Kind::Login) {
        TryPassword(listener, command.password);
        return;
    }
    if (!listener.isOperator) {
        SendNotice(listener, QStringLiteral("Only the operator may change the board."));
        return;
    }
    // The board answers later, when `listener` may no longer exist, so the callbacks keep the
    // channel number and look it up again.
    const std::uint32_t channel = listener.channel;
    const auto told = [this, channel](bool succeeded, const std::string& why) {
        // Only a failure is told here. A band that has moved reaches all pages through
        // BandMaybeMoved.
        if (Listener* found = Find(channel); found != nullptr && !succeeded) {
            SendNotice(
                *found,
                QStringLiteral("The board did not follow: %1").arg(QString::fromStdString(why)));
        }
    };
    const auto requested = [told](const ui::RequestOutcome& outcome) {
        told(outcome.Succeeded(),
             outcome.errors.empty() ? "the adapter failed" : outcome.errors[0]);
    };
    switch (command.kind) {
        case ListenerCommand::Kind::Board:
            receiver_.TuneToHz(static_cast<double>(command.hz), ui::Origin::Remote,
                               [told](const receiver::TuneOutcome& outcome) {
                                   told(outcome.Succeeded(), outcome.message);
                               });
            break;
        case ListenerCommand::Kind::Input:
            receiver_.SelectInput(static_cast<std::int32_t>(command.hz), ui::Origin::Remote,
                                  requested);
            break;
        case ListenerCommand::Kind::Attenuator:
            receiver_.SelectAttenuator(static_cast<std::int32_t>(command.hz), ui::Origin::Remote,
                                       requested);
            break;
        default:
            break;
    }
}

// Starts a password check on a thread of its own and returns at once; the answer comes back to
// PasswordChecked. A login from an operator, or during a running check, is ignored without a word.
void WebReceiverServer::TryPassword(Listener& listener, const std::string& password) {
    if (listener.isOperator || listener.checkingPassword) {
        return;
    }
    if (limits_.operatorPasswordHash.empty()) {
        SendNotice(listener, QStringLiteral("No operator password is set on this station."));
        return;
    }
    // Kept by address and not by connection, so closing the page and opening it again does not
    // shorten the wait.
    Tries& tries = tries_[listener.peer.toString()];
    if (!tries.notBefore.hasExpired()) {
        // Milliseconds rounded up to whole seconds: 250 left reads as 1 s, 1001 as 2 s. Rounding
        // down would tell the page to wait 0 s.
        SendNotice(listener, QStringLiteral("Wait %1 s before the next try.")
                                 .arg((tries.notBefore.remainingTime() + 999) / 1000));
        return;
    }
    listener.checkingPassword = true;
    // The hash takes a good fraction of a second on purpose: off the panel's thread,
    // so that nobody's audio waits for it.
    const QPointer<WebReceiverServer> server(this);
    // The thread has its own copies of the hash and the password, as the listener may be gone
    // before it is done.
    std::thread([server, channel = listener.channel, hash = limits_.operatorPasswordHash,
                 password] {
        const bool right = VerifyPassword(hash, password);
        // Sent through the application object, which does not depend on the server still being
        // there; whether it is gets checked in the application's thread, before the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [server, channel, right] {
                if (server) {
                    server->PasswordChecked(channel, right);
                }
            },
            Qt::QueuedConnection);
    }).detach();
}

void WebReceiverServer::PasswordChecked(std::uint32_t channel, bool right) {
    Listener* listener = Find(channel);
    if (listener == nullptr) {
        return;
    }
    listener->checkingPassword = false;
    Tries& tries = tries_[listener->peer.toString()];
    if (!right) {
        ++tries.failures;
        // The first failure gives 250 ms, told as 0.25 s, and the third gives 1 s.
        const auto delay = WrongPasswordDelay(tries.failures);
        tries.notBefore.setRemainingTime(delay);
        SendNotice(*listener, QStringLiteral("Wrong password; the next try in %1 s.")
                                  .arg(static_cast<double>(delay.count()) / 1000.0));
        return;
    }
    // A right password clears the address's failures. `tries` refers to the erased entry and must
    // not be used after this.
    tries_.erase(listener->peer.toString());
    listener->isOperator = true;
    PostText(*listener, Json({{"t", "operator"}}));
    SendNotice(*listener, QStringLiteral("You are the operator: the board is yours to tune."));
}

// Builds the channel's settings afresh from the listener's wishes and the station's state and
// hands them over. It can be called at any time: after a command, a move of the band or a refused
// change.
void WebReceiverServer::PushChannel(Listener& listener) {
    const bool outside = !Inside(listener.hz);
    // Told only on the step from inside to outside; otherwise each retry, 20 ms apart, would
    // repeat the notice.
    if (outside && !listener.outside) {
        SendNotice(listener, QStringLiteral("The band has moved: %1 is outside it now (%2); "
                                            "your channel is silent until you tune inside.")
                                 .arg(KilohertzText(listener.hz), BandText()));
    }
    listener.outside = outside;
    dsp::DemodSettings demod = listener.tools;
    demod.mode = listener.mode;
    demod.filterWidthHz = listener.filterHz;
    // AGC and CW pitch are the station's own, as they stand at this call; a page cannot choose
    // them.
    demod.agc = receiver_.Settings().CurrentAgc();
    demod.cwPitchHz = receiver_.Settings().CwPitchHz();
    // Full level: the page sets its own volume.
    demod.volume = 1.0f;
    demod.muted = outside;
    // With the band's centre at 7000 kHz, a listener at 7100 kHz gets an offset of +100000 Hz.
    // Outside the band the offset would point at nothing, so the channel is muted and parked at 0.
    demod.channelOffsetHz = outside ? 0.0 : listener.hz - receiver_.CentreHz();
    // If the channel set refuses, RetryChanges comes back here. The settings are then worked out
    // again, so the newest wishes go in and not the ones refused.
    listener.changePending =
        !receiver_.Pipeline().Channels().Change(listener.channel, demod, {.soundOutput = false});
}

// Tells the page all of its channel's settings in one message, so it never has to merge partial
// changes. It is sent even while a change is pending: it shows what was asked for, not what the
// channel already does.
void WebReceiverServer::SendState(Listener& listener) {
    PostText(
        listener,
        Json(
            {{"t", "tuned"},
             {"f", static_cast<qint64>(std::llround(listener.hz))},
             {"m", QString::fromLatin1(PageModeName(listener.mode).data(),
                                       static_cast<qsizetype>(PageModeName(listener.mode).size()))},
             {"w", static_cast<int>(std::lround(listener.filterHz))},
             {"sq", listener.tools.squelch},
             {"sqDb", listener.tools.squelchDbfs},
             {"nb", listener.tools.noiseBlanker},
             {"nbT", listener.tools.noiseBlankerThreshold},
             {"nr", listener.tools.noiseReduction},
             {"nrP", static_cast<int>(std::lround(listener.tools.noiseReductionLevel * 100.0f))},
             {"an", listener.tools.autoNotch}}));
}

// Replaces all labels and sends each open page the band again. A page still in its handshake gets
// the new ones from Opened.
void WebReceiverServer::SetLabels(std::vector<PageLabel> labels) {
    labels_ = std::move(labels);
    for (const auto& listener : listeners_) {
        if (!listener->dropped) {
            SendBand(*listener);
        }
    }
}

// Sends what the page needs to draw its axis and offer its controls. It goes out when a page
// opens, when the band moves and when the labels change, and each time it is complete.
void WebReceiverServer::SendBand(Listener& listener) {
    QJsonArray labels;
    // The labels cover the full received width, including the margin at the edges where no one can
    // tune.
    const auto half = static_cast<std::int64_t>(receiver_.SampleRate() / 2);
    const auto centre = std::llround(receiver_.CentreHz());
    for (const PageLabel& label : LabelsWithin(labels_, centre - half, centre + half)) {
        labels.append(QJsonArray{
            static_cast<qint64>(label.lowHz), static_cast<qint64>(label.highHz),
            QString::fromUtf8(label.name.data(), static_cast<qsizetype>(label.name.size())),
            label.kind == PageLabel::Kind::Memory ? "memory" : "band"});
    }
    // One list of widths for each mode, in the order of kDemodModes; nothing in the message names
    // the modes, so their place in the list is all that tells them apart.
    QJsonArray widths;
    for (const dsp::DemodMode mode : dsp::kDemodModes) {
        QJsonArray ofMode;
        for (const double width : dsp::FilterWidths(mode)) {
            ofMode.append(width);
        }
        widths.append(ofMode);
    }
    PostText(listener, Json({{"t", "band"},
                             {"centre", static_cast<qint64>(std::llround(receiver_.CentreHz()))},
                             {"dial", static_cast<qint64>(std::llround(receiver_.DialHz()))},
                             {"rate", receiver_.SampleRate()},
                             {"margin", kEdgeMarginHz},
                             {"bins", static_cast<int>(kWaterfallBins)},
                             {"rows", 1000.0 / kWaterfallRowMilliseconds},
                             {"audioRate", kWebAudioRate},
                             {"widths", widths},
                             {"listeners", ListenerCount()},
                             {"labels", labels},
                             {"attenuatorStepDb", ui::kAttenuatorStepDb}}));
}

void WebReceiverServer::SendNotice(Listener& listener, const QString& text) {
    PostText(listener, Json({{"t", "notice"}, {"text", text}}));
}

// The receiver signals changes of many kinds, so the band is compared with the one last announced
// and the rest is ignored.
void WebReceiverServer::BandMaybeMoved() {
    if (receiver_.CentreHz() == bandCentreHz_ && receiver_.SampleRate() == bandRate_) {
        return;
    }
    bandCentreHz_ = receiver_.CentreHz();
    bandRate_ = receiver_.SampleRate();
    for (const auto& listener : listeners_) {
        if (!listener->dropped) {
            // The new band goes first, so the page can place what follows. PushChannel comes last:
            // it works out the new offset and may add the notice that this listener is now
            // outside.
            SendBand(*listener);
            SendNotice(*listener,
                       QStringLiteral("The band has moved: it now spans %1.").arg(BandText()));
            PushChannel(*listener);
        }
    }
}

// Tries again whatever PushChannel could not hand over, until the channel set accepts it.
// PushChannel itself clears or keeps the mark.
void WebReceiverServer::RetryChanges() {
    for (const auto& listener : listeners_) {
        if (listener->changePending && !listener->dropped) {
            PushChannel(*listener);
        }
    }
}

// Sends each page its next waterfall row, cut from one spectrum of the whole band. Without a new
// spectrum, no row goes out this time.
void WebReceiverServer::SendWaterfall() {
    const float* spectrum = receiver_.Pipeline().TakeListenerSpectrum();
    if (spectrum == nullptr || listeners_.empty()) {
        return;
    }
    constexpr std::size_t kBins = receiver::ReceiverPipeline::kSpectrumBins;
    // One frame for every stretch some page shows, however many pages show it.
    std::vector<std::pair<SpectrumSpan, QByteArray>> rows;
    for (const auto& owned : listeners_) {
        Listener& listener = *owned;
        if (listener.dropped) {
            continue;
        }
        const SpectrumSpan span = ZoomedSpan(kBins, receiver_.CentreHz(), receiver_.SampleRate(),
                                             listener.viewHz, listener.zoom);
        // Pages with the same zoom and position share a row, so thirty listeners who see the whole
        // band cost one frame and not thirty.
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto& made) { return made.first == span; });
        if (row == rows.end()) {
            const std::vector<std::uint8_t> frame =
                WaterfallFrame({spectrum + span.first, span.count}, kWaterfallBins);
            rows.emplace_back(span, QByteArray(reinterpret_cast<const char*>(frame.data()),
                                               static_cast<qsizetype>(frame.size())));
            // Adding to the vector may move its contents, so the iterator is taken anew.
            row = rows.end() - 1;
        }
        // The page must know the span before the row that shows it, so the message goes just
        // ahead, and only when the span has changed.
        if (span != listener.shownSpan) {
            listener.shownSpan = span;
            PostText(listener, Json({{"t", "view"},
                                     {"first", static_cast<qint64>(span.first)},
                                     {"count", static_cast<qint64>(span.count)},
                                     {"of", static_cast<qint64>(kBins)}}));
        }
        Post(listener, Outgoing::Binary(row->second));
    }
}

void WebReceiverServer::SendWhereOthersListen() {
    // Frequencies and how many listen there, never who.
    std::map<std::int64_t, int> counts;
    for (const auto& listener : listeners_) {
        if (!listener->dropped) {
            // Rounded to 100 Hz: 7100049 counts as 7100000 and 7100060 as 7100100, so listeners a
            // few hertz apart are counted together.
            ++counts[std::llround(listener->hz / kWhereResolutionHz) *
                     static_cast<std::int64_t>(kWhereResolutionHz)];
        }
    }
    std::vector<std::pair<std::int64_t, int>> crowded(counts.begin(), counts.end());
    // Up to 100 frequencies stay in ascending order; above that the most crowded come first, so
    // the page cannot rely on the order.
    if (crowded.size() > kMaxWhereFrequencies) {
        std::partial_sort(crowded.begin(), crowded.begin() + kMaxWhereFrequencies, crowded.end(),
                          [](const auto& a, const auto& b) { return a.second > b.second; });
        crowded.resize(kMaxWhereFrequencies);
    }
    QJsonArray frequencies;
    QJsonArray listening;
    // Two lists in step: the count at one place belongs to the frequency at the same place in the
    // other.
    for (const auto& [hz, count] : crowded) {
        frequencies.append(static_cast<qint64>(hz));
        listening.append(count);
    }
    // The text is made once and is the same for all, so each page's own listener is counted in it
    // too.
    const QString text = Json({{"t", "where"}, {"f", frequencies}, {"n", listening}});
    for (const auto& listener : listeners_) {
        if (!listener->dropped) {
            PostText(*listener, text);
        }
    }
}

void WebReceiverServer::SendMeters() {
    // The receiver's own meter tells the input's calibration and attenuator.
    const double offsetDb = receiver_.SignalDbm() - receiver_.SignalDbfs();
    const std::chrono::minutes idleLimit(limits_.idleMinutes);
    const auto now = clock_();
    if (++metersSinceWhere_ >= kMetersPerWhere) {
        metersSinceWhere_ = 0;
        SendWhereOthersListen();
    }
    for (const auto& owned : listeners_) {
        Listener& listener = *owned;
        if (listener.dropped) {
            continue;
        }
        // Any understood command except a ping restarts this time. Drop leaves the list as it is,
        // so the loop can go on.
        if (now - listener.lastAction > idleLimit) {
            Drop(listener, QStringLiteral("Closed after %1 minutes without any action; "
                                          "reload the page to listen again.")
                               .arg(limits_.idleMinutes));
            continue;
        }
        // The power in this listener's own passband, so pages on different frequencies see
        // different readings.
        const double dbm = listener.tap->PassbandPowerDbfs() + offsetDb;
        PostText(listener,
                 Json({{"t", "meter"},
                       {"dbm", std::round(dbm * 10.0) / 10.0},
                       {"s", QString::fromStdString(dsp::SUnitText(dbm, dsp::S9Dbm(listener.hz)))},
                       {"listeners", ListenerCount()}}));
    }
}

}  // namespace quendal::web
