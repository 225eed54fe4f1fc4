#pragma once

#include <QObject>
#include <QPalette>

class QvPalette;
class ThemeStore;

// The look of the stock widgets (check boxes, scroll bars, menus, the menu bar, the standard
// dialogs): one widget style for the whole application and a palette derived from the theme in
// force, replaced whenever the theme changes. The custom-painted views keep their own colours;
// this covers everything they leave to the platform, which would otherwise stay light grey in the
// dark theme.
class AppStyle : public QObject
{
    Q_OBJECT
public:
    // Sets the style and the palette of the theme now in force, and follows the store from then
    // on. The store must outlive this object.
    explicit AppStyle(ThemeStore *theme, QObject *parent = nullptr);

    // The application palette for one theme.
    static QPalette paletteFor(const QvPalette &p);
    // The name of the widget style every platform gets (drawn from the palette alone).
    static QString styleName();

private:
    void apply();

    ThemeStore *m_theme;
    bool m_lastDark = false;
    bool m_applied = false;
};
