/*
 * Signs and checks expiring queries with HMAC-SHA256. sign and verify both build their value
 * through mac, so they agree only on identical purpose, subject, parameter and expiry text. The
 * key is drawn at random in the constructor, so a separately built signer rejects these
 * signatures.
 */
#include "thumbs/MediaSigner.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

MediaSigner::MediaSigner()
{
    m_key.resize(32);
    // Eight 32-bit words fill the 32 bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_key.data()), 8);
}

QByteArray MediaSigner::mac(const QString &purpose, const QString &subject, const QString &params,
                            const QString &exp) const
{
    const QByteArray message = (purpose + QLatin1Char('|') + subject + QLatin1Char('|') + params
                                + QLatin1Char('|') + exp)
                                   .toUtf8();
    return QMessageAuthenticationCode::hash(message, m_key, QCryptographicHash::Sha256).toHex();
}

QString MediaSigner::sign(const QString &purpose, const QString &subject, const QString &params, qint64 ttlSec) const
{
    const QString exp = QString::number(QDateTime::currentSecsSinceEpoch() + ttlSec);
    return QStringLiteral("exp=") + exp + QStringLiteral("&sig=")
           + QString::fromLatin1(mac(purpose, subject, params, exp));
}

bool MediaSigner::verify(const QString &purpose, const QString &subject, const QString &params,
                         const QString &exp, const QString &sig) const
{
    bool ok = false;
    const qint64 expiry = exp.toLongLong(&ok);
    // An expiry equal to the current second already counts as past.
    if (!ok || expiry <= QDateTime::currentSecsSinceEpoch())
        return false;
    const QByteArray expected = mac(purpose, subject, params, exp);
    const QByteArray given = sig.toLatin1();
    if (given.size() != expected.size())
        return false;
    // Gathers the differences of all bytes instead of stopping at the first, so the time taken
    // does not show where it lies.
    char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= char(given[i] ^ expected[i]);
    return diff == 0;
}
