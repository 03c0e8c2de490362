#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

namespace quendal::remote {

inline constexpr quint16 kDefaultRigctlPort = 4532;

struct ListenAddress {
    QHostAddress host{QHostAddress::LocalHost};
    quint16 port = kDefaultRigctlPort;

    QString ToString() const;
};

// "[HOST:]PORT" as the operator writes it: "4532", "127.0.0.1:4532", "[::1]:4532",
// "localhost:4532", "0.0.0.0:4532"; a host alone ("192.168.1.5", "::1") takes port 4532,
// and nothing at all is 127.0.0.1:4532. Without a host only the loopback interface is
// used. Port 0 lets the system choose one. Names other than "localhost" are not looked up.
std::optional<ListenAddress> ParseListenAddress(const QString& text, QString* error);

}  // namespace quendal::remote
