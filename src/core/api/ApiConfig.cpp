/*
 * Takes two settings from the environment: a role's server address, and extra CA certificates
 * merged into the process-wide TLS defaults. When a variable is unset or the certificate file
 * yields nothing, the compiled-in address or the existing TLS configuration stays in force.
 */
#include "ApiConfig.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>

#ifndef ZELQORA_API_PERSONAL_DEFAULT
#define ZELQORA_API_PERSONAL_DEFAULT ""
#endif
#ifndef ZELQORA_API_STAFF_DEFAULT
#define ZELQORA_API_STAFF_DEFAULT ""
#endif

QString ApiConfig::builtInBase(Role role)
{
    const char *var = role == Role::staff ? "ZELQORA_API_STAFF" : "ZELQORA_API_PERSONAL";
    // Trimming makes a value of blanks alone count as unset.
    const QString fromEnv = qEnvironmentVariable(var).trimmed();
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QString::fromUtf8(role == Role::staff ? ZELQORA_API_STAFF_DEFAULT : ZELQORA_API_PERSONAL_DEFAULT);
}

void ApiConfig::installTrust()
{
    const QString path = qEnvironmentVariable("ZELQORA_CA_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (extra.isEmpty())
        return;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = config.caCertificates();
    // Mirrors the list for quick lookup and grows with it, so a certificate repeated within the
    // PEM file is added once.
    QSet<QSslCertificate> known(cas.cbegin(), cas.cend());
    bool changed = false;
    for (const QSslCertificate &cert : extra) {
        if (!cert.isNull() && !known.contains(cert)) {
            cas.append(cert);
            known.insert(cert);
            changed = true;
        }
    }
    // A second call with the same file ends here, as the first one's certificates are already in
    // the default configuration.
    if (!changed)
        return;
    // An explicit list ends the on-demand loading of the system store, so it goes in as well.
    for (const QSslCertificate &cert : QSslConfiguration::systemCaCertificates()) {
        if (!known.contains(cert)) {
            cas.append(cert);
            known.insert(cert);
        }
    }
    config.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(config);
}
