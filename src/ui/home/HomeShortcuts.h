#pragma once

#include "chrome/PlainButton.h"
#include "shell/ShellPage.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;

// One shortcut tile: an icon badge, a title and a hint on a card; a click goes to its page.
class HomeShortcutTile : public PlainButton
{
    Q_OBJECT
public:
    HomeShortcutTile(ThemeStore *theme, const QString &title, const QString &hint, const QString &icon,
                     ShellPage page, std::function<void()> action, QWidget *parent = nullptr);

    ShellPage page() const { return m_page; }
    QString hint() const { return m_hint; }
    QString icon() const { return m_icon; }

    static constexpr int tileHeight = 88;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShellPage m_page;
    QString m_hint;
    QString m_icon;
};

// "快捷办理" and its four tiles.
class HomeShortcuts : public QWidget
{
    Q_OBJECT
public:
    HomeShortcuts(ThemeStore *theme, std::function<void(ShellPage)> navigate, QWidget *parent = nullptr);

    struct Shortcut
    {
        QString title;
        QString hint;
        QString icon;
        ShellPage page;
    };
    static QList<Shortcut> shortcuts();

    QList<HomeShortcutTile *> tiles() const { return m_tiles; }

private:
    void applyTheme();

    ThemeBinding m_theme;
    QLabel *m_heading;
    QList<HomeShortcutTile *> m_tiles;
};
