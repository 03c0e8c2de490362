// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ListenerLinks.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cmath>

#include "receiver/ChannelSet.hpp"
#include "web/ImaAdpcm.hpp"
#include "web/ListenerCommand.hpp"
#include "web/WebReceiverServer.hpp"

namespace quendal::web {
namespace {

// Two of a shared channel's 20 ms blocks a frame: half the frames of one each, for
// 20 ms more delay (measured: 0.24 against 0.27 % of a core per listener at 500).
constexpr int kAudioPumpMilliseconds = 40;
constexpr int kCloseHandshakeMilliseconds = 2000;
// The tap's audio is read in blocks of this many samples.
constexpr std::size_t kAudioChunk = 2048;

}  // namespace

QString ClosedText(const QString& why) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"t", "closed"}, {"text", why}}).toJson(QJsonDocument::Compact));
}

struct ListenerLinks::Link {
    std::uint32_t listener = 0;
    QWebSocket* socket = nullptr;
    std::shared_ptr<receiver::ChannelTap> tap;
    AdpcmState adpcm;
    std::uint16_t sequence = 0;
    // Closing from this side: nothing more is sent, the close's reason was.
    bool closing = false;
    bool gone = false;
};

ListenerLinks::ListenerLinks(std::int64_t sendQueueBytes)
    : sendQueueBytes_(sendQueueBytes), audio_(kAudioChunk), pcm_(kAudioChunk) {}

ListenerLinks::~ListenerLinks() = default;

void ListenerLinks::Start() {
    // In its plain mode over TLS too: it is handed sockets already encrypted.
    handshakes_ =
        new QWebSocketServer(QStringLiteral("Quendal SDR"), QWebSocketServer::NonSecureMode, this);
    connect(handshakes_, &QWebSocketServer::newConnection, this, &ListenerLinks::TakeWebSocket);
    pump_ = new QTimer(this);
    pump_->setInterval(kAudioPumpMilliseconds);
    connect(pump_, &QTimer::timeout, this, qOverload<>(&ListenerLinks::SendAudio));
    pump_->start();
}

void ListenerLinks::Take(std::uint32_t listener, QTcpSocket* socket,
                         std::shared_ptr<receiver::ChannelTap> tap) {
    const Peer peer{socket->peerAddress().toString(), socket->peerPort()};
    auto link = std::make_unique<Link>();
    link->listener = listener;
    link->tap = std::move(tap);
    waiting_[peer] = std::move(link);
    // A handshake that fails or never ends (the server's own timeout) ends here.
    connect(socket, &QTcpSocket::disconnected, this, [this, peer] {
        if (const auto found = waiting_.find(peer); found != waiting_.end()) {
            const std::uint32_t gone = found->second->listener;
            waiting_.erase(found);
            emit Closed(gone);
        }
    });
    // Gone on its way here: its disconnection was told on the thread it came from.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        waiting_.erase(peer);
        socket->deleteLater();
        emit Closed(listener);
        return;
    }
    handshakes_->handleConnection(socket);
}

void ListenerLinks::TakeWebSocket() {
    while (QWebSocket* socket = handshakes_->nextPendingConnection()) {
        const auto found =
            waiting_.find(Peer{socket->peerAddress().toString(), socket->peerPort()});
        if (found == waiting_.end()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        std::unique_ptr<Link> link = std::move(found->second);
        waiting_.erase(found);
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(kMaxCommandBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxCommandBytes);
        link->socket = socket;
        const std::uint32_t listener = link->listener;
        Link* raw = link.get();
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, listener](const QString& text) { emit Received(listener, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, raw] {
            const QString why = QStringLiteral("The page sent a message that is not understood.");
            if (!raw->closing) {
                Close(*raw, why);
                emit Closed(raw->listener);
            }
        });
        connect(socket, &QWebSocket::disconnected, this, [this, listener] { Forget(listener); });
        // What the channel made while the page was connecting would reach it as
        // one burst and stay queued there as delay.
        while (link->tap->Available() > 0) {
            link->tap->Read(audio_.data(), audio_.size());
        }
        links_[listener] = std::move(link);
        emit Opened(listener);
    }
}

void ListenerLinks::Close(Link& link, const QString& why) {
    if (link.closing) {
        return;
    }
    link.closing = true;
    link.socket->sendTextMessage(ClosedText(why));
    link.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why.left(120));
    // A page that reads nothing would hold its connection through the close's handshake.
    QTimer::singleShot(kCloseHandshakeMilliseconds, link.socket, &QWebSocket::abort);
}

void ListenerLinks::Forget(std::uint32_t listener) {
    const auto found = links_.find(listener);
    if (found == links_.end() || found->second->gone) {
        return;
    }
    Link& link = *found->second;
    link.gone = true;
    if (!link.closing) {
        emit Closed(listener);
    }
    link.socket->disconnect(this);
    link.socket->deleteLater();
    // Not while a loop over the links may be running.
    QMetaObject::invokeMethod(
        this, [this, listener] { links_.erase(listener); }, Qt::QueuedConnection);
}

void ListenerLinks::Deliver(const std::vector<Outgoing>& batch) {
    for (const Outgoing& outgoing : batch) {
        const auto found = links_.find(outgoing.listener);
        if (found == links_.end() || found->second->closing || found->second->gone) {
            continue;
        }
        Link& link = *found->second;
        switch (outgoing.kind) {
            case Outgoing::Kind::Text:
                link.socket->sendTextMessage(outgoing.text);
                break;
            case Outgoing::Kind::Binary:
                link.socket->sendBinaryMessage(outgoing.binary);
                break;
            case Outgoing::Kind::Close:
                Close(link, outgoing.text);
                break;
        }
    }
}

void ListenerLinks::SendAudio() {
    for (const auto& [listener, link] : links_) {
        if (link->closing || link->gone) {
            continue;
        }
        if (link->socket->bytesToWrite() > sendQueueBytes_) {
            const QString why =
                QStringLiteral("Your connection is too slow for the audio: disconnected.");
            Close(*link, why);
            emit Closed(listener);
            continue;
        }
        SendAudio(*link);
    }
}

void ListenerLinks::SendAudio(Link& link) {
    // The channel makes its audio at the page's rate.
    std::size_t samples = 0;
    while (link.tap->Available() > 0) {
        const std::size_t read = link.tap->Read(audio_.data(), kAudioChunk);
        if (pcm_.size() < samples + read) {
            pcm_.resize(samples + read);
        }
        for (std::size_t i = 0; i < read; ++i) {
            pcm_[samples + i] = static_cast<std::int16_t>(
                std::lround(std::clamp(audio_[i], -1.0f, 1.0f) * 32767.0f));
        }
        samples += read;
    }
    if (samples == 0) {
        return;
    }
    frame_.clear();
    frame_.push_back(kAudioFrame);
    frame_.push_back(static_cast<std::uint8_t>(link.sequence & 0xff));
    frame_.push_back(static_cast<std::uint8_t>(link.sequence >> 8));
    frame_.push_back(static_cast<std::uint8_t>(samples & 0xff));
    frame_.push_back(static_cast<std::uint8_t>(samples >> 8));
    const auto predictor = static_cast<std::uint16_t>(link.adpcm.predictor);
    frame_.push_back(static_cast<std::uint8_t>(predictor & 0xff));
    frame_.push_back(static_cast<std::uint8_t>(predictor >> 8));
    frame_.push_back(link.adpcm.stepIndex);
    EncodeAdpcm({pcm_.data(), samples}, link.adpcm, frame_);
    ++link.sequence;
    link.socket->sendBinaryMessage(QByteArray(reinterpret_cast<const char*>(frame_.data()),
                                              static_cast<qsizetype>(frame_.size())));
}

void ListenerLinks::Shutdown() {
    delete pump_;
    pump_ = nullptr;
    for (const auto& [listener, link] : links_) {
        if (!link->gone) {
            link->socket->disconnect(this);
            link->socket->abort();
            delete link->socket;
        }
    }
    links_.clear();
    waiting_.clear();
    // With it go the connections still in their handshake.
    delete handshakes_;
    handshakes_ = nullptr;
}

}  // namespace quendal::web
