#include "LegalModal.h"

#include "LegalSheet.h"
#include "common/ModalLayer.h"

#include <QKeyEvent>
#include <QPainter>

LegalModal::LegalModal(ThemeStore *theme, bool privacy, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_privacy(privacy), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("legalModal"));
    setFocusPolicy(Qt::StrongFocus);
    // Keys typed while reading stay here: a sheet underneath must not take Return as its own.
    ModalLayer::mark(this);
    // The sheet's "关闭" and Escape end up in the same callback as the dimmer.
    m_sheet = new LegalSheet(
        theme, privacy,
        [this] {
            if (m_onClose)
                m_onClose();
        },
        this);
    m_sheet->setGeometry(sheetRect(size()));
}

QRect LegalModal::sheetRect(const QSize &modalSize)
{
    const int w = qBound(LegalSheet::minWidth, modalSize.width() - 2 * padding, LegalSheet::maxWidth);
    const int h = qBound(LegalSheet::minHeight, modalSize.height() - 2 * padding, LegalSheet::maxHeight);
    return {(modalSize.width() - w) / 2, (modalSize.height() - h) / 2, w, h};
}

void LegalModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * dimmerOpacity)));
    const bool dark = m_theme.palette().isDark();
    m_shadow.paint(painter, m_sheet->geometry(), LegalSheet::radius, 24, QPoint(0, 8),
                   QColor(0, 0, 0, qRound(255 * (dark ? 0.45 : 0.18))));
}

void LegalModal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_sheet->setGeometry(sheetRect(size()));
}

void LegalModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Escape must reach the sheet even when a field under the modal had the focus.
    m_sheet->setFocus(Qt::OtherFocusReason);
}

void LegalModal::mousePressEvent(QMouseEvent *event)
{
    m_pressOnDimmer = !m_sheet->geometry().contains(event->position().toPoint());
    event->accept();
}

void LegalModal::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressOnDimmer && !m_sheet->geometry().contains(event->position().toPoint());
    m_pressOnDimmer = false;
    event->accept();
    if (click && m_onClose)
        m_onClose();
}

void LegalModal::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (m_onClose)
            m_onClose();
        return;
    }
    // Return and Enter mean nothing here, and nothing under the modal may act on them.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
