#pragma once

#include "chrome/DuneBackdrop.h"
#include "common/AppContext.h"
#include "theme/ThemeBinding.h"

#include <QWidget>
#include <functional>

class PageTitleRow;

// A page that exists in the shell before its content does: its title at the top, nothing else.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(ThemeStore *theme, const QString &title, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const;

private:
    PageTitleRow *m_title;
};

// Where the support drawer goes: a dimmer over the whole window whose click closes it, and the
// drawer's panel at the bottom-trailing corner, 20 points in from the edges.
class SupportDrawerSlot : public QWidget
{
    Q_OBJECT
public:
    SupportDrawerSlot(ThemeStore *theme, std::function<void()> onClose, QWidget *parent = nullptr);

    QWidget *panel() const { return m_panel; }
    static constexpr QSize panelSize{380, 520};
    static constexpr int margin = 20;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    ThemeBinding m_theme;
    std::function<void()> m_onClose;
    QWidget *m_panel;
};
