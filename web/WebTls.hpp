// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace quendal::web {

// A server's TLS from PEM files: the certificate (with its chain after it) and
// its private key, without a passphrase. None, and why in `why`, when a file
// cannot be read, holds no such PEM, or the key is not the certificate's.
std::optional<QSslConfiguration> LoadTlsConfiguration(const QString& certificatePath,
                                                      const QString& keyPath, QString* why);

// The options --web-cert FILE and --web-key FILE of both programs: both or
// neither, and only with --web (`serving`). False and why when they are not
// understood or their files are refused; `tls` is left empty without them.
bool ChooseWebTls(const std::optional<QString>& certificatePath,
                  const std::optional<QString>& keyPath, bool serving,
                  std::optional<QSslConfiguration>& tls, QString* why);

}  // namespace quendal::web
