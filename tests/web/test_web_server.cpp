// SPDX-License-Identifier: GPL-3.0-or-later
// quendalctl serving the simulated band on the web, met by WebSocket clients:
// the limits, bad input and slow readers, each answered as the page is told,
// with the other listeners' audio going on without a gap.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "WaitUntil.hpp"
#include "web/ImaAdpcm.hpp"
#include "web/OperatorPassword.hpp"

namespace {

using quendal::testing::kPatientMilliseconds;
using quendal::testing::WaitUntil;

// Runs this thread's Qt events before each check. The handlers that fill a Page run only while
// events are processed, so a wait that did not pump them would look at the same counts until it
// timed out. Returns what WaitUntil returns.
template <typename Condition>
bool PumpUntil(Condition&& condition) {
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// Where the window's program keeps its memories, in the home of a served receiver.
const QString kMemoriesFile = QStringLiteral(".local/share/quendal-sdr/memories.csv");

// quendalctl serve --web on an ephemeral port, in a home of its own whose
// settings file holds `settings` and which holds `files` (by their paths in it).
class ServedWebReceiver {
public:
    // `options` after the usual ones; with `scheme` "https" it is served over TLS.
    explicit ServedWebReceiver(const std::map<QString, QVariant>& settings = {},
                               const QStringList& options = {}, const QString& scheme = "http",
                               const std::map<QString, QByteArray>& files = {}) {
        {
            // Must be the path that XDG_CONFIG_HOME below leads to. The inner block ends before
            // the program starts, because QSettings writes its file at the latest when it is
            // destroyed.
            QSettings file(home_.filePath(".config/Quendal/quendal-sdr.conf"),
                           QSettings::NativeFormat);
            for (const auto& [key, value] : settings) {
                file.setValue(key, value);
            }
        }
        for (const auto& [path, bytes] : files) {
            // QFile::open creates no folders, so the folders on the way are made first: for the
            // memories file, .local/share/quendal-sdr.
            QDir(home_.path()).mkpath(QFileInfo(home_.filePath(path)).path());
            QFile file(home_.filePath(path));
            // EXPECT and not ASSERT, since the ASSERT macros return from the function and cannot
            // be used in a constructor. The file is closed at the end of each round, so its bytes
            // are on disk before the program starts.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // insert replaces inherited values. With HOME alone, an XDG variable from the developer's
        // own session could still lead the program to their real settings and memories.
        environment.insert("HOME", home_.path());
        environment.insert("XDG_CONFIG_HOME", home_.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home_.filePath(".local/share"));
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(home_.path());
        // Both ports are given as 0, so the system picks free ones and the web port has to be
        // learned from the program's output.
        process_.start(QUENDALCTL_PROGRAM,
                       QStringList{"serve", "--adapter", "sim", "--source", "sim", "--output",
                                   "none", "--listen", "0", "--web", "0"} +
                           options);
        const QByteArray announced =
            "serving the web receiver on " + scheme.toLatin1() + "://127.0.0.1:";
        PumpUntil([&] {
            output_ += process_.readAllStandardOutput();
            return output_.contains(announced) &&
                   output_.indexOf('\n', output_.indexOf(announced)) > 0;
        });
        const qsizetype at = output_.indexOf(announced);
        if (at >= 0) {
            // The port is the text between the announcement and the next slash. If the
            // announcement never came, port_ stays 0, which the tests assert against before they
            // connect.
            port_ = output_.mid(at + announced.size()).split('/').first().toUShort();
        }
    }
    ~ServedWebReceiver() {
        // Asks first and kills only after the patient wait. The second wait reaps the killed
        // program, so that the QProcess is not destroyed with it still running.
        process_.terminate();
        if (!process_.waitForFinished(kPatientMilliseconds)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    quint16 Port() const { return port_; }
    // Only what the constructor had read when it stopped waiting; later output is not added,
    // unlike in Errors, which reads more at each call.
    QString Output() const { return QString::fromUtf8(output_); }
    // What it has said on its standard error so far.
    QString Errors() {
        errors_ += process_.readAllStandardError();
        return QString::fromUtf8(errors_);
    }
    QString FileInHome(const QString& path) const { return home_.filePath(path); }

private:
    // Declared before process_ and therefore destroyed after it: the folder is removed once the
    // program that uses it has gone.
    QTemporaryDir home_;
    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
    quint16 port_ = 0;
};

// A listener's page, as far as the server sees it.
struct Page {
    explicit Page(quint16 port) : Page(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port))) {}
    // With `tls`, over WSS as the page's browser would.
    explicit Page(const QUrl& url, const std::optional<QSslConfiguration>& tls = std::nullopt) {
        // The handlers hold this object's address, so a Page must stay where it was built. They
        // are connected before the socket opens, so that no early message is missed.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // Text that is not a JSON object is kept as an empty object, whose "t" reads as an
            // empty string and so matches no type asked for.
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            texts.push_back(message);
        });
        QObject::connect(
            &socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& frame) {
                // An audio frame has an eight-byte head: kind 1, a sequence number in bytes 1 and
                // 2, a number for the decoder in 3 and 4, the decoder's starting state in 5 to 7.
                // The ADPCM data follows. Two-byte values come low byte first.
                if (frame.size() >= 8 && frame[0] == 1) {
                    // Each byte is made unsigned before it is joined. With the bytes 0xFF 0x01
                    // this gives 511; a signed char would carry its sign bits into the high byte
                    // and give 65535.
                    const auto sequence =
                        static_cast<std::uint16_t>(static_cast<std::uint8_t>(frame[1]) |
                                                   (static_cast<std::uint8_t>(frame[2]) << 8));
                    // The first frame has no predecessor to compare with. The cast lets the count
                    // wrap: after 65535 the next expected number is 0, not 65536. A jump from 5 to
                    // 9 counts as one gap, not three.
                    if (audioFrames > 0 &&
                        sequence != static_cast<std::uint16_t>(lastSequence + 1)) {
                        ++sequenceGaps;
                    }
                    lastSequence = sequence;
                    ++audioFrames;
                    const auto bytes =
                        std::span(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                  static_cast<std::size_t>(frame.size()));
                    // Each frame carries its own starting state, so it is decoded without the
                    // frames before it. The index is held to 88, the last entry of IMA ADPCM's
                    // step table.
                    quendal::web::AdpcmState state{
                        static_cast<std::int16_t>(bytes[5] | (bytes[6] << 8)),
                        static_cast<std::uint8_t>(std::min<int>(bytes[7], 88))};
                    const auto samples = quendal::web::DecodeAdpcm(
                        bytes.subspan(8), bytes[3] | (bytes[4] << 8), state);
                    // Reset for each frame, so that the value falls again when the channel goes
                    // quiet; the squelch test waits for that.
                    loudest = 0;
                    for (const std::int16_t sample : samples) {
                        // Widened to int before abs, because the magnitude of -32768 does not fit
                        // in 16 bits.
                        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
                    }
                } else if (!frame.isEmpty() && frame[0] == 2) {
                    ++rows;
                }
            });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        if (tls) {
            // Has to come before open, since the TLS handshake uses the configuration set by then.
            socket.setSslConfiguration(*tls);
        }
        socket.open(url);
    }
    // The newest text message of type `t` holding `fragment`, if any.
    // The latest message of type `t`.
    QJsonObject Latest(const char* t) const {
        // Searches from the newest message back. With none of the type, the caller gets an empty
        // object, whose fields read as 0, false or an empty string; tests that must tell the
        // difference check isEmpty.
        for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
            if ((*it)["t"].toString() == QLatin1String(t)) {
                return *it;
            }
        }
        return {};
    }
    bool Said(const char* t, const QString& fragment = {}) const {
        // Looks through everything received since texts was last cleared, so an old notice also
        // counts. A test that needs a new one clears texts first. The default empty fragment is
        // contained in any text.
        return std::any_of(texts.begin(), texts.end(), [&](const QJsonObject& message) {
            return message["t"].toString() == QLatin1String(t) &&
                   message["text"].toString().contains(fragment);
        });
    }

    // How many listen, as the latest meter reading says.
    int Listeners() const {
        // Reads 0 until the first meter message has come.
        for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
            if ((*it)["t"].toString() == QLatin1String("meter")) {
                return (*it)["listeners"].toInt();
            }
        }
        return 0;
    }

    QWebSocket socket;
    std::vector<QJsonObject> texts;
    int audioFrames = 0;
    int rows = 0;
    int sequenceGaps = 0;
    // The largest sample of the latest audio frame.
    int loudest = 0;
    std::uint16_t lastSequence = 0;
    bool closed = false;
};

bool Playing(const Page& page) {
    // Counts from the start of the connection, so once true it stays true. To show that a page is
    // still playing, the tests note audioFrames and wait for it to grow.
    return page.audioFrames > 5 && page.rows > 2;
}

// One row of the table: the two limits written to the settings, and a part of the text that the
// refused page must be sent.
struct LimitCase {
    int listeners;
    int perAddress;
    const char* told;
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, APageOverALimitIsToldWhyAndClosedWhileTheOthersPlay) {
    const LimitCase& c = GetParam();
    ServedWebReceiver served(
        {{"web/listeners", c.listeners}, {"web/listeners_per_address", c.perAddress}});
    ASSERT_NE(served.Port(), 0) << served.Output().toStdString();
    const int admitted = std::min(c.listeners, c.perAddress);
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < admitted; ++i) {
        // Each page plays before the next one connects, so it is certain which page is the one too
        // many. They are kept in the vector because a closed page would free its place.
        pages.push_back(std::make_unique<Page>(served.Port()));
        ASSERT_TRUE(PumpUntil([&] { return Playing(*pages.back()); })) << i;
    }
    Page refused(served.Port());
    ASSERT_TRUE(PumpUntil([&] { return refused.closed; }));
    EXPECT_TRUE(refused.Said("closed", QString::fromLatin1(c.told)));
    EXPECT_EQ(refused.audioFrames, 0);
    // Counted from after the refusal: the first page must get more than ten further frames, with
    // no break in the sequence since it connected.
    const int before = pages.front()->audioFrames;
    ASSERT_TRUE(PumpUntil([&] { return pages.front()->audioFrames > before + 10; }));
    EXPECT_EQ(pages.front()->sequenceGaps, 0);
    EXPECT_FALSE(pages.front()->closed);
}

INSTANTIATE_TEST_SUITE_P(Table, Limits,
                         ::testing::Values(LimitCase{2, 4, "All 2 places are taken"},
                                           LimitCase{10, 2, "already has 2 pages open"}));

TEST(BadInput, IsAnsweredAndTheOtherListenerPlaysWithoutAGap) {
    ServedWebReceiver served;
    ASSERT_NE(served.Port(), 0) << served.Output().toStdString();
    Page steady(served.Port());
    Page rude(served.Port());
    ASSERT_TRUE(PumpUntil([&] { return Playing(steady) && Playing(rude); }));

    rude.socket.sendTextMessage("rm -rf /");
    ASSERT_TRUE(PumpUntil([&] { return rude.Said("notice", "not understood"); }));
    // A command that can be read but asks for the impossible gets another answer than one that
    // cannot be read. Neither costs the page its connection.
    rude.socket.sendTextMessage("tune 30000000");
    ASSERT_TRUE(PumpUntil([&] { return rude.Said("notice", "outside the band"); }));
    EXPECT_FALSE(rude.closed);

    // A thousand connections opened and dropped, some half a request long.
    for (int i = 0; i < 1000; ++i) {
        QTcpSocket dropped;
        dropped.connectToHost("127.0.0.1", served.Port());
        // Even rounds send a request without the blank line that would end it, odd ones nothing at
        // all. abort then drops the connection without waiting for anything.
        if (dropped.waitForConnected(kPatientMilliseconds) && i % 2 == 0) {
            dropped.write("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\n");
            dropped.flush();
        }
        dropped.abort();
        // The two pages read their sockets only when events are processed, so they get a turn
        // every 50 rounds and do not fall far behind during the loop.
        if (i % 50 == 0) {
            QCoreApplication::processEvents();
        }
    }
    // Oversized: the connection is closed.
    rude.socket.sendTextMessage(QString(4096, 'x'));
    ASSERT_TRUE(PumpUntil([&] { return rude.closed; }));

    // sequenceGaps has counted since the page's first frame, so the check below covers the whole
    // flood and not just these last frames.
    const int before = steady.audioFrames;
    ASSERT_TRUE(PumpUntil([&] { return steady.audioFrames > before + 20; }));
    EXPECT_EQ(steady.sequenceGaps, 0);
    EXPECT_FALSE(steady.closed);
    // The page still loads.
    QTcpSocket http;
    http.connectToHost("127.0.0.1", served.Port());
    ASSERT_TRUE(http.waitForConnected(kPatientMilliseconds));
    // The query string must not keep the page from being found.
    http.write("GET /?f=6075000&m=am HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray reply;
    ASSERT_TRUE(PumpUntil([&] {
        // A short wait, so that each round soon returns to PumpUntil and the pages' events.
        http.waitForReadyRead(10);
        reply += http.readAll();
        return reply.contains("</html>");
    }));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK"));
    // The body starts after the four bytes of the blank line. With a head that ends at byte 200
    // and a reply of 1200 bytes, Content-Length has to say 1000.
    const qsizetype bodyAt = reply.indexOf("\r\n\r\n") + 4;
    EXPECT_TRUE(reply.contains("\r\nContent-Length: " + QByteArray::number(reply.size() - bodyAt) +
                               "\r\n"));
    // Nothing but the page's own files, and never a path of the disk.
    for (const char* request : {"GET /../../etc/passwd HTTP/1.1", "GET /index.html/.. HTTP/1.1",
                                "POST / HTTP/1.1", "GET / HTTP/9"}) {
        QTcpSocket other;
        other.connectToHost("127.0.0.1", served.Port());
        ASSERT_TRUE(other.waitForConnected(kPatientMilliseconds));
        other.write(QByteArray(request) + "\r\nHost: x\r\n\r\n");
        QByteArray answer;
        ASSERT_TRUE(PumpUntil([&] {
            other.waitForReadyRead(10);
            answer += other.readAll();
            return answer.contains("\r\n\r\n");
        })) << request;
        // Two paths, a method and a version, each to be refused. The exact status is left open; it
        // must only not be 200, and no line of the password file may appear.
        EXPECT_FALSE(answer.startsWith("HTTP/1.1 200")) << request;
        EXPECT_FALSE(answer.contains("root:")) << request;
    }
}

TEST(SlowReader, IsDisconnectedNotWaitedFor) {
    // A small queue limit, so that a client that stops reading reaches it soon.
    ServedWebReceiver served({{"web/send_queue_kib", 16}});
    ASSERT_NE(served.Port(), 0) << served.Output().toStdString();
    Page steady(served.Port());
    ASSERT_TRUE(PumpUntil([&] { return Playing(steady); }));
    // A client that asks for the stream and then never reads: a small receive
    // buffer, so that the server's queue fills within seconds.
    QTcpSocket sleeper;
    // A bare TCP socket, because a QWebSocket would go on reading whenever events are processed.
    // The upgrade request is therefore written by hand.
    sleeper.connectToHost("127.0.0.1", served.Port());
    ASSERT_TRUE(sleeper.waitForConnected(kPatientMilliseconds));
    // Once connected: set before, it is never applied, and the kernel lets the
    // buffer grow to megabytes.
    sleeper.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    sleeper.write(
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n");
    sleeper.flush();
    ASSERT_TRUE(sleeper.waitForReadyRead(kPatientMilliseconds));
    // Twelve bytes are just the version and the status; 101 means that the server has switched to
    // WebSocket.
    const QByteArray handshake = sleeper.read(12);
    ASSERT_EQ(handshake, "HTTP/1.1 101");
    // It reads nothing more; the server counts it, then drops it.
    sleeper.setReadBufferSize(1);
    // The count must be seen at 2 first; otherwise a reading of 1 from before the sleeper joined
    // would satisfy the next wait at once.
    ASSERT_TRUE(PumpUntil([&] { return steady.Listeners() == 2; }));
    EXPECT_TRUE(PumpUntil([&] { return steady.Listeners() == 1; }));
    const int before = steady.audioFrames;
    ASSERT_TRUE(PumpUntil([&] { return steady.audioFrames > before + 10; }));
    EXPECT_EQ(steady.sequenceGaps, 0);
}

// Sends `password` until it is checked (a try before the wait is over is refused
// unchecked); the server's answer: a notice, or "operator".
QJsonObject TryPassword(Page& page, const QString& password) {
    QJsonObject answer;
    PumpUntil([&] {
        // Cleared in each round, so that the answer found below belongs to this try and not to an
        // earlier one.
        page.texts.clear();
        page.socket.sendTextMessage("login " + password);
        PumpUntil([&] { return page.Said("notice") || !page.Latest("operator").isEmpty(); });
        answer =
            page.Latest("operator").isEmpty() ? page.Latest("notice") : page.Latest("operator");
        // A refusal for coming too early sends the loop round again; any other answer ends it. If
        // no answer comes at all, the inner wait times out and an empty object is returned.
        return !answer["text"].toString().contains("before the next try");
    });
    return answer;
}

TEST(Operator, WrongPasswordsWaitLongerAndTheRightOneRetunesTheBandForEveryPage) {
    // The settings get only the hash; the plain password is sent by the page at login.
    const auto hash = quendal::web::HashPassword("big antenna");
    ASSERT_TRUE(hash);
    ServedWebReceiver served({{"web/operator_password_hash", QString::fromStdString(*hash)}});
    ASSERT_NE(served.Port(), 0) << served.Output().toStdString();
    Page listener(served.Port());
    Page operating(served.Port());
    ASSERT_TRUE(PumpUntil([&] { return Playing(listener) && Playing(operating); }));
    const qint64 centre = listener.Latest("band")["centre"].toInteger();
    ASSERT_GT(centre, 0);

    operating.socket.sendTextMessage("board 6100000");
    ASSERT_TRUE(PumpUntil([&] { return operating.Said("notice", "Only the operator"); }));
    // Each wrong password makes the next try wait twice as long.
    for (const char* wait : {"0.25 s", "0.5 s", "1 s"}) {
        // TryPassword may send the same password many times before it is checked. The exact waits
        // expected here hold only if tries refused unchecked do not lengthen the wait.
        const QJsonObject answer = TryPassword(operating, "small antenna");
        EXPECT_TRUE(answer["text"].toString().contains(QStringLiteral("Wrong password; the next "
                                                                      "try in %1.")
                                                           .arg(QLatin1String(wait))))
            << answer["text"].toString().toStdString();
    }
    operating.texts.clear();
    // Sent at once, within the wait of 1 s left by the third wrong password, so even the right one
    // is refused unchecked. TryPassword then repeats it until the wait is over.
    operating.socket.sendTextMessage("login big antenna");
    ASSERT_TRUE(PumpUntil([&] { return operating.Said("notice", "before the next try"); }));
    EXPECT_EQ(TryPassword(operating, "big antenna")["t"].toString(), "operator");

    // The band moves 37 kHz up: the listener's page hears of it; its channel at the
    // old dial lies inside the new band and stays where it was.
    const qint64 listenedHz = listener.Latest("tuned")["f"].toInteger();
    const qint64 boardHz = listener.Latest("band")["dial"].toInteger() + 37000;
    listener.texts.clear();
    operating.socket.sendTextMessage(QStringLiteral("board %1").arg(boardHz));
    ASSERT_TRUE(PumpUntil([&] { return listener.Said("notice", "The band has moved"); }));
    // The centre need not move by exactly as much as the dial, so 8 kHz either way is allowed:
    // from 6000000 anything from 6029000 to 6045000 passes.
    EXPECT_NEAR(listener.Latest("band")["centre"].toInteger(), centre + 37000, 8000);
    EXPECT_FALSE(listener.Said("notice", "outside"));
    // Changing the mode makes the server send a new "tuned" message, which tells the frequency the
    // channel has now.
    listener.socket.sendTextMessage("mode am");
    ASSERT_TRUE(PumpUntil([&] { return !listener.Latest("tuned").isEmpty(); }));
    EXPECT_EQ(listener.Latest("tuned")["f"].toInteger(), listenedHz);
    const int before = listener.audioFrames;
    ASSERT_TRUE(PumpUntil([&] { return listener.audioFrames > before + 10; }));
    EXPECT_EQ(listener.sequenceGaps, 0);
    // Input and attenuator from the operator's page, and nothing from the other's.
    operating.socket.sendTextMessage("attenuator 1");
    listener.socket.sendTextMessage("input 2");
    ASSERT_TRUE(PumpUntil([&] { return listener.Said("notice", "Only the operator"); }));
}

TEST(Tools, ReachTheListenersOwnChannelClampedAndTheWaterfallZoomsAndTellsWhereOthersListen) {
    ServedWebReceiver served;
    ASSERT_NE(served.Port(), 0) << served.Output().toStdString();
    Page own(served.Port());
    Page other(served.Port());
    ASSERT_TRUE(PumpUntil([&] { return Playing(own) && Playing(other); }));
    // Copied now because own.texts is cleared below, while the zoom checks still need the centre
    // and the rate.
    const QJsonObject band = own.Latest("band");
    // A strong station: the channel plays it loud.
    own.socket.sendTextMessage("tune 6075000");
    ASSERT_TRUE(PumpUntil([&] { return own.loudest > 3000; }));

    // A squelch far above what the page asked for is held to the top of its range,
    // where it closes on any signal; the other listener's channel stays open.
    own.texts.clear();
    own.socket.sendTextMessage("squelch 500");
    ASSERT_TRUE(PumpUntil([&] { return own.Latest("tuned")["sq"].toBool(); }));
    // The page is told the value in force, 20, and not the 500 it asked for.
    EXPECT_EQ(own.Latest("tuned")["sqDb"].toInt(), 20);
    other.socket.sendTextMessage("tune 6075000");
    // Both pages are on the same station, so a quiet one beside a loud one shows that the squelch
    // belongs to one channel only.
    ASSERT_TRUE(PumpUntil([&] { return own.loudest < 50 && other.loudest > 3000; }));
    own.socket.sendTextMessage("squelch off");
    ASSERT_TRUE(PumpUntil([&] { return own.loudest > 3000; }));
    // Two values beyond their ranges, one at each end: 5000 comes back as 1000 and 0 as 1. The
    // notch is sent last, so once it is reported on, the two before it have been handled too.
    for (const char* command : {"blanker 5000", "reduction 0", "notch on"}) {
        own.socket.sendTextMessage(command);
    }
    ASSERT_TRUE(PumpUntil([&] { return own.Latest("tuned")["an"].toBool(); }));
    const QJsonObject tools = own.Latest("tuned");
    EXPECT_FALSE(tools["sq"].toBool());
    EXPECT_TRUE(tools["nb"].toBool());
    EXPECT_EQ(tools["nbT"].toInt(), 1000);
    EXPECT_TRUE(tools["nr"].toBool());
    EXPECT_EQ(tools["nrP"].toInt(), 1);
    EXPECT_FALSE(other.Latest("tuned")["nb"].toBool());

    // Zoomed 8 times on a frequency: an eighth of the station's spectrum about it,
    // at the rows' usual rate.
    const qint64 centre = band["centre"].toInteger();
    const int rate = band["rate"].toInt();
    ASSERT_GT(rate, 0);
    own.socket.sendTextMessage("zoom 8");
    own.socket.sendTextMessage(QStringLiteral("pan %1").arg(centre + rate / 4));
    ASSERT_TRUE(PumpUntil([&] { return own.Latest("view")["count"].toInt() == 1024; }));
    const QJsonObject view = own.Latest("view");
    const int of = view["of"].toInt();
    EXPECT_EQ(view["count"].toInt() * 8, of);
    // A quarter of the rate above the centre lies three quarters of the way through the band. With
    // 8192 bins the middle is bin 6144, so a view of 1024 starts at 5632, give or take one for
    // rounding.
    EXPECT_NEAR(view["first"].toInt() + 512, of * 3 / 4, 1);
    const int rowsBefore = own.rows;
    ASSERT_TRUE(PumpUntil([&] { return own.rows > rowsBefore + 5; }));
    // The other page still sees the whole band.
    EXPECT_TRUE(other.Latest("view").isEmpty() || other.Latest("view")["count"].toInt() == of);

    // Where the others listen: their frequencies and how many, no addresses.
    const qint64 otherHz = centre + 20030;
    other.socket.sendTextMessage(QStringLiteral("tune %1").arg(otherHz));
    ASSERT_TRUE(PumpUntil([&] {
        return own.Latest("where")["f"].toArray().contains(
            static_cast<qint64>(std::llround(otherHz / 100.0) * 100));
    }));
    const QJsonObject where = own.Latest("where");
    // The keys come sorted, and the exact list is compared, so a field added to this message would
    // fail here.
    EXPECT_EQ(where.keys(), (QStringList{"f", "n", "t"}));
    EXPECT_EQ(where["f"].toArray().size(), where["n"].toArray().size());
}

// The window's memories label the pages beside the band plan; their file is only read:
// a damaged one is left as it is (no copy kept beside), its bad line said, its good
// ones shown.
TEST(Labels, TheWindowsMemoriesLabelThePagesAndTheirFileIsOnlyRead) {
    const QByteArray memories =
        "name,dial_hz,mode,filter_width_hz,input,attenuator_db\n"
        "Radio Quendal,6075000,AM,6000,,\n"
        "Lost station,sixty,AM,6000,,\n";
    ServedWebReceiver served({}, {}, "http", {{kMemoriesFile, memories}});
    ASSERT_NE(served.Port(), 0) << served.Output().toStdString();
    Page page(served.Port());
    ASSERT_TRUE(PumpUntil([&] { return !page.Latest("band").isEmpty(); }));
    const QJsonArray labels = page.Latest("band")["labels"].toArray();
    // A memory is a single frequency, so its label carries the same number twice, then the name
    // and the kind.
    EXPECT_TRUE(labels.contains(QJsonArray{6075000, 6075000, "Radio Quendal", "memory"}))
        << QJsonDocument(labels).toJson().toStdString();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QJsonValue& label) {
        return label.toArray().at(3).toString() == "band";
    }));
    EXPECT_FALSE(QJsonDocument(labels).toJson().contains("Lost station"));
    EXPECT_TRUE(PumpUntil([&] { return served.Errors().contains("line 3"); }))
        << served.Errors().toStdString();
    QFile file(served.FileInHome(kMemoriesFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte by byte, and the folder is listed as well: the file must be neither rewritten
    // nor joined by another.
    EXPECT_EQ(file.readAll(), memories);
    EXPECT_EQ(QFileInfo(file).dir().entryList(QDir::Files), QStringList{"memories.csv"});
}

// A self-signed certificate for 127.0.0.1 and its key, made by Debian's openssl in `folder`
// as NAME.crt and NAME.key.
void MakeCertificate(const QTemporaryDir& folder, const QString& name) {
    QProcess openssl;
    openssl.setWorkingDirectory(folder.path());
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", name + ".key", "-out", name + ".crt", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    // A failing ASSERT here leaves only this helper; the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(openssl.waitForFinished(kPatientMilliseconds));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
}

TEST(Tls, ThePageAndItsWebSocketAreServedOverTlsAndPlainOnesAreNot) {
    QTemporaryDir folder;
    MakeCertificate(folder, "served");
    ServedWebReceiver served(
        {},
        {"--web-cert", folder.filePath("served.crt"), "--web-key", folder.filePath("served.key")},
        "https");
    ASSERT_NE(served.Port(), 0) << served.Output().toStdString();
    // The browser trusts the server's own certificate, and checks its name.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities, so the handshake succeeds only with the certificate made
    // above.
    trusting.setCaCertificates(QSslCertificate::fromPath(folder.filePath("served.crt")));

    QSslSocket https;
    https.setSslConfiguration(trusting);
    QByteArray reply;
    QObject::connect(&https, &QSslSocket::readyRead, [&] { reply += https.readAll(); });
    https.connectToHostEncrypted("127.0.0.1", served.Port());
    ASSERT_TRUE(PumpUntil([&] { return https.isEncrypted(); }))
        << https.errorString().toStdString();
    https.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(PumpUntil([&] { return reply.contains("</html>"); })) << reply.toStdString();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(reply.contains("Content-Type: text/html"));

    Page page(QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(served.Port())), trusting);
    ASSERT_TRUE(PumpUntil([&] { return Playing(page); }));
    // No WebSocket in the clear beside it.
    Page plain(served.Port());
    // The plain page must be closed without having been sent any message, while the one over TLS
    // plays on.
    ASSERT_TRUE(PumpUntil([&] { return plain.closed; }));
    EXPECT_EQ(plain.audioFrames, 0);
    EXPECT_TRUE(plain.texts.empty());
    const int before = page.audioFrames;
    ASSERT_TRUE(PumpUntil([&] { return page.audioFrames > before + 10; }));
    EXPECT_EQ(page.sequenceGaps, 0);
}

// The name becomes the end of the test's name, so it may hold only letters, digits and
// underscores; told is a part of the expected error output.
struct RefusedTlsCase {
    const char* name;
    QStringList options;  // served.crt, served.key and other.key are made, nothing else
    const char* told;
};

class RefusedTls : public ::testing::TestWithParam<RefusedTlsCase> {};

TEST_P(RefusedTls, IsToldAndNothingIsServed) {
    QTemporaryDir folder;
    MakeCertificate(folder, "served");
    MakeCertificate(folder, "other");
    QProcess program;
    // The cases name their files relative to this folder, and the messages are expected to repeat
    // the names just as they were given.
    program.setWorkingDirectory(folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", folder.path());
    environment.insert("XDG_CONFIG_HOME", folder.filePath(".config"));
    program.setProcessEnvironment(environment);
    program.start(QUENDALCTL_PROGRAM,
                  QStringList{"serve", "--adapter", "sim", "--listen", "0"} + GetParam().options);
    // The program has to end by itself. If it began to serve despite the bad options, it would run
    // on and this wait would fail.
    ASSERT_TRUE(program.waitForFinished(kPatientMilliseconds));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_THAT(program.readAllStandardError().toStdString(),
                ::testing::HasSubstr(GetParam().told));
    EXPECT_FALSE(program.readAllStandardOutput().contains("serving"));
}

// Most cases spoil one file of an otherwise complete set. The last leaves out --web, which is why
// the common options above do not contain it.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTls,
    ::testing::Values(
        RefusedTlsCase{"KeyMissing",
                       {"--web", "0", "--web-cert", "served.crt", "--web-key", "missing.key"},
                       "cannot read the key missing.key"},
        RefusedTlsCase{"KeyOfAnotherCertificate",
                       {"--web", "0", "--web-cert", "served.crt", "--web-key", "other.key"},
                       "the key other.key does not belong to the certificate served.crt"},
        RefusedTlsCase{"KeyNotAKey",
                       {"--web", "0", "--web-cert", "served.crt", "--web-key", "served.crt"},
                       "served.crt holds no PEM private key"},
        RefusedTlsCase{"CertificateNotACertificate",
                       {"--web", "0", "--web-cert", "served.key", "--web-key", "served.key"},
                       "served.key holds no PEM certificate"},
        RefusedTlsCase{"CertificateWithoutKey",
                       {"--web", "0", "--web-cert", "served.crt"},
                       "--web-cert and --web-key are named together"},
        RefusedTlsCase{"WithoutWeb",
                       {"--web-cert", "served.crt", "--web-key", "served.key"},
                       "--web-cert and --web-key need --web"}),
    [](const ::testing::TestParamInfo<RefusedTlsCase>& info) { return info.param.name; });

}  // namespace
