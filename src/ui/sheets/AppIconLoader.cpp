#include "AppIconLoader.h"

#include "api/ApiConfig.h"
#include "api/LabHosts.h"
#include "api/ReplyCheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

AppIconLoader::AppIconLoader(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    // Same trust as the business client (a private deployment's CA); verification stays on.
    ApiConfig::installTrust();
    // Icons are public pictures: nothing of any session is kept or sent.
    m_nam->setCookieJar(nullptr);
}

AppIconLoader::~AppIconLoader() = default;

namespace {
QPointer<AppIconLoader> g_shared;

// Goes while the application object is still whole, like the shared business client: its
// connections must not end after the application has gone.
void dropShared()
{
    delete g_shared.data();
}
} // namespace

AppIconLoader *AppIconLoader::shared()
{
    if (!g_shared) {
        g_shared = new AppIconLoader(QCoreApplication::instance());
        qAddPostRoutine(dropShared);
    }
    return g_shared;
}

QImage AppIconLoader::cached(const QUrl &url) const
{
    const QImage *image = m_cache.object(url);
    return image ? *image : QImage();
}

void AppIconLoader::preload(const QUrl &url, const QImage &image)
{
    if (!image.isNull())
        m_cache.insert(url, new QImage(image));
}

void AppIconLoader::request(const QUrl &url)
{
    if (!LabHosts::isFetchableUrl(url) || m_cache.contains(url) || m_inFlight.contains(url))
        return;
    m_inFlight.insert(url);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    ReplyCheck::acceptCompressed(request);
    // Never follow a redirect to a less safe address (https to http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_nam->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] { onFinished(reply, url); });
}

QImage AppIconLoader::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Shown 28 points wide: a huge picture is read scaled down, never at full size.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > decodeEdge || size.height() > decodeEdge))
        reader.setScaledSize(size.scaled(decodeEdge, decodeEdge, Qt::KeepAspectRatio));
    return reader.read();
}

void AppIconLoader::onFinished(QNetworkReply *reply, const QUrl &url)
{
    reply->deleteLater();
    m_inFlight.remove(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        const QByteArray raw = reply->read(maxBytes + 1);
        // A picture cut off on the way, or one that cannot be inflated whole, is no icon.
        if (raw.size() <= maxBytes && !ReplyCheck::transferFailure(reply, raw.size())) {
            const ReplyCheck::Decoded bytes = ReplyCheck::decodedBody(reply, raw, maxBytes);
            QImage image = bytes.failure ? QImage() : decode(bytes.bytes);
            if (!image.isNull())
                m_cache.insert(url, new QImage(std::move(image)));
        }
    }
    emit finished(url);
}
