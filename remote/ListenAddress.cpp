/*
 * Turns the operator's listening address into a host and port, and back into text. Parsing first
 * splits the text into a host part and a port part by its shape, then checks each part by itself.
 * A part left empty keeps the default that ListenAddress starts with.
 */
#include "remote/ListenAddress.hpp"

#include <algorithm>

namespace quendal::remote {

QString ListenAddress::ToString() const {
    const QString address = host.toString();
    // The brackets keep the port's colon apart from those of an IPv6 address, as in [::1]:4532, a
    // form ParseListenAddress reads back.
    return (host.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]:%2")
                                                             : QStringLiteral("%1:%2"))
        .arg(address)
        .arg(port);
}

// On failure returns nullopt and, unless `error` is null, stores a text quoting the input; on
// success `error` is left alone.
std::optional<ListenAddress> ParseListenAddress(const QString& text, QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<ListenAddress> {
        if (error != nullptr) {
            *error = QStringLiteral("\"%1\" is not [HOST:]PORT: %2").arg(text, why);
        }
        return std::nullopt;
    };
    const auto isDigits = [](const QString& part) {
        return !part.isEmpty() &&
               std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
    };
    ListenAddress address;
    QString hostText;
    QString portText;
    if (isDigits(text) || text.isEmpty()) {
        portText = text;
    } else if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // After the bracket comes either the end of the text or a colon.
        if (close < 0 || (close + 1 < text.size() && text[close + 1] != QLatin1Char(':'))) {
            return fail(QStringLiteral("write an IPv6 address as [ADDRESS]:PORT"));
        }
        hostText = text.mid(1, close - 1);
        // For "[::1]:4532" `close` is 4, so the host is the 3 characters from 1 and the port
        // starts at 6. For "[::1]" the start lies past the end and the port is empty.
        portText = text.mid(close + 2);
    } else if (QHostAddress(text).protocol() == QAbstractSocket::IPv6Protocol) {
        hostText = text;  // an IPv6 address without a port
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        hostText = colon < 0 ? text : text.left(colon);
        portText = colon < 0 ? QString() : text.mid(colon + 1);
    }
    if (hostText.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        address.host = QHostAddress(QHostAddress::LocalHost);
    } else if (!hostText.isEmpty() && (!address.host.setAddress(hostText) ||
                                       // Qt would also take "4532" or "10.1" as IPv4 addresses.
                                       (address.host.protocol() == QAbstractSocket::IPv4Protocol &&
                                        hostText.count(QLatin1Char('.')) != 3))) {
        return fail(QStringLiteral("\"%1\" is not an IP address").arg(hostText));
    }
    if (!portText.isEmpty()) {
        // 65536 is one past the highest port, so text that is not digits meets the same refusal as
        // 70000.
        const uint port = isDigits(portText) ? portText.toUInt() : 65536;
        if (port > 65535) {
            return fail(QStringLiteral("the port must be a number 0..65535"));
        }
        address.port = static_cast<quint16>(port);
    }
    return address;
}

}  // namespace quendal::remote
