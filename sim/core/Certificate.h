#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

// The TLS identity of the stand-in: a self-signed certificate made with the openssl tool, or a given one.
namespace Certificate {
// Writes cert.pem and key.pem into `dir` (EC key, CA:TRUE, SAN IP:127.0.0.1 and DNS:localhost).
bool generate(const QString &dir, QString *certPath, QString *keyPath, QString *error);
// The pair an earlier run left in `dir`, when both files load and the certificate is valid for at
// least another day: a restarted stand-in keeps the identity its clients already trust.
bool reusable(const QString &dir, QString *certPath, QString *keyPath);
// A server configuration serving that pair.
std::optional<QSslConfiguration> serverConfiguration(const QString &certPath, const QString &keyPath,
                                                     QString *error);
} // namespace Certificate
