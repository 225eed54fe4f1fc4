#pragma once

#include "theme/ThemeBinding.h"

#include <QPixmap>
#include <QWidget>

// The window background behind all pages: the page colour under a soft diagonal wash.
// Children may be laid out on it.
class DuneBackdrop : public QWidget
{
    Q_OBJECT
public:
    explicit DuneBackdrop(ThemeStore *theme, QWidget *parent = nullptr);

    // The wash's stops from the bottom-leading to the top-trailing corner (the middle is clear).
    static QColor firstStop(bool isDark);
    static QColor lastStop(bool isDark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    // The painted backdrop, kept while size and palette stay: pages scrolled over it repaint the
    // parts they cover at every step.
    QPixmap m_cache;
    QRgb m_cacheBg = 0;
    bool m_cacheDark = false;
};
