#pragma once

#include "thumbs/LiveStream.h"
#include "thumbs/MediaSigner.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A canned misbehaviour of the picture routes, set through POST /_sim/thumbs/fault.
struct PictureFault
{
    enum class Mode { None, NotFound, Json, Tiny, Broken, Empty, Placeholder, Drop, Cut, Corrupt, Huge };
    QString route = QStringLiteral("*"); // "gateway", "snapshot", "avatar" or "*"
    Mode mode = Mode::None;              // None with delayMs: the real picture, late ("slow")
    int delayMs = 0;
    int cutAfter = -1;                   // >= 0: announce the whole body, close after this many bytes
    qint64 sbid = 0;                     // 0: every phone
    int remaining = -1;                  // "times"; -1 = until cleared

    static std::optional<PictureFault> fromJson(const QJsonObject &def, QString *error);
};

// What the picture endpoints of the business server and the thumbnail gateway share.
struct ThumbState
{
    ThumbState() = default;
    ThumbState(const ThumbState &) = delete;
    ThumbState &operator=(const ThumbState &) = delete;

    // Replies answered later hold a weak copy: once the state is gone they touch nothing.
    std::shared_ptr<ThumbState *> handle = std::make_shared<ThumbState *>(this);

    MediaSigner signer;
    QString gatewayAddress;  // "http://127.0.0.1:T", where the gateway listens

    // Stream configuration as answered; reset() restores the defaults.
    std::optional<QString> gatewayBaseUrl; // none: the gateway's own address
    QJsonValue scale = QStringLiteral("15"); // answered as given; undefined leaves the key out
    bool configHasData = true;
    qint64 ttlSec = 600;          // lifetime of signed picture addresses
    qint64 avatarTtlSec = 86400;  // lifetime of signed avatar addresses

    QList<PictureFault> faults;
    // The fault that answers a picture request on `route` for `sbid`, counted as used.
    std::optional<PictureFault> takeFault(const QString &route, qint64 sbid);

    // Gateway traffic, for the tests: requests arriving, at most how many at once, arrival order.
    int inFlight = 0;
    int maxInFlight = 0;
    int refused = 0;
    QList<qint64> arrivals;

    LiveState live; // the MJPEG route

    QHash<QString, QByteArray> avatars; // account -> uploaded picture
    int avatarVersion = 0;

    void reset();
    QJsonObject statsJson() const;
};
