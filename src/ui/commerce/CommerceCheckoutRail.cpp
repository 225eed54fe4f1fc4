/*
 * Shows the order being put together and sends the user's choices back to the page model. The rail
 * keeps no order state: buttons and pay rows call the model, and its signals run refresh, which
 * re-reads the summary, counts, amount, payment choice and pay state. The custom buttons inherit
 * the click handling and palette of PlainButton and add only their look and sizing. refresh runs
 * once at the end of the constructor, when all the widgets it writes to exist.
 */
#include "CommerceCheckoutRail.h"

#include "CommerceLabel.h"
#include "CommercePageModel.h"
#include "api/CatalogUi.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {
using Tone = CommerceLabel::Tone;

// Opacity of a control that cannot be pressed.
constexpr qreal kDimmed = 0.45;
// Used both for the amount's minimum height and for its font in refresh, so the reserved height
// fits the text.
constexpr int kAmountPx = 28;

// A 1-point rule across the rail.
class RailRule : public QWidget
{
public:
    explicit RailRule(QWidget *parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 20)); }
};
} // namespace

// ---- pay row

CommercePayRow::CommercePayRow(ThemeStore *theme, QString id, const QString &title, QColor brand,
                               QString glyph, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent), m_id(std::move(id)), m_brand(brand),
      m_glyph(std::move(glyph))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CommercePayRow::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    update();
}

void CommercePayRow::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    const bool dark = p.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    // Half of the 1.5 outline falls outside the path, so an inset of 0.75 keeps the selected
    // stroke inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = ChromePaint::continuousRect(r, QvPalette::radiusControl);
    if (m_selected) {
        painter.fillPath(shape, ChromePaint::withAlpha(m_brand, dark ? 0.16 : 0.10));
        painter.strokePath(shape, QPen(m_brand, 1.5));
    } else {
        painter.fillPath(shape, dark ? QColor(255, 255, 255, 10) : QColor(Qt::white));
        painter.strokePath(shape, QPen(p.hairline(), 1));
    }
    const qreal cy = r.center().y();
    // Centred vertically: in a row 40 high the centre is 20, so the disc runs from 9 to 31.
    const QRectF disc(12, cy - 11, 22, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_brand);
    painter.drawEllipse(disc);
    painter.setFont(QvFont::px(10, QFont::Bold));
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, m_glyph);
    painter.setFont(QvFont::px(QvPalette::fontBody, m_selected ? QFont::Bold : QFont::Normal));
    painter.setPen(p.textPrimary());
    // Starts at 12 + 22 + 10 = 44 and stops short of the tick. In a row 240 wide the text area
    // ends at 202.5 and the tick's box starts at 207.25. The width is the same with or without a
    // tick, so selecting does not move the text.
    painter.drawText(QRectF(disc.right() + 10, r.top(), r.width() - 80, r.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_selected) {
        painter.setFont(QvFont::px(14, QFont::Bold));
        painter.setPen(m_brand);
        painter.drawText(QRectF(r.right() - 12 - 20, r.top(), 20, r.height()),
                         Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("✓"));
    }
}

// ---- step button

CommerceStepButton::CommerceStepButton(ThemeStore *theme, const QString &symbol, std::function<void()> action,
                                       QWidget *parent)
    : PlainButton(theme, symbol, std::move(action), parent)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
}

void CommerceStepButton::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled is tested first, so a button that is switched off while held down looks dimmed, not
    // pressed.
    if (!isEnabled())
        painter.setOpacity(kDimmed);
    else if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.cardFill());
    painter.drawEllipse(QRectF(rect()));
    painter.setFont(QvFont::px(16, QFont::Bold));
    painter.setPen(p.textSecondary());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void CommerceStepButton::changeEvent(QEvent *event)
{
    PlainButton::changeEvent(event);
    // Enabling is switched by refresh, so the hand cursor has to follow it here and not just in
    // the constructor.
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---- pay button

CommercePayButton::CommercePayButton(ThemeStore *theme, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, QString(), std::move(action), parent)
{
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void CommercePayButton::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    const bool on = isEnabled();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Covers fill and label alike. The disabled look combines this dimming with its own flat
    // colours below, which are the same by day and night.
    painter.setOpacity(on ? (isDown() ? ChromePaint::plainPressedOpacity : 1.0) : kDimmed);
    const QRectF r = rect();
    const QPainterPath shape = ChromePaint::continuousRect(r, QvPalette::radiusControl);
    if (on) {
        QLinearGradient grad(r.topLeft(), r.bottomLeft());
        grad.setColorAt(0, p.btnGradTop());
        grad.setColorAt(1, p.btnGradBottom());
        painter.fillPath(shape, grad);
    } else {
        painter.fillPath(shape, QColor(28, 32, 40));
    }
    painter.setFont(QvFont::px(QvPalette::fontSection, QFont::Bold));
    painter.setPen(on ? p.btnInk() : QColor(90, 98, 112));
    painter.drawText(r, Qt::AlignCenter, text());
}

// ---- rail

CommerceCheckoutRail::CommerceCheckoutRail(ThemeStore *theme, CommercePageModel *model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new CommerceLabel(theme, QStringLiteral("结算"), QvPalette::fontSection, QFont::Bold));
    col->addSpacing(12);
    col->addWidget(new CommerceLabel(theme, QStringLiteral("订单明细"), QvPalette::fontCaption, QFont::Normal,
                                     Tone::secondary));
    col->addSpacing(8);
    m_summary = new CommerceLabel(theme, QString(), QvPalette::fontBody);
    m_summary->setWordWrap(true);
    col->addWidget(m_summary);
    col->addSpacing(8);

    m_qtyRow = new QWidget;
    auto *qty = new QHBoxLayout(m_qtyRow);
    // The gap of 10 below is part of the row, so it goes away when refresh hides the row. A
    // spacing item in the column would stay.
    qty->setContentsMargins(0, 0, 0, 10);
    qty->addWidget(new CommerceLabel(theme, QStringLiteral("台数"), QvPalette::fontBody, QFont::Normal,
                                     Tone::secondary));
    qty->addStretch(1);
    // Sends only the step; the number shown changes when refresh reads it back from the model.
    m_minus = new CommerceStepButton(theme, QStringLiteral("−"), [this] {
        if (m_model)
            m_model->stepNums(-1);
    });
    m_numsValue = new CommerceLabel(theme, QString(), QvPalette::fontBody, QFont::Bold);
    m_numsValue->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the minus button in place when the count gains a digit.
    m_numsValue->setFixedWidth(28);
    m_plus = new CommerceStepButton(theme, QStringLiteral("+"), [this] {
        if (m_model)
            m_model->stepNums(+1);
    });
    qty->setSpacing(8);
    qty->addWidget(m_minus);
    qty->addWidget(m_numsValue);
    qty->addWidget(m_plus);
    col->addWidget(m_qtyRow);

    m_renewCount = new CommerceLabel(theme, QString(), QvPalette::fontBody, QFont::Normal, Tone::secondary);
    // The bottom gap belongs to the label for the same reason as in the quantity row: it
    // disappears when the label is hidden.
    m_renewCount->setContentsMargins(0, 0, 0, 8);
    col->addWidget(m_renewCount);

    m_amount = new CommerceLabel(theme, QString(), kAmountPx, QFont::Bold, Tone::primary);
    // As tall as an amount also while it names the missing phones, so nothing below it moves.
    m_amount->setMinimumHeight(QFontMetrics(m_amount->font()).height());
    col->addWidget(m_amount);
    col->addSpacing(14);
    col->addWidget(new RailRule);
    col->addSpacing(14);
    col->addWidget(new CommerceLabel(theme, QStringLiteral("支付方式"), QvPalette::fontCaption, QFont::Normal,
                                     Tone::secondary));
    col->addSpacing(8);
    // The id given to the row, the one sent to the model and the one compared in refresh must be
    // the same string, or the chosen row would not be marked.
    m_alipay = new CommercePayRow(theme, QStringLiteral("alipay"), QStringLiteral("支付宝"),
                                  QColor(22, 119, 255), QStringLiteral("支"), [this] {
                                      if (m_model)
                                          m_model->setPayType(QStringLiteral("alipay"));
                                  });
    m_wepay = new CommercePayRow(theme, QStringLiteral("wepay"), QStringLiteral("微信支付"),
                                 QColor(7, 193, 96), QStringLiteral("微"), [this] {
                                     if (m_model)
                                         m_model->setPayType(QStringLiteral("wepay"));
                                 });
    col->addWidget(m_alipay);
    col->addSpacing(8);
    col->addWidget(m_wepay);
    col->addSpacing(12);
    // Takes up the spare height, so the pay button and the note sit at the bottom of the rail.
    col->addStretch(1);
    m_pay = new CommercePayButton(theme, [this] {
        if (m_model)
            m_model->startPlaceOrder();
    });
    col->addWidget(m_pay);
    m_note = new CommerceLabel(theme, QStringLiteral("付完有库存则出机；无库存自动发卡到兑换卡。"),
                               QvPalette::fontMini, QFont::Normal, Tone::secondary);
    m_note->setWordWrap(true);
    m_note->setContentsMargins(0, 8, 0, 0);
    col->addWidget(m_note);

    // Each of these signals can alter something shown here, and one full refresh serves them all
    // without tracking which part changed.
    for (auto signal : {&CommercePageModel::modeChanged, &CommercePageModel::catalogChanged,
                        &CommercePageModel::quoteChanged, &CommercePageModel::checkoutChanged,
                        &CommercePageModel::renewIdsChanged, &CommercePageModel::busyChanged})
        connect(model, signal, this, &CommerceCheckoutRail::refresh);
    refresh();
}

// Returns the alipay row for every id other than "wepay", including an empty or unknown one, so
// the result is never null.
CommercePayRow *CommerceCheckoutRail::payRow(const QString &id) const
{
    return id == QLatin1String("wepay") ? m_wepay : m_alipay;
}

// Derives every changing part of the rail from the model in one pass, so the order in which
// signals arrive does not matter. The same steps run in buy, switch and renew mode, with parts
// hidden or disabled to suit.
void CommerceCheckoutRail::refresh()
{
    if (!m_model)
        return;
    const CommercePageModel &m = *m_model;
    const bool renew = m.mode() == ShellPage::renew;
    // Empty while no package is chosen; the summary then asks for one.
    const std::optional<Product> sel = m.selected();
    m_summary->setFullText(sel ? sel->cateName + QStringLiteral(" · ") + CommercePageModel::pkgLabel(*sel)
                               : QStringLiteral("请选择套餐"));
    const bool swap = m.switchBuy();
    m_qtyRow->setVisible(!renew);
    // In a switch the number follows the chosen devices and the step buttons are off: with two ids
    // selected it shows 2, whatever nums() holds.
    m_numsValue->setFullText(QString::number(swap ? m.renewIds().size() : m.nums()));
    m_minus->setEnabled(!swap);
    m_plus->setEnabled(!swap);
    // The counterpart of the quantity row: exactly one of the two is visible, so a renewal shows
    // its device count where a purchase has the stepper.
    m_renewCount->setVisible(renew);
    m_renewCount->setFullText(QStringLiteral("续费台数 × ") + QString::number(m.renewIds().size()));
    // A non-empty text takes the place of the amount, in the smaller section font and the
    // secondary tone. An empty one brings back the large accent amount.
    const QString missing = m.missingPhones();
    const QFont amountFont = QvFont::px(missing.isEmpty() ? kAmountPx : QvPalette::fontSection, QFont::Bold);
    // refresh runs on many signals, so the font is set only when it differs, which spares the
    // label needless layout work.
    if (m_amount->font() != amountFont)
        m_amount->setFont(amountFont);
    m_amount->setTone(missing.isEmpty() ? Tone::primary : Tone::secondary);
    m_amount->setFullText(missing.isEmpty() ? QStringLiteral("应付 ¥") + CatalogUi::money(m.amount())
                                            : missing);
    // Each row is compared on its own, so a pay type that matches neither leaves both unmarked.
    m_alipay->setSelected(m.payType() == QLatin1String("alipay"));
    m_wepay->setSelected(m.payType() == QLatin1String("wepay"));
    // The label says "submitting" only for an order, not for a catalogue load.
    m_pay->setTitle(m.ordering() ? QStringLiteral("提交中…") : (renew ? renewTitle() : buyTitle()));
    // A disabled button emits no click, so this is what keeps startPlaceOrder from being called by
    // the button while canPay() is false.
    m_pay->setEnabled(m.canPay());
    // The text speaks of stock and redeem cards for a purchase, so it is hidden in the other
    // modes.
    m_note->setVisible(m.mode() == ShellPage::buy);
}
