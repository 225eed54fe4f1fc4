/*
 * Declares a fixed-height widget that paints its own content around a close button; the shared
 * height constant centres both.
 */
#pragma once

#include "theme/ThemeBinding.h"

#include <QColor>
#include <QWidget>
#include <functional>

class CsGlyphButton;

// The drawer's header: the connection dot, "联系客服", "本租户值班" and the close button.
class SupportHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fixedHeight = 48;

    SupportHeader(ThemeStore *theme, std::function<void()> onClose, QWidget *parent = nullptr);

    void setMarkColor(const QColor &color);
    QColor markColor() const { return m_mark; }
    CsGlyphButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ThemeBinding m_theme;
    // Compared in setMarkColor, read in paintEvent.
    QColor m_mark;
    // Created in the constructor as a child, so Qt's parent ownership deletes it.
    CsGlyphButton *m_close;
};
