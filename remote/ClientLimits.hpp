#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace quendal::remote {

// Clients served at once, from all addresses together.
inline constexpr int kMaxRigClients = 16;

// How long and how many rig-control clients may hold the server's places.
struct ClientLimits {
    // A connection that has not completed a line for this long is closed: one that has sent
    // no whole line since it connected, or that left a line unfinished. Between whole lines
    // a client may wait as long as it likes, as a tracker polling once a minute does.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    // Clients from one address; the others keep their places when one address takes its all.
    int perAddress = 8;
};

// The keys in the program's settings file.
inline constexpr char kIdleSecondsKey[] = "rig_control/idle_seconds";
inline constexpr char kPerAddressKey[] = "rig_control/clients_per_address";

// The limits from the program's settings file, then the options given (as the operator wrote
// them, for --listen-idle-seconds and --listen-per-address) over them. False and why, naming the
// option, for an option that is not a whole number in its range (seconds 1..86400, clients 1..16).
// A bad value in the file is left at its default, with a line about it in `warnings`.
bool ChooseClientLimits(const QSettings& settings, const std::optional<QString>& idleSeconds,
                        const std::optional<QString>& perAddress, ClientLimits& limits,
                        QString& error, QStringList& warnings);

}  // namespace quendal::remote
