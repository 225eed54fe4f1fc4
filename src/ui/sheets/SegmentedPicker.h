#pragma once

#include "theme/ThemeBinding.h"

#include <QStringList>
#include <QWidget>

// A row of mutually exclusive segments; the chosen one is filled with the theme's accent.
class SegmentedPicker : public QWidget
{
    Q_OBJECT
public:
    SegmentedPicker(ThemeStore *theme, QStringList labels, QWidget *parent = nullptr);

    int currentIndex() const { return m_current; }
    // Emits currentChanged only when the index changes.
    void setCurrentIndex(int index);
    QStringList labels() const { return m_labels; }
    // Where segment i lies (for clicks in tests).
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int segmentWidth() const;

    ThemeBinding m_theme;
    QStringList m_labels;
    int m_current = 0;
};
