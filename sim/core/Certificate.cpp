/*
 * Provides the certificate and key for the simulator's TLS listeners. A pair is written to a
 * directory by the openssl command, and a later run can ask whether that pair still serves before
 * making another. Both that question and the real loading go through serverConfiguration(), so a
 * pair judged reusable has already been loaded once by the same rules.
 */
#include "core/Certificate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

bool Certificate::generate(const QString &dir, QString *certPath, QString *keyPath, QString *error)
{
    *certPath = QDir(dir).filePath(QStringLiteral("cert.pem"));
    *keyPath = QDir(dir).filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // openssl explains failures on stderr; merging the channels lets readAll() put that text into
    // the error.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // The -nodes option leaves the key without a passphrase, which matters because
    // serverConfiguration() supplies none when it reads the file.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-sha256"), QStringLiteral("-days"), QStringLiteral("30"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=zelqora-sim"),
                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), *keyPath, QStringLiteral("-out"), *certPath});
    if (!openssl.waitForStarted(10000)) {
        *error = QStringLiteral("cannot run openssl: ") + openssl.errorString();
        return false;
    }
    // Blocks for up to 30 seconds. A timeout, a crash and a non-zero exit code all count as
    // failure.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll()).trimmed();
        return false;
    }
    QFile::setPermissions(*keyPath, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// The output paths are written only on success, so after false the caller's strings are unchanged.
bool Certificate::reusable(const QString &dir, QString *certPath, QString *keyPath)
{
    const QString cert = QDir(dir).filePath(QStringLiteral("cert.pem"));
    const QString key = QDir(dir).filePath(QStringLiteral("key.pem"));
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert, QSsl::Pem);
    if (certs.isEmpty())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Asks for at least one more day of validity, so a certificate with 20 hours left is replaced
    // rather than expiring during a run.
    if (certs.first().effectiveDate() > now || certs.first().expiryDate() < now.addDays(1))
        return false;
    QString error;
    if (!serverConfiguration(cert, key, &error))
        return false;
    *certPath = cert;
    *keyPath = key;
    return true;
}

std::optional<QSslConfiguration> Certificate::serverConfiguration(const QString &certPath, const QString &keyPath,
                                                                  QString *error)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(certPath, QSsl::Pem);
    if (certs.isEmpty()) {
        *error = QStringLiteral("no PEM certificate in ") + certPath;
        return std::nullopt;
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + keyPath;
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    // QSslKey must be told the algorithm, so EC, the kind generate() makes, is tried first and RSA
    // second.
    QSslKey key(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        *error = QStringLiteral("no EC or RSA private key in ") + keyPath;
        return std::nullopt;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(certs);
    conf.setPrivateKey(key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
    return conf;
}
