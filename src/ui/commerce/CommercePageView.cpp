/*
 * Builds the widgets of the commerce page and keeps them in step with the model it owns. Changes
 * of mode pick the title and the body, hint changes go straight to the label, and changes of the
 * pending payment open or remove the QR overlay. The overlay reports back through two callbacks
 * into the model, whose pendingChanged then leads to syncOverlay() again, so the view does not
 * close the overlay on its own.
 */
#include "CommercePageView.h"

#include "CommerceBuyBody.h"
#include "CommerceLabel.h"
#include "CommercePageModel.h"
#include "CommercePayQrOverlay.h"
#include "CommerceRedeemBody.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

CommercePageView::CommercePageView(const AppContext &ctx, QWidget *parent, Clock *clock)
    : QWidget(parent), m_ctx(ctx), m_clock(clock)
{
    setObjectName(QStringLiteral("commercePage"));
    // Created first because both bodies take it. As a child of the view it is deleted with it.
    m_model = new CommercePageModel(ctx.api, ctx.session, ctx.nav, this);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad);
    col->setSpacing(QvPalette::pageGap);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    m_title = new CommerceLabel(ctx.theme, QString(), QvPalette::fontTitle, QFont::Bold);
    m_hint = new CommerceLabel(ctx.theme, QString(), QvPalette::fontCaption, QFont::Normal,
                               CommerceLabel::Tone::secondary);
    m_hint->setElided(true);
    m_hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleRow->addWidget(m_title, 0, Qt::AlignBottom);
    titleRow->addWidget(m_hint, 1, Qt::AlignBottom);
    col->addLayout(titleRow);

    m_stack = new QStackedWidget;
    m_buy = new CommerceBuyBody(ctx.theme, m_model, ctx.session);
    m_redeem = new CommerceRedeemBody(ctx.theme, m_model);
    m_stack->addWidget(m_buy);
    m_stack->addWidget(m_redeem);
    col->addWidget(m_stack, 1);

    connect(m_model, &CommercePageModel::modeChanged, this, &CommercePageView::syncMode);
    connect(m_model, &CommercePageModel::hintChanged, m_hint, &CommerceLabel::setFullText);
    connect(m_model, &CommercePageModel::pendingChanged, this, &CommercePageView::syncOverlay);
    // The model ran its first setup inside its constructor, before these connections existed, so
    // hint, mode and overlay are brought up to date by hand.
    m_hint->setFullText(m_model->hint());
    syncMode();
    syncOverlay();
}

CommercePageView::~CommercePageView() = default;

void CommercePageView::syncMode()
{
    m_title->setFullText(m_model->titleText());
    m_stack->setCurrentWidget(m_model->mode() == ShellPage::redeem ? static_cast<QWidget *>(m_redeem)
                                                                   : static_cast<QWidget *>(m_buy));
}

void CommercePageView::syncOverlay()
{
    const std::optional<CommercePayPending> &pending = m_model->pending();
    // An overlay for the same order is kept, so its polling goes on undisturbed. One for another
    // order is replaced in the same call.
    if (m_overlay && (!pending || m_overlay->orderId() != pending->id)) {
        // Deleted later: the request to close may come from one of its own buttons. Its
        // polling stops now.
        CommercePayQrOverlay *old = m_overlay;
        // Cleared before the teardown so that the check below sees no overlay and can open one for
        // a new order. The old object must survive this call for another reason too: paid() is
        // still reading the order number held in its callback.
        m_overlay = nullptr;
        old->stopPolling();
        old->hide();
        old->deleteLater();
    }
    if (!pending || m_overlay)
        return;
    CommercePayQrOverlay::Setup setup{pending->id,       pending->url, pending->wepay,
                                      m_model->ticket(), m_ctx.api,    m_clock};
    const QString id = pending->id;
    // The callbacks live in the overlay and may be called late, so they hold a guarded pointer and
    // their own copy of the order number.
    QPointer<CommercePageModel> model(m_model);
    m_overlay = new CommercePayQrOverlay(
        m_ctx.theme, setup,
        [model, id] {
            if (model)
                model->paid(id);
        },
        [model] {
            if (model)
                model->closePay();
        },
        this);
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlay->raise();
}

void CommercePageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so it has to be fitted to the page by hand at each resize.
    if (m_overlay)
        m_overlay->setGeometry(rect());
}
