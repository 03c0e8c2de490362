/*
 * Settles the limits on rig-control clients from three layers: built-in defaults, the settings
 * file over them, and command-line options over both. File and options pass the same range check
 * but fail differently: a bad file value adds a warning and is passed over, while a bad option
 * stops the choice with an error.
 */
#include "remote/ClientLimits.hpp"

namespace quendal::remote {
namespace {

// What sets one limit apart from another; the lower bound is 1 for both and sits in WholeNumber.
// `maximum` is itself allowed, and `unit` is used only in messages.
struct Limit {
    const char* key;
    const char* option;
    int maximum;
    const char* unit;
};

constexpr Limit kIdleSeconds{kIdleSecondsKey, "--listen-idle-seconds", 24 * 60 * 60, "seconds"};
constexpr Limit kPerAddress{kPerAddressKey, "--listen-per-address", kMaxRigClients, "clients"};

// Accepts 1 to the maximum after trimming spaces: for clients " 16 " passes, while "0", "17" and
// "1.5" give nullopt. Numbers too large for an int fail through `ok`.
std::optional<int> WholeNumber(const Limit& limit, const QString& text) {
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok && number >= 1 && number <= limit.maximum ? std::optional<int>(number) : std::nullopt;
}

QString Range(const Limit& limit) {
    return QStringLiteral("a whole number of %1, 1..%2")
        .arg(QLatin1String(limit.unit))
        .arg(limit.maximum);
}

// The file's value, if it holds a good one.
std::optional<int> FromFile(const QSettings& settings, const Limit& limit, QStringList& warnings,
                            int fallback) {
    const QString key = QLatin1String(limit.key);
    // A missing key is normal and brings no warning.
    if (!settings.contains(key)) {
        return std::nullopt;
    }
    const QString text = settings.value(key).toString();
    const std::optional<int> number = WholeNumber(limit, text);
    if (!number) {
        // `fallback` is only named in the message, not returned; the caller must pass the same
        // default that it applies on nullopt.
        warnings << QStringLiteral("%1 in %2 is \"%3\", not %4; using %5")
                        .arg(key, settings.fileName(), text, Range(limit))
                        .arg(fallback);
    }
    return number;
}

// The option's value, if given; false for one out of range.
bool FromOption(const Limit& limit, const std::optional<QString>& text, std::optional<int>& number,
                QString& error) {
    // Without the option, `number` keeps what the file gave.
    if (!text) {
        return true;
    }
    number = WholeNumber(limit, *text);
    if (!number) {
        error = QStringLiteral("%1 \"%2\": give %3")
                    .arg(QLatin1String(limit.option), *text, Range(limit));
    }
    return number.has_value();
}

}  // namespace

bool ChooseClientLimits(const QSettings& settings, const std::optional<QString>& idleSeconds,
                        const std::optional<QString>& perAddress, ClientLimits& limits,
                        QString& error, QStringList& warnings) {
    const ClientLimits defaults;
    // The default is held in milliseconds, but the key and the warning count in seconds: 30000 ms
    // becomes 30.
    const auto defaultSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(defaults.idleTimeout).count();
    std::optional<int> seconds =
        FromFile(settings, kIdleSeconds, warnings, static_cast<int>(defaultSeconds));
    std::optional<int> places = FromFile(settings, kPerAddress, warnings, defaults.perAddress);
    // The first bad option ends the check, so `error` names just one. Returning here leaves
    // `limits` untouched, though `warnings` may already have gained lines from the file.
    if (!FromOption(kIdleSeconds, idleSeconds, seconds, error) ||
        !FromOption(kPerAddress, perAddress, places, error)) {
        return false;
    }
    // Starting from the defaults keeps whatever the caller had in `limits` from showing through
    // where neither source gave a value.
    limits = defaults;
    if (seconds) {
        limits.idleTimeout = std::chrono::seconds(*seconds);
    }
    if (places) {
        limits.perAddress = *places;
    }
    return true;
}

}  // namespace quendal::remote
