#pragma once

#include "ShellPage.h"
#include "chrome/PlainButton.h"
#include "theme/ThemeBinding.h"

#include <QList>
#include <QWidget>

class ShellNav;

// One row of the side bar: the page's symbol and title; the active row is tinted and marked at
// its leading edge. Rows have no hover look.
class SideBarRow : public PlainButton
{
    Q_OBJECT
public:
    SideBarRow(ThemeStore *theme, ShellPage page, std::function<void()> action, QWidget *parent = nullptr);

    ShellPage page() const { return m_page; }
    void setActive(bool active);
    bool isActive() const { return m_active; }

    QSize sizeHint() const override { return {160, height}; }
    static constexpr int height = 40;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShellPage m_page;
    bool m_active = false;
};

// The column of pages at the left of the shell. A click navigates (the support row toggles the
// drawer); exactly one row is active: support while the drawer is open, else the page shown.
class ShellSideBar : public QWidget
{
    Q_OBJECT
public:
    ShellSideBar(ThemeStore *theme, ShellNav *nav, QWidget *parent = nullptr);

    static QString title(ShellPage page);
    static QString systemImage(ShellPage page);
    // Whether the row of page is the active one.
    static bool isActive(ShellPage page, ShellPage shown, bool supportOpen);

    SideBarRow *row(ShellPage page) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshActive();

    ThemeBinding m_theme;
    ShellNav *m_nav;
    QList<SideBarRow *> m_rows;
};
