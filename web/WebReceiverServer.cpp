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
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "audio/AudioOutput.hpp"
#include "dsp/Resampler.hpp"
#include "dsp/SignalMeter.hpp"
#include "receiver/ChannelSet.hpp"
#include "receiver/Receiver.hpp"
#include "receiver/ReceiverPipeline.hpp"
#include "web/ImaAdpcm.hpp"
#include "web/ListenerCommand.hpp"
#include "web/OperatorPassword.hpp"
#include "web/PageFiles.hpp"
#include "web/WaterfallRow.hpp"

namespace quendal::web {
namespace {

// A request's head larger than this is refused.
constexpr qint64 kMaxRequestHeadBytes = 8192;
// A connection that has not finished its request by then is closed.
constexpr int kRequestTimeoutMilliseconds = 10000;
constexpr int kAudioPumpMilliseconds = 20;
constexpr int kSocketSendBuffer = 16 * 1024;
constexpr int kCloseHandshakeMilliseconds = 2000;
constexpr int kMeterMilliseconds = 200;
// Where the others listen is told every this many meter readings, of at most this
// many frequencies (the most listened to), each to this many hertz.
constexpr int kMetersPerWhere = 10;
constexpr std::size_t kMaxWhereFrequencies = 100;
constexpr double kWhereResolutionHz = 100;
// The tap's audio is read in blocks of this many samples.
constexpr std::size_t kAudioChunk = 2048;
// A channel stays this far inside the band's edges, as the sub-receiver does.
constexpr double kEdgeMarginHz = receiver::kSubReceiverEdgeMarginHz;

struct PageType {
    const char* path;
    const char* file;
    const char* type;
};
constexpr PageType kPageTypes[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/page.js", "page.js", "text/javascript; charset=utf-8"},
    {"/page.css", "page.css", "text/css; charset=utf-8"},
};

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

QString KilohertzText(double hz) {
    return QString::number(hz / 1000.0, 'f', 3) + QStringLiteral(" kHz");
}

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

struct WebReceiverServer::Listener {
    QWebSocket* socket = nullptr;
    QHostAddress peer;
    receiver::ChannelId channel = 0;
    std::shared_ptr<receiver::ChannelTap> tap;
    std::unique_ptr<dsp::Resampler> resampler;
    AdpcmState adpcm;
    std::uint16_t sequence = 0;
    double hz = 0;
    dsp::DemodMode mode = dsp::DemodMode::AM;
    double filterHz = 0;
    // Squelch, noise blanker, noise reduction and notch: only those fields are used.
    dsp::DemodSettings tools;
    // The waterfall's zoom and the frequency it is centred on, and the stretch of
    // the band's spectrum the page was last told it shows.
    int zoom = 1;
    double viewHz = 0;
    SpectrumSpan shownSpan;
    // Outside the band the board gives now: muted until tuned back inside.
    bool outside = false;
    // A change the channel set could not take yet, tried again on the next pump.
    bool changePending = false;
    bool dropped = false;
    bool isOperator = false;
    bool checkingPassword = false;
    std::chrono::steady_clock::time_point lastAction;
};

WebReceiverServer::WebReceiverServer(receiver::Receiver& receiver, WebLimits limits,
                                     std::optional<QSslConfiguration> tls, Clock clock,
                                     QObject* parent)
    : QObject(parent),
      receiver_(receiver),
      limits_(limits),
      clock_(std::move(clock)),
      secure_(tls.has_value()),
      http_(MakeServer(tls, this)),
      // In its plain mode over TLS too: it is handed sockets already encrypted.
      sockets_(new QWebSocketServer(QStringLiteral("Quendal SDR"), QWebSocketServer::NonSecureMode,
                                    this)),
      audioIn_(kAudioChunk),
      audioOut_(kAudioChunk),
      pcm_(kAudioChunk) {
    // Over TLS a connection is pending only once its handshake is done.
    connect(http_, &QTcpServer::pendingConnectionAvailable, this,
            &WebReceiverServer::TakeConnection);
    connect(sockets_, &QWebSocketServer::newConnection, this, &WebReceiverServer::TakeWebSocket);
    connect(&receiver_, &receiver::Receiver::Changed, this, &WebReceiverServer::BandMaybeMoved);
    connect(&receiver_, &receiver::Receiver::RunningChanged, this,
            &WebReceiverServer::BandMaybeMoved);
    audioTimer_.setInterval(kAudioPumpMilliseconds);
    connect(&audioTimer_, &QTimer::timeout, this, &WebReceiverServer::SendAudio);
    waterfallTimer_.setInterval(kWaterfallRowMilliseconds);
    connect(&waterfallTimer_, &QTimer::timeout, this, &WebReceiverServer::SendWaterfall);
    meterTimer_.setInterval(kMeterMilliseconds);
    connect(&meterTimer_, &QTimer::timeout, this, &WebReceiverServer::SendMeters);
    bandCentreHz_ = receiver_.CentreHz();
    bandRate_ = receiver_.SampleRate();
}

WebReceiverServer::~WebReceiverServer() {
    for (const auto& listener : listeners_) {
        if (listener->channel != 0) {
            receiver_.Pipeline().Channels().Remove(listener->channel);
        }
    }
}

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
    audioTimer_.start();
    waterfallTimer_.start();
    meterTimer_.start();
    return true;
}

QString WebReceiverServer::Url() const {
    const QHostAddress address = http_->serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1://%2:%3/")
        .arg(secure_ ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(http_->serverPort());
}

void WebReceiverServer::TakeConnection() {
    while (QTcpSocket* socket = http_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        // A request that never ends holds nothing for long.
        QTimer::singleShot(kRequestTimeoutMilliseconds, socket, [socket] {
            if (!socket->property("handedOver").toBool()) {
                socket->abort();
            }
        });
    }
}

void WebReceiverServer::ReadRequest(QTcpSocket* socket) {
    // Peeked, not read: a WebSocket's handshake is read again by its server.
    const QByteArray head = socket->peek(kMaxRequestHeadBytes + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxRequestHeadBytes) {
            Reply(socket, 431, "text/plain", "The request is too large.\n");
        }
        return;
    }
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        Reply(socket, 400, "text/plain", "The request is not understood.\n");
        return;
    }
    const QByteArray& method = requestLine[0];
    const QByteArray& target = requestLine[1];
    const QByteArray path =
        target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    bool upgrade = false;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "upgrade" &&
            line.mid(colon + 1).trimmed().toLower() == "websocket") {
            upgrade = true;
        }
    }
    if (path == "/ws" && upgrade && method == "GET") {
        disconnect(socket, nullptr, this, nullptr);
        // From here on the WebSocket owns it.
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->setProperty("handedOver", true);
        // A small kernel buffer: what a slow page cannot take piles up where the send
        // queue's limit sees it, instead of as seconds of delay in the kernel.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketSendBuffer);
        sockets_->handleConnection(socket);
        return;
    }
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

void WebReceiverServer::Reply(QTcpSocket* socket, int status, const QByteArray& type,
                              const QByteArray& body, bool headOnly) {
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
    socket->disconnectFromHost();
}

void WebReceiverServer::Refuse(QWebSocket* socket, const QString& why) {
    socket->sendTextMessage(Json({{"t", "closed"}, {"text", why}}));
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why.left(120));
    socket->deleteLater();
}

void WebReceiverServer::TakeWebSocket() {
    while (QWebSocket* socket = sockets_->nextPendingConnection()) {
        socket->setParent(this);
        const QHostAddress peer = socket->peerAddress();
        if (ListenerCount() >= limits_.listeners) {
            Refuse(
                socket,
                QStringLiteral("All %1 places are taken; try again later.").arg(limits_.listeners));
            continue;
        }
        const auto fromPeer = std::count_if(listeners_.begin(), listeners_.end(),
                                            [&](const auto& l) { return l->peer.isEqual(peer); });
        if (fromPeer >= limits_.listenersPerAddress) {
            Refuse(socket, QStringLiteral("Your address already has %1 pages open here; "
                                          "close one first.")
                               .arg(limits_.listenersPerAddress));
            continue;
        }
        auto listener = std::make_unique<Listener>();
        listener->socket = socket;
        listener->peer = peer;
        listener->hz = receiver_.DialHz();
        listener->mode = receiver_.Settings().CurrentMode();
        listener->filterHz = dsp::DefaultFilterWidth(listener->mode);
        listener->viewHz = listener->hz;
        listener->outside = !Inside(listener->hz);
        listener->lastAction = clock_();
        std::string error;
        const auto channel = receiver_.Pipeline().Channels().Add(dsp::DemodSettings{.muted = true},
                                                                 {.soundOutput = false}, error);
        if (!channel) {
            Refuse(socket, QStringLiteral("The station cannot take another listener now: %1")
                               .arg(QString::fromStdString(error)));
            continue;
        }
        listener->channel = *channel;
        listener->tap = receiver_.Pipeline().Channels().Tap(*channel);
        listener->resampler = std::make_unique<dsp::Resampler>(audio::AudioOutput::kSampleRate,
                                                               kWebAudioRate, kAudioChunk);
        socket->setMaxAllowedIncomingMessageSize(kMaxCommandBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxCommandBytes);
        Listener* raw = listener.get();
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, raw](const QString& text) { Command(*raw, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, raw] {
            Drop(*raw, QStringLiteral("The page sent a message that is not understood."));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, raw] {
            raw->dropped = true;
            QTimer::singleShot(0, this, &WebReceiverServer::RemoveDropped);
        });
        listeners_.push_back(std::move(listener));
        PushChannel(*raw);
        SendBand(*raw);
        SendState(*raw);
    }
}

void WebReceiverServer::Drop(Listener& listener, const QString& why) {
    if (listener.dropped) {
        return;
    }
    listener.dropped = true;
    listener.socket->sendTextMessage(Json({{"t", "closed"}, {"text", why}}));
    listener.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why.left(120));
    // A page that reads nothing would hold its connection through the close's handshake.
    QTimer::singleShot(kCloseHandshakeMilliseconds, listener.socket, &QWebSocket::abort);
    QTimer::singleShot(0, this, &WebReceiverServer::RemoveDropped);
}

void WebReceiverServer::RemoveDropped() {
    const auto gone = std::stable_partition(listeners_.begin(), listeners_.end(),
                                            [](const auto& l) { return !l->dropped; });
    for (auto it = gone; it != listeners_.end(); ++it) {
        receiver_.Pipeline().Channels().Remove((*it)->channel);
        // Deleted once closed, so that a close's reason still reaches the page.
        QWebSocket* socket = (*it)->socket;
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    listeners_.erase(gone, listeners_.end());
}

bool WebReceiverServer::Inside(double hz) const {
    return receiver_.SampleRate() > 0 &&
           std::fabs(hz - receiver_.CentreHz()) <= receiver_.SampleRate() / 2.0 - kEdgeMarginHz;
}

QString WebReceiverServer::BandText() const {
    const double reach = receiver_.SampleRate() / 2.0 - kEdgeMarginHz;
    return KilohertzText(receiver_.CentreHz() - reach) + QStringLiteral(" to ") +
           KilohertzText(receiver_.CentreHz() + reach);
}

void WebReceiverServer::Command(Listener& listener, const QString& text) {
    if (listener.dropped) {
        return;
    }
    std::string why;
    const std::string bytes = text.toStdString();
    const auto command = ParseListenerCommand(bytes, why);
    if (!command) {
        if (bytes.size() > kMaxCommandBytes) {
            Drop(listener, QString::fromStdString(why));
        } else {
            SendNotice(listener, QString::fromStdString(why));
        }
        return;
    }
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
                SendState(listener);
                return;
            }
            listener.hz = static_cast<double>(command->hz);
            break;
        case ListenerCommand::Kind::Mode:
            listener.mode = command->mode;
            listener.filterHz = dsp::DefaultFilterWidth(command->mode);
            break;
        case ListenerCommand::Kind::Filter:
            listener.filterHz =
                dsp::FilterWidthForPassband(listener.mode, static_cast<double>(command->hz));
            break;
        case ListenerCommand::Kind::Squelch:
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
        case ListenerCommand::Kind::Pan:
            listener.viewHz = static_cast<double>(command->hz);
            return;
        default:
            break;
    }
    PushChannel(listener);
    SendState(listener);
}

WebReceiverServer::Listener* WebReceiverServer::Find(std::uint32_t channel) {
    for (const auto& listener : listeners_) {
        if (listener->channel == channel && !listener->dropped) {
            return listener.get();
        }
    }
    return nullptr;
}

void WebReceiverServer::Operate(Listener& listener, const ListenerCommand& command) {
    if (command.kind == ListenerCommand::Kind::Login) {
        TryPassword(listener, command.password);
        return;
    }
    if (!listener.isOperator) {
        SendNotice(listener, QStringLiteral("Only the operator may change the board."));
        return;
    }
    const std::uint32_t channel = listener.channel;
    const auto told = [this, channel](bool succeeded, const std::string& why) {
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

void WebReceiverServer::TryPassword(Listener& listener, const std::string& password) {
    if (listener.isOperator || listener.checkingPassword) {
        return;
    }
    if (limits_.operatorPasswordHash.empty()) {
        SendNotice(listener, QStringLiteral("No operator password is set on this station."));
        return;
    }
    Tries& tries = tries_[listener.peer.toString()];
    if (!tries.notBefore.hasExpired()) {
        SendNotice(listener, QStringLiteral("Wait %1 s before the next try.")
                                 .arg((tries.notBefore.remainingTime() + 999) / 1000));
        return;
    }
    listener.checkingPassword = true;
    // The hash takes a good fraction of a second on purpose: off the panel's thread,
    // so that nobody's audio waits for it.
    const QPointer<WebReceiverServer> server(this);
    std::thread([server, channel = listener.channel, hash = limits_.operatorPasswordHash,
                 password] {
        const bool right = VerifyPassword(hash, password);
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
        const auto delay = WrongPasswordDelay(tries.failures);
        tries.notBefore.setRemainingTime(delay);
        SendNotice(*listener, QStringLiteral("Wrong password; the next try in %1 s.")
                                  .arg(static_cast<double>(delay.count()) / 1000.0));
        return;
    }
    tries_.erase(listener->peer.toString());
    listener->isOperator = true;
    listener->socket->sendTextMessage(Json({{"t", "operator"}}));
    SendNotice(*listener, QStringLiteral("You are the operator: the board is yours to tune."));
}

void WebReceiverServer::PushChannel(Listener& listener) {
    const bool outside = !Inside(listener.hz);
    if (outside && !listener.outside) {
        SendNotice(listener, QStringLiteral("The band has moved: %1 is outside it now (%2); "
                                            "your channel is silent until you tune inside.")
                                 .arg(KilohertzText(listener.hz), BandText()));
    }
    listener.outside = outside;
    dsp::DemodSettings demod = listener.tools;
    demod.mode = listener.mode;
    demod.filterWidthHz = listener.filterHz;
    demod.agc = receiver_.Settings().CurrentAgc();
    demod.cwPitchHz = receiver_.Settings().CwPitchHz();
    // Full level: the page sets its own volume.
    demod.volume = 1.0f;
    demod.muted = outside;
    demod.channelOffsetHz = outside ? 0.0 : listener.hz - receiver_.CentreHz();
    listener.changePending =
        !receiver_.Pipeline().Channels().Change(listener.channel, demod, {.soundOutput = false});
}

void WebReceiverServer::SendState(Listener& listener) {
    listener.socket->sendTextMessage(Json(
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

void WebReceiverServer::SetLabels(std::vector<PageLabel> labels) {
    labels_ = std::move(labels);
    for (const auto& listener : listeners_) {
        if (!listener->dropped) {
            SendBand(*listener);
        }
    }
}

void WebReceiverServer::SendBand(Listener& listener) {
    QJsonArray labels;
    const auto half = static_cast<std::int64_t>(receiver_.SampleRate() / 2);
    const auto centre = std::llround(receiver_.CentreHz());
    for (const PageLabel& label : LabelsWithin(labels_, centre - half, centre + half)) {
        labels.append(QJsonArray{
            static_cast<qint64>(label.lowHz), static_cast<qint64>(label.highHz),
            QString::fromUtf8(label.name.data(), static_cast<qsizetype>(label.name.size())),
            label.kind == PageLabel::Kind::Memory ? "memory" : "band"});
    }
    QJsonArray widths;
    for (const dsp::DemodMode mode : dsp::kDemodModes) {
        QJsonArray ofMode;
        for (const double width : dsp::FilterWidths(mode)) {
            ofMode.append(width);
        }
        widths.append(ofMode);
    }
    listener.socket->sendTextMessage(
        Json({{"t", "band"},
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
    listener.socket->sendTextMessage(Json({{"t", "notice"}, {"text", text}}));
}

void WebReceiverServer::BandMaybeMoved() {
    if (receiver_.CentreHz() == bandCentreHz_ && receiver_.SampleRate() == bandRate_) {
        return;
    }
    bandCentreHz_ = receiver_.CentreHz();
    bandRate_ = receiver_.SampleRate();
    for (const auto& listener : listeners_) {
        if (!listener->dropped) {
            SendBand(*listener);
            SendNotice(*listener,
                       QStringLiteral("The band has moved: it now spans %1.").arg(BandText()));
            PushChannel(*listener);
        }
    }
}

void WebReceiverServer::SendAudio() {
    for (const auto& owned : listeners_) {
        Listener& listener = *owned;
        if (listener.dropped) {
            continue;
        }
        if (listener.changePending) {
            PushChannel(listener);
        }
        if (listener.socket->bytesToWrite() > limits_.SendQueueBytes()) {
            Drop(listener, QStringLiteral("Your connection is too slow for the audio: "
                                          "disconnected."));
            continue;
        }
        std::size_t samples = 0;
        while (listener.tap->Available() > 0) {
            const std::size_t read = listener.tap->Read(audioIn_.data(), kAudioChunk);
            const std::size_t made =
                listener.resampler->Process(audioIn_.data(), read, audioOut_.data());
            if (pcm_.size() < samples + made) {
                pcm_.resize(samples + made);
            }
            for (std::size_t i = 0; i < made; ++i) {
                pcm_[samples + i] = static_cast<std::int16_t>(
                    std::lround(std::clamp(audioOut_[i], -1.0f, 1.0f) * 32767.0f));
            }
            samples += made;
        }
        if (samples == 0) {
            continue;
        }
        frame_.clear();
        frame_.push_back(kAudioFrame);
        frame_.push_back(static_cast<std::uint8_t>(listener.sequence & 0xff));
        frame_.push_back(static_cast<std::uint8_t>(listener.sequence >> 8));
        frame_.push_back(static_cast<std::uint8_t>(samples & 0xff));
        frame_.push_back(static_cast<std::uint8_t>(samples >> 8));
        const auto predictor = static_cast<std::uint16_t>(listener.adpcm.predictor);
        frame_.push_back(static_cast<std::uint8_t>(predictor & 0xff));
        frame_.push_back(static_cast<std::uint8_t>(predictor >> 8));
        frame_.push_back(listener.adpcm.stepIndex);
        EncodeAdpcm({pcm_.data(), samples}, listener.adpcm, frame_);
        ++listener.sequence;
        listener.socket->sendBinaryMessage(QByteArray(reinterpret_cast<const char*>(frame_.data()),
                                                      static_cast<qsizetype>(frame_.size())));
    }
}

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
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto& made) { return made.first == span; });
        if (row == rows.end()) {
            const std::vector<std::uint8_t> frame =
                WaterfallFrame({spectrum + span.first, span.count}, kWaterfallBins);
            rows.emplace_back(span, QByteArray(reinterpret_cast<const char*>(frame.data()),
                                               static_cast<qsizetype>(frame.size())));
            row = rows.end() - 1;
        }
        if (span != listener.shownSpan) {
            listener.shownSpan = span;
            listener.socket->sendTextMessage(Json({{"t", "view"},
                                                   {"first", static_cast<qint64>(span.first)},
                                                   {"count", static_cast<qint64>(span.count)},
                                                   {"of", static_cast<qint64>(kBins)}}));
        }
        listener.socket->sendBinaryMessage(row->second);
    }
}

void WebReceiverServer::SendWhereOthersListen() {
    // Frequencies and how many listen there, never who.
    std::map<std::int64_t, int> counts;
    for (const auto& listener : listeners_) {
        if (!listener->dropped) {
            ++counts[std::llround(listener->hz / kWhereResolutionHz) *
                     static_cast<std::int64_t>(kWhereResolutionHz)];
        }
    }
    std::vector<std::pair<std::int64_t, int>> crowded(counts.begin(), counts.end());
    if (crowded.size() > kMaxWhereFrequencies) {
        std::partial_sort(crowded.begin(), crowded.begin() + kMaxWhereFrequencies, crowded.end(),
                          [](const auto& a, const auto& b) { return a.second > b.second; });
        crowded.resize(kMaxWhereFrequencies);
    }
    QJsonArray frequencies;
    QJsonArray listening;
    for (const auto& [hz, count] : crowded) {
        frequencies.append(static_cast<qint64>(hz));
        listening.append(count);
    }
    const QString text = Json({{"t", "where"}, {"f", frequencies}, {"n", listening}});
    for (const auto& listener : listeners_) {
        if (!listener->dropped) {
            listener->socket->sendTextMessage(text);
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
        if (now - listener.lastAction > idleLimit) {
            Drop(listener, QStringLiteral("Closed after %1 minutes without any action; "
                                          "reload the page to listen again.")
                               .arg(limits_.idleMinutes));
            continue;
        }
        const double dbm = listener.tap->PassbandPowerDbfs() + offsetDb;
        listener.socket->sendTextMessage(
            Json({{"t", "meter"},
                  {"dbm", std::round(dbm * 10.0) / 10.0},
                  {"s", QString::fromStdString(dsp::SUnitText(dbm, dsp::S9Dbm(listener.hz)))},
                  {"listeners", ListenerCount()}}));
    }
}

}  // namespace quendal::web
