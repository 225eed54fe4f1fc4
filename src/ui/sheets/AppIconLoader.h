#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches app icons from the signed addresses the business server hands out. Plain GETs on a
// manager of its own, so no token, bearer header or cookie of the business session ever goes
// along; http and https addresses only; small replies only. Decoded pictures are kept in a
// bounded cache for the life of the process. GUI thread only.
class AppIconLoader : public QObject
{
    Q_OBJECT
public:
    explicit AppIconLoader(QObject *parent = nullptr);
    ~AppIconLoader() override;

    // The one loader of the process, built on first use.
    static AppIconLoader *shared();

    // The picture of an address already fetched, else a null image.
    QImage cached(const QUrl &url) const;
    // Starts a fetch unless the picture is cached, the address is already being fetched or it
    // may not be fetched at all. finished() follows for every fetch started.
    void request(const QUrl &url);
    // Puts a picture in the cache as if fetched (fixture pictures).
    void preload(const QUrl &url, const QImage &image);

    int transferTimeoutMs() const { return m_timeoutMs; }
    void setTransferTimeoutMs(int ms) { m_timeoutMs = ms; }

    // A reply larger than this is dropped unread; app icons are a few kilobytes.
    static constexpr qint64 maxBytes = 2 * 1024 * 1024;
    // Longest edge a picture is decoded at.
    static constexpr int decodeEdge = 256;

    // The picture in bytes, scaled down to decodeEdge when larger; null when unreadable.
    static QImage decode(const QByteArray &bytes);

signals:
    // The fetch of url ended; cached(url) holds the picture when it succeeded.
    void finished(const QUrl &url);

private:
    void onFinished(QNetworkReply *reply, const QUrl &url);

    QNetworkAccessManager *m_nam;
    QCache<QUrl, QImage> m_cache{256};
    QSet<QUrl> m_inFlight;
    int m_timeoutMs = 15000;
};
