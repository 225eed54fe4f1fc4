#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

// The TLS identity of the stand-in: a self-signed certificate made with the openssl tool, or a given one.
namespace Certificate {
// Writes cert.pem and key.pem into `dir` (EC key, CA:TRUE, SAN IP:127.0.0.1 and DNS:localhost).
bool generate(const QString &dir, QString *certPath, QString *keyPath, QString *error);
// A server configuration serving that pair.
std::optional<QSslConfiguration> serverConfiguration(const QString &certPath, const QString &keyPath,
                                                     QString *error);
} // namespace Certificate
