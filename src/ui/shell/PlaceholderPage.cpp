#include "PlaceholderPage.h"

#include "chrome/ElevatedCard.h"
#include "chrome/PageTitleRow.h"

#include <QMouseEvent>
#include <QPainter>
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

SupportDrawerSlot::SupportDrawerSlot(ThemeStore *theme, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("supportDrawer"));
    auto *title = new PageTitleRow(theme, QStringLiteral("客服"));
    auto *card = new ElevatedCard(theme, QvPalette::cardPad, std::nullopt, title, this);
    m_panel = card;
    m_panel->resize(panelSize);
}

void SupportDrawerSlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * (m_theme.palette().isDark() ? 0.28 : 0.18))));
}

void SupportDrawerSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize size(std::min(panelSize.width(), width() - 2 * margin),
                     std::min(panelSize.height(), height() - 2 * margin));
    m_panel->setGeometry(
        QRect(QPoint(width() - margin - size.width(), height() - margin - size.height()), size));
}

void SupportDrawerSlot::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Presses on the panel bubble up here too: only the dimmer closes the drawer.
    if (m_panel->geometry().contains(event->position().toPoint()))
        return;
    if (m_onClose)
        m_onClose();
}
