// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebLimits.hpp"

#include "receiver/ChannelSet.hpp"
#include "web/OperatorPassword.hpp"

namespace quendal::web {

// Reads the web receiver's limits from the settings over the built-in defaults. Numbers go through
// one table of key, target and range, so a new limit needs only a field and a row there; the
// password hash is taken as it stands.
WebLimits ReadWebLimits(const QSettings& settings, QStringList& warnings) {
    WebLimits limits;
    // Every listener takes a channel of the band's; channel 1 is the receiver's own.
    constexpr int kMostListeners = static_cast<int>(receiver::ChannelSet::kMaxChannels) - 1;
    struct Limit {
        const char* key;
        int* value;
        int lowest;
        int highest;
    };
    // Each row points into `limits`, so until a good value is written the target still holds the
    // default, which the warning quotes.
    const Limit table[] = {
        {"web/listeners", &limits.listeners, 1, kMostListeners},
        {"web/listeners_per_address", &limits.listenersPerAddress, 1, kMostListeners},
        {"web/idle_minutes", &limits.idleMinutes, 1, 7 * 24 * 60},
        {"web/send_queue_kib", &limits.sendQueueKib, 16, 64 * 1024},
    };
    for (const Limit& limit : table) {
        const QString key = QLatin1String(limit.key);
        // A missing key keeps the default without a warning.
        if (!settings.contains(key)) {
            continue;
        }
        const QString text = settings.value(key).toString();
        bool ok = false;
        // Text such as "4.5", an empty value or a number too large for an int leaves ok false.
        const int number = text.trimmed().toInt(&ok);
        if (ok && number >= limit.lowest && number <= limit.highest) {
            *limit.value = number;
        } else {
            warnings << QStringLiteral("%1 in %2 is \"%3\", not a whole number %4..%5; using %6")
                            .arg(key, settings.fileName(), text)
                            .arg(limit.lowest)
                            .arg(limit.highest)
                            .arg(*limit.value);
        }
    }
    // A missing key gives an empty string, which turns the operator's login off.
    limits.operatorPasswordHash = settings.value(kOperatorPasswordKey).toString().toStdString();
    return limits;
}

}  // namespace quendal::web
