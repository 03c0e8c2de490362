// SPDX-License-Identifier: GPL-3.0-or-later
// The web receiver's idle limit on a clock the test steps: an hour passes in no time.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebSocket>
#include <chrono>
#include <vector>

#include "RemoteTesting.hpp"
#include "web/WebReceiverServer.hpp"

namespace quendal::web {
namespace {

using namespace std::chrono_literals;
using remote_testing::ServeUntil;

// Connects two WebSocket clients to a server on the loopback address and moves the server's clock
// by hand to show which of them the idle limit closes. Listening keeps the JSON messages its
// socket receives and notes the disconnection; the test reads those records through Count and
// Closing. Messages arrive while ServeUntil runs, so each step sends or moves the clock first and
// then waits for a visible effect.
struct Listening {
    explicit Listening(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            texts.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        // Opened last, after both handlers are connected, so no early message is missed.
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }
    int Count(const char* t) const {
        return static_cast<int>(std::count_if(texts.begin(), texts.end(), [t](const auto& m) {
            return m["t"].toString() == QLatin1String(t);
        }));
    }
    QString Closing() const {
        for (const QJsonObject& message : texts) {
            if (message["t"].toString() == QLatin1String("closed")) {
                return message["text"].toString();
            }
        }
        // An empty string means that no "closed" message has come.
        return {};
    }

    QWebSocket socket;
    std::vector<QJsonObject> texts;
    bool closed = false;
};

TEST(IdleListener, IsToldAndClosedWhileAnActiveOneStays) {
    remote_testing::ServedRig rig;
    auto now = std::chrono::steady_clock::time_point{};
    WebLimits limits;
    limits.idleMinutes = 60;
    // The clock is captured by reference, so adding to `now` is what the server sees at its next
    // reading.
    WebReceiverServer server(rig.receiver, limits, std::nullopt, [&now] { return now; });
    QString why;
    // Port 0 lets the system pick a free one, which is then read back from the server's address.
    ASSERT_TRUE(server.Listen(QHostAddress(QHostAddress::LocalHost), 0, &why)) << why.toStdString();
    const auto port = static_cast<quint16>(QUrl(server.Url()).port());
    Listening idle(port);
    Listening active(port);
    ASSERT_TRUE(ServeUntil([&] { return idle.Count("meter") > 0 && active.Count("meter") > 0; }));

    // A page's keep-alive is no action of the listener's; a retune is.
    now += 59min;
    idle.socket.sendTextMessage("ping");
    active.socket.sendTextMessage("mode usb");
    // The retune must have been handled at minute 59. If the clock moved on first, the active
    // listener would also look 61 minutes idle.
    ASSERT_TRUE(ServeUntil([&] { return active.Count("tuned") > 1; }));
    const int metersBefore = idle.Count("meter");
    ASSERT_TRUE(ServeUntil([&] { return idle.Count("meter") > metersBefore; }));
    EXPECT_FALSE(idle.closed);

    // The idle listener is now at 61 minutes, past the limit of 60, and the active one at 2. Had
    // the ping counted as an action, both would be at 2.
    now += 2min;
    ASSERT_TRUE(ServeUntil([&] { return idle.closed; }));
    EXPECT_EQ(idle.Closing(),
              "Closed after 60 minutes without any action; reload the page to listen again.");
    const int activeMeters = active.Count("meter");
    ASSERT_TRUE(ServeUntil([&] { return active.Count("meter") > activeMeters + 2; }));
    EXPECT_FALSE(active.closed);
    EXPECT_EQ(server.ListenerCount(), 1);
    // A last message without this field would read as 0 and fail.
    EXPECT_EQ(active.texts.back()["listeners"].toInt(), 1);
}

}  // namespace
}  // namespace quendal::web
