#include "DuneBackdrop.h"

#include "ChromePaint.h"

#include <QLinearGradient>
#include <QPainter>

DuneBackdrop::DuneBackdrop(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor DuneBackdrop::firstStop(bool isDark)
{
    return isDark ? ChromePaint::withAlpha(QColor(58, 46, 34), 0.35)
                  : ChromePaint::withAlpha(QColor(232, 227, 218), 0.55);
}

QColor DuneBackdrop::lastStop(bool isDark)
{
    return isDark ? ChromePaint::withAlpha(QColor(26, 34, 46), 0.5)
                  : ChromePaint::withAlpha(QColor(245, 242, 235), 0.2);
}

void DuneBackdrop::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    const QRectF r = rect();
    painter.fillRect(r, p.pageBg());
    QLinearGradient wash(r.bottomLeft(), r.topRight());
    wash.setColorAt(0.0, firstStop(p.isDark()));
    wash.setColorAt(0.5, Qt::transparent);
    wash.setColorAt(1.0, lastStop(p.isDark()));
    painter.fillRect(r, wash);
}
