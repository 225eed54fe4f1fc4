/*
 * Builds grouped menus by appending to the end, so a title must be added before the entries that
 * belong under it.
 */
#include "common/MenuSections.h"

#include "common/QvIcons.h"

#include <QAction>
#include <QMenu>

void MenuSections::addTitle(QMenu *menu, const QString &title)
{
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction *caption = menu->addAction(title);
    caption->setEnabled(false);
    caption->setProperty("sectionTitle", true);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
}

QAction *MenuSections::addEntry(QMenu *menu, const QString &icon, const QString &title, bool destructive)
{
    // The symbol's colour is fixed here from the menu's current palette; a later palette change
    // does not repaint it.
    const QColor ink = destructive ? QColor(220, 38, 38) : menu->palette().color(QPalette::Text);
    QAction *act = menu->addAction(QvIcons::icon(icon, ink), title);
    act->setProperty("destructive", destructive);
    return act;
}
