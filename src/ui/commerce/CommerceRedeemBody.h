/*
 * Declares the redeem view and the rows of its code list. The view forwards input to a
 * CommercePageModel and redraws from that model's signals, while a row shows one card and offers
 * copying and, if possible, redeeming. Both hold the model weakly and share it, so a lock set by
 * one action reaches the other buttons through the refresh methods. The accessors hand out child
 * widgets that stay owned by their parents.
 */
#pragma once

#include "models/RedeemCard.h"
#include "theme/ThemeBinding.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CommerceLabel;
class CommercePageModel;
class GoldPrimaryButton;
class PlainButton;
class QLineEdit;
class QPlainTextEdit;
class QuietButton;
class QVBoxLayout;
class QStackedWidget;
class StatusPill;

// One listed code: shown code with the copy button, detail line, state pill and, for a code
// that can still be redeemed, "兑换开卡".
class CommerceRedeemRow : public QWidget
{
    Q_OBJECT
public:
    CommerceRedeemRow(ThemeStore *theme, CommercePageModel *model, const RedeemCard &card,
                      QWidget *parent = nullptr);
    // refreshList compares this copy with the model's cards to decide whether the rows must be
    // rebuilt.
    const RedeemCard &card() const { return m_card; }
    CommerceLabel *codeLabel() const { return m_code; }
    CommerceLabel *detailLabel() const { return m_detail; }
    PlainButton *copyButton() const { return m_copy; }
    StatusPill *pill() const { return m_pill; }
    // Null unless the card's state is 1.
    GoldPrimaryButton *redeemButton() const { return m_redeem; }
    void refresh();

    // Hides QWidget::height() within this class; use rect() or size() for the actual geometry.
    static constexpr int height = 68;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    // Becomes null when the model is deleted, hence the checks before its use.
    QPointer<CommercePageModel> m_model;
    RedeemCard m_card;
    CommerceLabel *m_code;
    CommerceLabel *m_detail;
    PlainButton *m_copy;
    StatusPill *m_pill;
    GoldPrimaryButton *m_redeem = nullptr;
};

// Redeem mode: the paste field with check and redeem on the left, the account's codes on the
// right (buy banner, search, state tabs, list).
class CommerceRedeemBody : public QWidget
{
    Q_OBJECT
public:
    CommerceRedeemBody(ThemeStore *theme, CommercePageModel *model, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    CommerceLabel *countLabel() const { return m_count; }
    QuietButton *checkButton() const { return m_check; }
    GoldPrimaryButton *redeemButton() const { return m_redeem; }
    GoldPrimaryButton *buyButton() const { return m_buy; }
    QLineEdit *searchField() const { return m_search; }
    QuietButton *refreshButton() const { return m_refresh; }
    QList<PlainButton *> tabs() const { return m_tabs; }
    // These pointers are valid until refreshList next rebuilds the rows, so do not keep them
    // across a model change.
    QList<CommerceRedeemRow *> rows() const { return m_rows; }
    CommerceLabel *emptyLabel() const { return m_empty; }

    // Shared by the constructor and refreshBusy, so the button returns to the same title once a
    // redeem ends.
    static QString redeemTitle() { return QStringLiteral("立即兑换"); }
    static constexpr int leftWidth = 360;

private:
    void refreshLeft();
    void refreshList();
    void refreshBusy();

    // Kept because refreshList creates rows long after the constructor has returned.
    ThemeStore *m_themeStore;
    ThemeBinding m_theme;
    QPointer<CommercePageModel> m_model;
    QPlainTextEdit *m_field;
    CommerceLabel *m_count;
    QuietButton *m_check;
    GoldPrimaryButton *m_redeem;
    GoldPrimaryButton *m_buy;
    QLineEdit *m_search;
    QuietButton *m_refresh;
    QList<PlainButton *> m_tabs;
    // Order of items: the empty label, the rows, then a stretch.
    QVBoxLayout *m_list;
    QList<CommerceRedeemRow *> m_rows;
    CommerceLabel *m_empty;
};
