// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebTls.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <memory>

namespace quendal::web {
namespace {

// Turns a certificate file and a key file into a Qt TLS configuration, or into a reason why there
// is none. ChooseWebTls first checks that the options fit together and only then calls
// LoadTlsConfiguration, which reads both files, parses them with Qt and has OpenSSL confirm that
// the two belong together. The checks stop at the first failure, so the reason given is that of
// the earliest problem. No state is kept between calls.
std::optional<QByteArray> ReadFile(const QString& path, const char* what, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read the %1 %2: %3")
                   .arg(QLatin1String(what), path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

// Qt cannot tell whether a private key belongs to a certificate; without this a
// mismatch would only show as every browser's handshake failing.
bool KeyIsCertificates(const QByteArray& certificatePem, const QByteArray& keyPem) {
    // The memory BIOs read straight from the byte arrays without copying them, so both arrays must
    // outlive them, as the caller's do. BIO_free runs on every return.
    const std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(
        BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size())),
        &BIO_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())), &BIO_free);
    if (!certificateBio || !keyBio) {
        return false;
    }
    // Only the first certificate in the file is read here, so the server's own must stand before
    // its chain; a chain certificate in front would fail the match below.
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr), &X509_free);
    // An empty passphrase: a key that asks for one is refused, not prompted for.
    static char noPassphrase[] = "";
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, noPassphrase), &EVP_PKEY_free);
    return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

}  // namespace

std::optional<QSslConfiguration> LoadTlsConfiguration(const QString& certificatePath,
                                                      const QString& keyPath, QString* why) {
    QString ignored;
    // ReadFile writes its reason without a null check, so a caller who passes no `why` gets a
    // local string written to instead.
    QString& reason = why != nullptr ? *why : ignored;
    if (!QSslSocket::supportsSsl()) {
        reason = QStringLiteral("TLS is not available: Qt finds no TLS library");
        return std::nullopt;
    }
    const std::optional<QByteArray> certificatePem =
        ReadFile(certificatePath, "certificate", &reason);
    if (!certificatePem) {
        return std::nullopt;
    }
    const std::optional<QByteArray> keyPem = ReadFile(keyPath, "key", &reason);
    if (!keyPem) {
        return std::nullopt;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificatePem, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        reason = QStringLiteral("%1 holds no PEM certificate").arg(certificatePath);
        return std::nullopt;
    }
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when the PEM does not fit it, so they are
    // tried in turn until one parses: an EC key is null as RSA and taken in the second round.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(*keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) {
            break;
        }
    }
    if (key.isNull()) {
        reason = QStringLiteral("%1 holds no PEM private key without a passphrase").arg(keyPath);
        return std::nullopt;
    }
    if (!KeyIsCertificates(*certificatePem, *keyPem)) {
        reason = QStringLiteral("the key %1 does not belong to the certificate %2")
                     .arg(keyPath, certificatePath);
        return std::nullopt;
    }
    // A copy, so the process-wide default stays as it was.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Listeners bring no certificates of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

bool ChooseWebTls(const std::optional<QString>& certificatePath,
                  const std::optional<QString>& keyPath, bool serving,
                  std::optional<QSslConfiguration>& tls, QString* why) {
    // Cleared first, so that a configuration from before cannot survive any of the early returns.
    tls.reset();
    if (!certificatePath && !keyPath) {
        return true;
    }
    if (!certificatePath || !keyPath) {
        *why = QStringLiteral("--web-cert and --web-key are named together");
        return false;
    }
    if (!serving) {
        *why = QStringLiteral("--web-cert and --web-key need --web");
        return false;
    }
    QString reason;
    tls = LoadTlsConfiguration(*certificatePath, *keyPath, &reason);
    if (!tls) {
        *why = reason;
        return false;
    }
    return true;
}

}  // namespace quendal::web
