/*
 * Buttons that keep a selected flag and paint themselves from it, while the action given to the
 * constructor goes on to PlainButton. Nothing here clears a sibling's flag: whoever selects one
 * button must also call setSelected(false) on the one before. The chips change width with their
 * state, the card does not.
 */
#pragma once

#include "chrome/PlainButton.h"
#include "models/Product.h"

// The catalogue's controls: one chip per category, the two preset chips and the package cards.
// They draw what they are told; the page model decides what is selected and what a tap changes.

class CommerceCateChip : public PlainButton
{
    Q_OBJECT
public:
    CommerceCateChip(ThemeStore *theme, const QString &tab, std::function<void()> action,
                     QWidget *parent = nullptr);
    void setSelected(bool on);
    bool selected() const { return m_selected; }
    QSize sizeHint() const override;

    // Height of the drawn shape only; the widget asks for 4 px more to hold the shadow.
    static constexpr int height = 36;
    static constexpr int padX = 16;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
};

class CommercePresetChip : public PlainButton
{
    Q_OBJECT
public:
    CommercePresetChip(ThemeStore *theme, const QString &title, QString id, std::function<void()> action,
                       QWidget *parent = nullptr);
    void setSelected(bool on);
    bool selected() const { return m_selected; }
    const QString &id() const { return m_id; }
    QSize sizeHint() const override;

    static constexpr int height = 30;
    static constexpr int padX = 14;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_id;
    bool m_selected = false;
};

// Keeps its own copy of the product and has no setter for it, so changed product data needs a new
// card.
class CommercePackageCard : public PlainButton
{
    Q_OBJECT
public:
    CommercePackageCard(ThemeStore *theme, const Product &product, int index, std::function<void()> action,
                        QWidget *parent = nullptr);
    void setSelected(bool on);
    bool selected() const { return m_selected; }
    const Product &product() const { return m_product; }
    QString headline() const;
    QString priceText() const;
    QString footText() const;
    QString badgeText() const;
    QSize sizeHint() const override;

    static constexpr int cardHeight = 116;
    static constexpr int margin = 6;
    // Of these 144 px, 132 remain for the card inside its margins and 112 for the texts inside
    // their padding.
    static constexpr int minCellWidth = 144;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Product m_product;
    // Position given to the page model to choose the badge text; the product itself plays no part
    // in that.
    int m_index;
    bool m_selected = false;
};
