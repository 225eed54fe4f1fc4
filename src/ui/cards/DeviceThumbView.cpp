#include "cards/DeviceThumbView.h"

#include "async/Async.h"
#include "cards/DeviceIdIndex.h"
#include "chrome/ChromePaint.h"
#include "common/LookCache.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "session/SessionStore.h"
#include "thumbs/DesktopThumbModel.h"

#include <QHash>
#include <QPainter>

DeviceThumbView::DeviceThumbView(const AppContext &ctx, qint64 deviceId, bool live, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_deviceId(deviceId), m_live(live)
{
    m_index = DeviceIdIndex::of(ctx.session);
    DesktopThumbModel::Services services;
    services.api = ctx.api;
    m_model = new DesktopThumbModel(services, this);
    connect(m_model, &DesktopThumbModel::imageChanged, this, [this] {
        dropFrame(); // made again on the next paint, so a hidden view does no work for it
        update();
    });
    connect(m_model, &DesktopThumbModel::privacyHoldChanged, this, qOverload<>(&QWidget::update));
    if (ctx.session) {
        connect(ctx.session, &SessionStore::devicesChanged, this, qOverload<>(&QWidget::update));
        connect(ctx.session, &SessionStore::ticketChanged, this, &DeviceThumbView::scheduleSync);
        connect(ctx.session, &SessionStore::thumbEpochChanged, this, &DeviceThumbView::scheduleSync);
    }
    scheduleSync();
}

DeviceThumbView::~DeviceThumbView()
{
    m_task.cancel();
    m_model->stop();
}

void DeviceThumbView::setDeviceId(qint64 id)
{
    if (id == m_deviceId)
        return;
    m_deviceId = id;
    scheduleSync();
    update();
}

void DeviceThumbView::setLive(bool live)
{
    if (live == m_live)
        return;
    m_live = live;
    scheduleSync();
}

void DeviceThumbView::setInView(bool inView)
{
    if (inView == m_inView)
        return;
    m_inView = inView;
    scheduleSync();
}

void DeviceThumbView::setStartsDeferred(bool deferred)
{
    if (deferred == m_startsDeferred)
        return;
    m_startsDeferred = deferred;
    if (!deferred)
        scheduleSync();
}

void DeviceThumbView::setClipShape(const QPainterPath &shape)
{
    if (shape == m_clip)
        return;
    m_clip = shape;
    m_clipHash = 0;
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        m_clipHash = qHashMulti(m_clipHash, e.x, e.y, int(e.type));
    }
    m_mask = QImage();
    m_maskRows.clear();
    dropFrame();
    update();
}

void DeviceThumbView::setTurned(bool turned)
{
    if (turned == m_turned)
        return;
    m_turned = turned;
    dropFrame();
    update();
}

void DeviceThumbView::dropFrame()
{
    m_frameOf = 0; // the pixels stay, to be drawn over
}

void DeviceThumbView::buildMask(const QSize &px, qreal dpr)
{
    m_maskRows.clear();
    m_mask = QImage();
    if (m_clip.isEmpty())
        return;
    m_mask = QImage(px, QImage::Format_Alpha8);
    m_mask.fill(0);
    m_mask.setDevicePixelRatio(dpr);
    {
        QPainter mp(&m_mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.fillPath(m_clip, QColor(0, 0, 0, 255));
    }
    m_maskRows.resize(px.height());
    for (int y = 0; y < px.height(); ++y) {
        const uchar *row = m_mask.constScanLine(y);
        int first = 0;
        while (first < px.width() && row[first] == 255)
            ++first;
        int last = px.width();
        while (last > first && row[last - 1] == 255)
            --last;
        m_maskRows[y] = {first, last};
    }
}

QImage DeviceThumbView::pictureFrame()
{
    const QImage &img = m_model->image();
    if (img.isNull() || width() <= 0 || height() <= 0)
        return {};
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    if (px.isEmpty())
        return {};
    if (!m_frame.isNull() && m_frameOf != 0 && m_frameOf == img.cacheKey() && m_frame.size() == px && m_frameDpr == dpr)
        return m_frame;
    if (m_frameDpr != dpr || (!m_clip.isEmpty() && m_mask.size() != px)) {
        m_frameDpr = dpr;
        buildMask(px, dpr);
    }

    // Drawn over the last frame's pixels: no allocation per frame.
    QImage pic = std::move(m_frame);
    m_frame = QImage();
    if (pic.size() != px || pic.format() != QImage::Format_ARGB32_Premultiplied)
        pic = QImage(px, QImage::Format_ARGB32_Premultiplied);
    pic.setDevicePixelRatio(1);
    {
        // Aspect fill, centre crop; a turned well draws the picture rotated into a box of its
        // height by its width, its top edge on the left.
        QSizeF box(px);
        if (m_turned)
            box.transpose();
        const qreal scale = qMax(box.width() / img.width(), box.height() / img.height());
        const QSizeF shown(img.width() * scale, img.height() * scale);
        const QRectF target(QPointF(-shown.width() / 2, -shown.height() / 2), shown);
        QPainter pp(&pic);
        // The picture covers the whole frame (aspect fill): every pixel is written, none blended.
        pp.setCompositionMode(QPainter::CompositionMode_Source);
        pp.setRenderHint(QPainter::SmoothPixmapTransform);
        // In bands of fewer than 96 rows: the raster engine hands larger fills to its thread pool,
        // whose wake-ups cost more than the few rows of one thumbnail.
        constexpr int kBand = 80;
        for (int y = 0; y < px.height(); y += kBand) {
            pp.resetTransform();
            pp.setClipRect(QRect(0, y, px.width(), qMin(kBand, px.height() - y)));
            pp.translate(px.width() / 2.0, px.height() / 2.0);
            if (m_turned)
                pp.rotate(-90);
            pp.drawImage(target, img);
        }
    }

    // The well's shape, applied once here rather than as a clip path in every paint.
    if (!m_mask.isNull()) {
        for (int y = 0; y < px.height(); ++y) {
            const auto [first, last] = m_maskRows.at(y);
            if (first >= last)
                continue;
            const uchar *cover = m_mask.constScanLine(y);
            auto *line = reinterpret_cast<QRgb *>(pic.scanLine(y));
            for (int x = first; x < last; ++x) {
                const uint a = cover[x];
                if (a == 255)
                    continue;
                const QRgb c = line[x];
                // Every channel times a / 255, rounded (premultiplied: alpha too).
                uint rb = (c & 0xff00ff) * a;
                rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
                uint ag = ((c >> 8) & 0xff00ff) * a;
                ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
                line[x] = rb | ag;
            }
        }
    }
    pic.setDevicePixelRatio(dpr);
    m_frame = pic;
    m_frameOf = img.cacheKey();
    return m_frame;
}

QString DeviceThumbView::keyFor(bool live) const
{
    const QString token = m_ctx.session && m_ctx.session->ticket() ? m_ctx.session->ticket()->token : QString();
    const qint64 epoch = m_ctx.session ? m_ctx.session->thumbEpoch() : 0;
    return QString::number(m_deviceId) + QLatin1Char('-') + token + QLatin1Char('-') + QString::number(epoch)
           + (live ? QStringLiteral("-true") : QStringLiteral("-false"));
}

QString DeviceThumbView::currentKey() const
{
    return keyFor(streams());
}

bool DeviceThumbView::probeConfirmed() const
{
    const DeviceItem *d = m_index ? m_index->find(m_deviceId) : nullptr;
    return d && d->isProbeConfirmed();
}

DeviceThumbView::Shows DeviceThumbView::shows() const
{
    if (m_model->privacyHold())
        return Shows::hold;
    if (!m_model->image().isNull())
        return Shows::picture;
    return probeConfirmed() ? Shows::probe : Shows::placeholder;
}

bool DeviceThumbView::opaquePicture() const
{
    return shows() == Shows::picture && !m_model->image().hasAlphaChannel() && width() > 0 && height() > 0;
}

void DeviceThumbView::scheduleSync()
{
    // However many changes land in one turn of the event loop, the model restarts once.
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(this, &DeviceThumbView::sync, Qt::QueuedConnection);
}

void DeviceThumbView::sync()
{
    m_syncQueued = false;
    const QString key = currentKey();
    if (key == m_key)
        return;
    const std::optional<Ticket> ticket = m_ctx.session ? m_ctx.session->ticket() : std::nullopt;
    if (ticket && m_live && !m_inView && m_key == keyFor(true)) {
        // Scrolled out of view while live: the slot goes back at once and the picture stays. A
        // still would be fetched for a card nobody sees, and be older than the last live frame;
        // only a view left without any picture gets one.
        stopModel();
        if (!m_model->image().isNull()) {
            m_key = key;
            return;
        }
        m_key.clear(); // nothing runs now: whatever comes back into view starts afresh
    }
    if (ticket && m_startsDeferred)
        return; // started when its wall comes to rest
    m_key = key;
    if (!ticket) {
        stopModel();
        update();
        return;
    }
    ++m_restarts;
    m_task.cancel();
    m_task = CancelToken();
    Async::spawn(this, m_model->start(*ticket, m_deviceId, m_ctx.session->thumbEpoch(), streams(), m_task));
}

void DeviceThumbView::stopModel()
{
    ++m_restarts;
    m_task.cancel();
    m_task = CancelToken();
    m_model->stop();
}

void DeviceThumbView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const Shows what = shows();
    if (what == Shows::picture) {
        // A live picture repaints many times a second: one plain copy of the prepared frame,
        // with no scaling or clip path per paint.
        p.drawImage(QPointF(0, 0), pictureFrame());
        return;
    }
    p.drawImage(QPointF(0, 0), noticeFrame(what));
}

namespace {
// The smallest rectangle holding every pixel with some coverage; empty for a clear image.
QRect coveredBounds(const QImage &image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}
} // namespace

QImage DeviceThumbView::noticeFrame(Shows what)
{
    static LookCache<QImage> shared;
    const qreal dpr = devicePixelRatioF();
    const QvPalette &pal = m_ctx.palette();
    const QString key = QStringLiteral("%1|%2x%3@%4|%5|%6")
                            .arg(int(what))
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(pal.isDark())
                            .arg(m_clipHash);
    return shared.get(key, [&] {
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        auto draw = [&](const QRect &ground) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            if (!ground.isEmpty()) {
                QPainter g(&image);
                g.fillRect(ground, pal.previewBg());
            }
            image.setDevicePixelRatio(dpr);
            QPainter p(&image);
            paintNotice(p, what);
            return image;
        };
        QImage notice = draw({});
        // The well's ground lies under the notice: drawn on it, the text is antialiased exactly as
        // when painted straight onto the well. Only where the ground is solid, away from the corners.
        const QRect ground = coveredBounds(notice).adjusted(-1, -1, 1, 1);
        const QRectF groundLogical(QPointF(ground.topLeft()) / dpr, QSizeF(ground.size()) / dpr);
        const QRectF clear = groundLogical.adjusted(-1, -1, 1, 1);
        if (!ground.isEmpty() && (m_clip.isEmpty() ? QRectF(rect()).contains(clear) : m_clip.contains(clear)))
            notice = draw(ground);
        return notice;
    });
}

void DeviceThumbView::paintNotice(QPainter &p, Shows what)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_clip.isEmpty())
        p.setClipPath(m_clip);
    const QvPalette &pal = m_ctx.palette();
    const QRectF r = rect();
    const QColor grey(139, 148, 163);
    if (what == Shows::placeholder) {
        const QFont f = QvFont::px(11, QFont::DemiBold);
        const int icon = 26;
        const int textH = QvFont::lineHeight(f);
        const qreal top = r.center().y() - (icon + 6 + textH) / 2.0;
        p.drawPixmap(QPointF(r.center().x() - icon / 2.0, top),
                     QvIcons::pixmap(QStringLiteral("iphone"), icon, ChromePaint::withAlpha(pal.primary(), 0.7),
                                     devicePixelRatioF()));
        p.setFont(f);
        p.setPen(grey);
        p.drawText(QRectF(r.left(), top + icon + 6, r.width(), textH), Qt::AlignCenter, QStringLiteral("暂无画面"));
        return;
    }
    const QString message = what == Shows::hold ? kHoldText : kProbeText;
    const QFont titleFont = QvFont::px(11, QFont::Bold);
    const QFont msgFont = QvFont::px(10, QFont::Medium);
    const int icon = 22;
    const QRectF msgBox(r.left() + 8, 0, qMax<qreal>(0, r.width() - 16), 0);
    const QRectF msgBounds = QFontMetricsF(msgFont).boundingRect(msgBox, Qt::AlignHCenter | Qt::TextWordWrap, message);
    const int titleH = QvFont::lineHeight(titleFont);
    const qreal total = icon + 6 + titleH + 6 + msgBounds.height();
    qreal y = r.center().y() - total / 2;
    p.drawPixmap(QPointF(r.center().x() - icon / 2.0, y),
                 QvIcons::pixmap(QStringLiteral("wrench.and.screwdriver"), icon,
                                 ChromePaint::withAlpha(pal.primary(), 0.75), devicePixelRatioF()));
    y += icon + 6;
    p.setFont(titleFont);
    p.setPen(grey);
    p.drawText(QRectF(r.left(), y, r.width(), titleH), Qt::AlignCenter, QStringLiteral("维护中"));
    y += titleH + 6;
    p.setFont(msgFont);
    p.setPen(QColor(107, 115, 128));
    p.drawText(QRectF(msgBox.left(), y, msgBox.width(), msgBounds.height()), Qt::AlignHCenter | Qt::TextWordWrap,
               message);
}
