#pragma once

#include "chrome/PlainButton.h"

// A row of the legal card: the title at the leading edge and a chevron at the trailing edge;
// the whole row takes clicks.
class SettingsLinkRow : public PlainButton
{
    Q_OBJECT
public:
    SettingsLinkRow(ThemeStore *theme, const QString &title, std::function<void()> action,
                    QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The hairline between two rows of a card, running to the card's edges.
class SettingsDivider : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsDivider(ThemeStore *theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
};
