#pragma once

#include "commerce/CommercePayQrOverlay.h"
#include "common/AppContext.h"

#include <QPointer>
#include <QWidget>

class Clock;
class CommerceBuyBody;
class CommerceLabel;
class CommercePageModel;
class CommercePayQrOverlay;
class CommerceRedeemBody;
class QStackedWidget;

// The page the shell shows for buy, renew and redeem: title row with the one-line hint, the
// buy/renew or redeem body, and the QR payment overlay over the page while an order waits to be
// paid. Its state lives in CommercePageModel.
class CommercePageView : public QWidget
{
    Q_OBJECT
public:
    // clock: the time source of the payment polling; null for the system clock.
    CommercePageView(const AppContext &ctx, QWidget *parent = nullptr, Clock *clock = nullptr);
    ~CommercePageView() override;

    CommercePageModel *model() const { return m_model; }
    CommerceLabel *titleLabel() const { return m_title; }
    CommerceLabel *hintLabel() const { return m_hint; }
    CommerceBuyBody *buyBody() const { return m_buy; }
    CommerceRedeemBody *redeemBody() const { return m_redeem; }
    CommercePayQrOverlay *overlay() const { return m_overlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncMode();
    void syncOverlay();

    AppContext m_ctx;
    Clock *m_clock;
    CommercePageModel *m_model;
    CommerceLabel *m_title;
    CommerceLabel *m_hint;
    QStackedWidget *m_stack;
    CommerceBuyBody *m_buy;
    CommerceRedeemBody *m_redeem;
    QPointer<CommercePayQrOverlay> m_overlay;
};
