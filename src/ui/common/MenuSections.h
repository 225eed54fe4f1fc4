#pragma once

#include <QString>

class QAction;
class QMenu;

// Context menus grouped under visible section titles, with destructive entries marked.
namespace MenuSections {

// A disabled bold caption, after a separator unless the menu is still empty. Not addSection:
// several styles draw a section as a bare line.
void addTitle(QMenu *menu, const QString &title);
// An entry with its bundled symbol; a destructive one carries the "destructive" property and a
// red symbol.
QAction *addEntry(QMenu *menu, const QString &icon, const QString &title, bool destructive);

} // namespace MenuSections
