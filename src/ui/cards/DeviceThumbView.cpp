#include "cards/DeviceThumbView.h"

#include "cards/DeviceIdIndex.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "chrome/ChromePaint.h"
#include "async/Async.h"
#include "session/SessionStore.h"
#include "thumbs/DesktopThumbModel.h"

#include <QPainter>

DeviceThumbView::DeviceThumbView(const AppContext &ctx, qint64 deviceId, bool live, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_deviceId(deviceId), m_live(live)
{
    m_index = DeviceIdIndex::of(ctx.session);
    DesktopThumbModel::Services services;
    services.api = ctx.api;
    m_model = new DesktopThumbModel(services, this);
    connect(m_model, &DesktopThumbModel::imageChanged, this, qOverload<>(&QWidget::update));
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

void DeviceThumbView::setClipShape(const QPainterPath &shape)
{
    m_clip = shape;
    update();
}

void DeviceThumbView::setTurned(bool turned)
{
    if (turned == m_turned)
        return;
    m_turned = turned;
    update();
}

QString DeviceThumbView::currentKey() const
{
    const QString token = m_ctx.session && m_ctx.session->ticket() ? m_ctx.session->ticket()->token : QString();
    const qint64 epoch = m_ctx.session ? m_ctx.session->thumbEpoch() : 0;
    return QString::number(m_deviceId) + QLatin1Char('-') + token + QLatin1Char('-') + QString::number(epoch)
           + (m_live ? QStringLiteral("-true") : QStringLiteral("-false"));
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
    m_key = key;
    ++m_restarts;
    m_task.cancel();
    m_task = CancelToken();
    const std::optional<Ticket> ticket = m_ctx.session ? m_ctx.session->ticket() : std::nullopt;
    if (!ticket) {
        m_model->stop();
        update();
        return;
    }
    Async::spawn(this, m_model->start(*ticket, m_deviceId, m_ctx.session->thumbEpoch(), m_live, m_task));
}

void DeviceThumbView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_clip.isEmpty())
        p.setClipPath(m_clip);
    const QvPalette &pal = m_ctx.palette();
    const QRectF r = rect();
    const Shows what = shows();
    const QColor grey(139, 148, 163);
    if (what == Shows::picture) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage &img = m_model->image();
        // Aspect fill, centre crop; a turned well draws the picture rotated into a box of its
        // height by its width.
        QSizeF box = r.size();
        if (m_turned)
            box.transpose();
        const qreal scale = qMax(box.width() / img.width(), box.height() / img.height());
        const QSizeF shown(img.width() * scale, img.height() * scale);
        p.translate(r.center());
        if (m_turned)
            p.rotate(-90);
        p.drawImage(QRectF(QPointF(-shown.width() / 2, -shown.height() / 2), shown), img);
        return;
    }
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
