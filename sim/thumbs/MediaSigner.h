#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// Signs and checks the media addresses the business server hands out: a query "exp" (seconds
// since 1970, UTC) and "sig", an HMAC over a purpose, the subject and the parameters. The path
// word ("phone-snapshot" or "stream") is outside the signature so one signed still address also
// opens the live stream.
class MediaSigner
{
public:
    MediaSigner();

    // "exp=…&sig=…" for the given purpose, subject and parameter text, valid for ttlSec.
    QString sign(const QString &purpose, const QString &subject, const QString &params, qint64 ttlSec) const;
    // True when `sig` matches and `exp` lies in the future.
    bool verify(const QString &purpose, const QString &subject, const QString &params, const QString &exp,
                const QString &sig) const;

private:
    QByteArray mac(const QString &purpose, const QString &subject, const QString &params, const QString &exp) const;
    QByteArray m_key;
};
