#pragma once

#include "chrome/PlainButton.h"

#include <QPointer>
#include <QWidget>

class CommerceLabel;
class CommercePageModel;

// One pay channel: brand disc with its glyph, title, tick when chosen.
class CommercePayRow : public PlainButton
{
    Q_OBJECT
public:
    CommercePayRow(ThemeStore *theme, QString id, const QString &title, QColor brand, QString glyph,
                   std::function<void()> action, QWidget *parent = nullptr);
    void setSelected(bool on);
    bool selected() const { return m_selected; }
    const QString &id() const { return m_id; }
    QSize sizeHint() const override { return {200, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_id;
    QColor m_brand;
    QString m_glyph;
    bool m_selected = false;
};

// Round "−" / "+" of the quantity stepper; disabled (and dimmed) only where the quantity is not
// the user's to set.
class CommerceStepButton : public PlainButton
{
    Q_OBJECT
public:
    CommerceStepButton(ThemeStore *theme, const QString &symbol, std::function<void()> action,
                       QWidget *parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};

// The full-width pay button: gold while it can pay, dark and dimmed otherwise.
class CommercePayButton : public PlainButton
{
    Q_OBJECT
public:
    CommercePayButton(ThemeStore *theme, std::function<void()> action, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {240, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The checkout column: summary of the chosen package, quantity or number of phones, the amount,
// the pay channel and the pay button. Binds to the page model; owns no state.
//
// The count shown is what the order is for: the stepper's quantity for a purchase, the chosen
// phones for a switch (its stepper then rests) and a renewal. With no phone chosen for either,
// the amount line says what is missing rather than price a phone that is not there.
class CommerceCheckoutRail : public QWidget
{
    Q_OBJECT
public:
    CommerceCheckoutRail(ThemeStore *theme, CommercePageModel *model, QWidget *parent = nullptr);

    CommerceLabel *summary() const { return m_summary; }
    CommerceLabel *amountLabel() const { return m_amount; }
    CommerceLabel *renewCount() const { return m_renewCount; }
    CommerceLabel *numsLabel() const { return m_numsValue; }
    CommerceStepButton *minusButton() const { return m_minus; }
    CommerceStepButton *plusButton() const { return m_plus; }
    CommercePayRow *payRow(const QString &id) const;
    CommercePayButton *payButton() const { return m_pay; }
    CommerceLabel *note() const { return m_note; }

    static constexpr int width = 280;

    // The pay button's confirm titles.
    static QString buyTitle() { return QStringLiteral("确认购买"); }
    static QString renewTitle() { return QStringLiteral("确认续费"); }

private:
    void refresh();

    QPointer<CommercePageModel> m_model;
    CommerceLabel *m_summary;
    QWidget *m_qtyRow;
    CommerceLabel *m_numsValue;
    CommerceStepButton *m_minus;
    CommerceStepButton *m_plus;
    CommerceLabel *m_renewCount;
    CommerceLabel *m_amount;
    CommercePayRow *m_alipay;
    CommercePayRow *m_wepay;
    CommercePayButton *m_pay;
    CommerceLabel *m_note;
};
