/*
 * Shows a payment as a QR code over the page and polls until the order is paid, the attempts run
 * out or the overlay is closed. The constructor builds the card and starts poll(), which sleeps on
 * the given clock between its requests. Payment ends in the onPaid callback, the button or a click
 * on the backdrop in onClose; the owner removes the widget in response. A cancel token shared with
 * the coroutine stops the polling as soon as the overlay is closed or destroyed.
 */
#include "CommercePayQrOverlay.h"

#include "CommerceLabel.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"
#include "chrome/ChromePaint.h"
#include "chrome/QuietButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <qrencode.h>

namespace {
constexpr int kModulePx = 10;
// The blank border that QR scanners need around a code, counted in modules; the QR standard asks
// for four.
constexpr int kQuietModules = 4;

// The white card of the overlay; clicks on it stay on it.
class QrCard : public QWidget
{
public:
    explicit QrCard(ThemeStore *theme) : m_theme(theme, this) { setAttribute(Qt::WA_NoMousePropagation); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ChromePaint::continuousRect(rect(), 14),
                         m_theme.palette().isDark() ? QColor(30, 37, 48) : QColor(Qt::white));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    ThemeBinding m_theme;
};
} // namespace

// ---- QR view

CommerceQrView::CommerceQrView(QImage image, QWidget *parent) : QWidget(parent), m_image(std::move(image))
{
    setFixedSize(side, side);
}

void CommerceQrView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // White is painted even in dark mode, because the code needs light surroundings to be scanned.
    painter.fillRect(rect(), Qt::white);
    if (m_image.isNull())
        return;
    // Scaled to fit, aspect kept, modules kept square and sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    // Whatever space the scaled image leaves is split evenly, which centres the code.
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, m_image);
}

// ---- overlay

CommercePayQrOverlay::CommercePayQrOverlay(ThemeStore *theme, Setup setup, std::function<void()> onPaid,
                                           std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_setup(std::move(setup)), m_onPaid(std::move(onPaid)),
      m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("commercePayQrOverlay"));
    // The moment of showing is the base for the click guard in mousePressEvent(). It must come
    // from the same clock that is read there.
    m_shownAt = (m_setup.clock ? m_setup.clock : Clock::system())->now();
    m_card = new QrCard(theme);
    m_card->setParent(this);
    m_card->setFixedWidth(320);
    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(12);
    m_title = new CommerceLabel(theme, QStringLiteral("扫码支付"), 18, QFont::Bold);
    m_status = new CommerceLabel(theme, QStringLiteral("打开微信或支付宝扫码"), 13, QFont::Normal,
                                 CommerceLabel::Tone::secondary);
    col->addWidget(m_title, 0, Qt::AlignHCenter);
    col->addWidget(m_status, 0, Qt::AlignHCenter);
    const QImage image = qrImage(m_setup.payUrl);
    // Without an image no QR widget is created, and the card still shows title, status, order
    // number and the close button.
    if (!image.isNull()) {
        m_qr = new CommerceQrView(image);
        col->addWidget(m_qr, 0, Qt::AlignHCenter);
    }
    m_order = new CommerceLabel(theme, QStringLiteral("订单 ") + m_setup.orderId, 11, QFont::Normal,
                                CommerceLabel::Tone::secondary);
    col->addWidget(m_order, 0, Qt::AlignHCenter);
    m_close = new QuietButton(theme, QStringLiteral("关闭"), [this] { close(); });
    col->addWidget(m_close, 0, Qt::AlignHCenter);

    // Comes last because poll() writes to the status label and may call back, so all of the card
    // must exist by then.
    Async::spawn(this, poll());
}

CommercePayQrOverlay::~CommercePayQrOverlay()
{
    m_cancel.cancel();
}

QString CommercePayQrOverlay::status() const
{
    return m_status->fullText();
}

// Encodes the address as UTF-8 bytes and paints each dark module as a square. The result is null
// when the text is empty or cannot be encoded, for instance because it is too long. The side
// includes the border on both sides: 29 modules give (29 + 8) * 10 = 370 pixels.
QImage CommercePayQrOverlay::qrImage(const QString &payUrl)
{
    const QByteArray bytes = payUrl.toUtf8();
    if (bytes.isEmpty())
        return {};
    // Version 0 lets the library choose the smallest size that fits the data. The returned object
    // belongs to this function and is released with QRcode_free() below.
    QRcode *code = QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int modules = code->width;
    const int side = (modules + 2 * kQuietModules) * kModulePx;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Bit 0 of each module byte is "dark".
            if (code->data[y * modules + x] & 1)
                painter.fillRect((x + kQuietModules) * kModulePx, (y + kQuietModules) * kModulePx, kModulePx,
                                 kModulePx, Qt::black);
        }
    }
    // The painter must let go of the image before the image is handed out.
    painter.end();
    QRcode_free(code);
    return image;
}

// Ends the polling without calling back, for an owner that is already removing the overlay.
// close() is the form that tells the owner.
void CommercePayQrOverlay::stopPolling()
{
    m_cancel.cancel();
    m_pollDone = true;
}

void CommercePayQrOverlay::close()
{
    // Polling ends here, not when the widget is finally deleted.
    m_cancel.cancel();
    m_pollDone = true;
    // The overlay does not hide itself here; the owner does that when it handles the callback.
    if (m_onClose)
        m_onClose();
}

// Asks up to kAttempts times whether the order is paid, with a pause before each request, the
// first included. The values it needs are copied to locals up front, because the overlay may be
// destroyed during an await. After each await the token and the guarded pointer are checked before
// a member is used.
QCoro::Task<> CommercePayQrOverlay::poll()
{
    QPointer<CommercePayQrOverlay> self(this);
    const CancelToken cancel = m_cancel;
    const std::optional<Ticket> ticket = m_setup.ticket;
    const QPointer<QvApi> api = m_setup.api;
    Clock *clock = m_setup.clock ? m_setup.clock : Clock::system();
    const QString orderId = m_setup.orderId;
    if (!ticket || !api) {
        m_pollDone = true;
        co_return;
    }
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        co_await clock->sleep(kPeriodMs, cancel);
        if (cancel.isCancelled() || !self || !api)
            co_return;
        const bool arrived = co_await api->orderArrived(*ticket, orderId, cancel);
        // Closed or gone meanwhile: the answer is of no use any more.
        if (cancel.isCancelled() || !self)
            co_return;
        if (arrived) {
            m_status->setFullText(QStringLiteral("支付成功"));
            // The state is final before the callback runs, since the callback makes the owner take
            // this overlay down. Nothing of the overlay is touched after it.
            m_pollDone = true;
            cancel.cancel();
            if (m_onPaid)
                m_onPaid();
            co_return;
        }
    }
    // Reached when no attempt found the payment. The overlay stays open with this text until the
    // user closes it.
    m_status->setFullText(QStringLiteral("仍未到账，可稍后在订单里查看"));
    m_pollDone = true;
}

void CommercePayQrOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 115));
}

void CommercePayQrOverlay::placeCard()
{
    // The width is fixed, while the height follows the content. In an 800 by 600 overlay a card
    // 420 high lands at x = (800 - 320) / 2 = 240 and y = (600 - 420) / 2 = 90.
    const int h = m_card->sizeHint().height();
    m_card->setGeometry((width() - m_card->width()) / 2, (height() - h) / 2, m_card->width(), h);
}

void CommercePayQrOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void CommercePayQrOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Placed again on showing, as the size hint may differ from the one at the last resize.
    placeCard();
}

void CommercePayQrOverlay::mousePressEvent(QMouseEvent *event)
{
    // The overlay comes up under a pay button that may still be clicking: the rest of a quick
    // multiple click must not close it (and the next click place a second order).
    const Clock *clock = m_setup.clock ? m_setup.clock : Clock::system();
    // With a double-click interval of 400 ms, a press 250 ms after showing is ignored and one at
    // 400 ms counts. The press merely arms the closing; the release decides.
    const bool settled = m_shownAt.msecsTo(clock->now()) >= QApplication::doubleClickInterval();
    m_backdropPressed = settled && event->button() == Qt::LeftButton
                        && !m_card->geometry().contains(event->position().toPoint());
    event->accept();
}

void CommercePayQrOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click never closes the overlay.
    m_backdropPressed = false;
    event->accept();
}

void CommercePayQrOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    // Both press and release must be on the backdrop, so a press there that is dragged onto the
    // card does not close the overlay.
    const bool outside = !m_card->geometry().contains(event->position().toPoint());
    const bool pressed = m_backdropPressed;
    // Reset before close() is called, so each release uses up the press that armed it, whichever
    // button was let go.
    m_backdropPressed = false;
    event->accept();
    if (pressed && outside && event->button() == Qt::LeftButton)
        close();
}
