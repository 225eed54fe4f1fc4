#pragma once

#include "async/CancelToken.h"
#include "models/Ticket.h"
#include "theme/ThemeBinding.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class Clock;
class CommerceLabel;
class QvApi;
class QuietButton;

// The payment's QR code drawn sharp (no smoothing) into a white 220×220 frame.
class CommerceQrView : public QWidget
{
    Q_OBJECT
public:
    explicit CommerceQrView(QImage image, QWidget *parent = nullptr);
    const QImage &image() const { return m_image; }
    static constexpr int side = 220;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// Dims the commerce page and shows the order's QR code, its status line, the order number and
// "关闭". While shown it asks every 2 seconds, at most 90 times, whether the payment arrived.
// Closing it or deleting it ends the polling at once: no query follows and an answer still on
// its way does nothing. onPaid runs at most once.
class CommercePayQrOverlay : public QWidget
{
    Q_OBJECT
public:
    struct Setup
    {
        QString orderId;
        QString payUrl;
        bool wepay = false;
        std::optional<Ticket> ticket;
        QvApi *api = nullptr;
        Clock *clock = nullptr; // null: the system clock
    };

    CommercePayQrOverlay(ThemeStore *theme, Setup setup, std::function<void()> onPaid,
                         std::function<void()> onClose, QWidget *parent = nullptr);
    ~CommercePayQrOverlay() override;

    // The QR code of text: UTF-8 bytes in byte mode, level M, 10 pixels a module, a white quiet
    // zone of 4 modules; a null image when the text cannot be encoded.
    static QImage qrImage(const QString &payUrl);

    const QString &orderId() const { return m_setup.orderId; }
    QString status() const;
    CommerceLabel *statusLabel() const { return m_status; }
    CommerceLabel *orderLabel() const { return m_order; }
    CommerceQrView *qrView() const { return m_qr; }
    QuietButton *closeButton() const { return m_close; }
    QWidget *card() const { return m_card; }
    // Ends the polling at once (the overlay is going away).
    void stopPolling();
    // Polling ended (paid, given up, closed).
    bool pollingDone() const { return m_pollDone; }

    static constexpr int kAttempts = 90;
    static constexpr qint64 kPeriodMs = 2000;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<> poll();
    void close();
    void placeCard();

    ThemeBinding m_theme;
    Setup m_setup;
    std::function<void()> m_onPaid;
    std::function<void()> m_onClose;
    CancelToken m_cancel;
    bool m_pollDone = false;
    bool m_backdropPressed = false;
    QWidget *m_card;
    CommerceLabel *m_title;
    CommerceLabel *m_status;
    CommerceQrView *m_qr = nullptr;
    CommerceLabel *m_order;
    QuietButton *m_close;
};
