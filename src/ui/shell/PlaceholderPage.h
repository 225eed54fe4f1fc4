#pragma once

#include "chrome/DuneBackdrop.h"
#include "common/AppContext.h"
#include "theme/ThemeBinding.h"

#include <QWidget>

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
