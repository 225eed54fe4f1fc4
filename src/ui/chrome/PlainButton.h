#pragma once

#include "theme/ThemeBinding.h"

#include <QAbstractButton>
#include <functional>

// Base of the custom-painted plain-style buttons: no decoration from the widget style, an
// optional action run on click, and the palette of the theme in force.
class PlainButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PlainButton(ThemeStore *theme, const QString &title, std::function<void()> action = {},
                         QWidget *parent = nullptr);

    // Replaces the click action (an empty one does nothing on click).
    virtual void setAction(std::function<void()> action) { m_action = std::move(action); }
    bool hasAction() const { return bool(m_action); }

    // title is the button's text; a change re-lays out the button.
    void setTitle(const QString &title);
    QString title() const { return text(); }

    ThemeStore *themeStore() const { return m_theme.store(); }

protected:
    const QvPalette &qv() const { return m_theme.palette(); }

private:
    ThemeBinding m_theme;
    std::function<void()> m_action;
};
