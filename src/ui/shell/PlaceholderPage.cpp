/*
 * Lays out a single title row at the top of an otherwise empty page and passes title changes and
 * reads on to that row, which holds the only copy of the text.
 */
#include "PlaceholderPage.h"

#include "chrome/PageTitleRow.h"

#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(ThemeStore *theme, const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad,
                               QvPalette::pagePad);
    layout->setSpacing(QvPalette::pageGap);
    m_title = new PageTitleRow(theme, title, QString(), this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    layout->addWidget(m_title);
    // The stretch takes all spare height, which keeps the title at the top instead of centred.
    layout->addStretch(1);
}

void PlaceholderPage::setTitle(const QString &title)
{
    m_title->setTitle(title);
}

QString PlaceholderPage::title() const
{
    return m_title->title();
}
