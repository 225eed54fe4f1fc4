#pragma once

#include "chrome/PlainButton.h"

#include <QColor>

class QLabel;

// The home page's own plain-style buttons and the colouring of its text labels.
namespace HomeControls {

// Sets a label's text colour (it keeps its font).
void setInk(QLabel *label, const QColor &color);
// A label in the page's pixel font; wrap lets it run onto further lines.
QLabel *label(const QString &text, int px, QFont::Weight weight, bool wrap = false,
              QWidget *parent = nullptr);

} // namespace HomeControls

// A text link: bold caption text in the accent colour on no background ("查看办理 →").
class HomeLinkButton : public PlainButton
{
    Q_OBJECT
public:
    HomeLinkButton(ThemeStore *theme, const QString &title, std::function<void()> action = {},
                   QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A filled rounded button whose colours the page picks ("去续费", "去购买云机").
class HomeFillButton : public PlainButton
{
    Q_OBJECT
public:
    HomeFillButton(ThemeStore *theme, const QString &title, int fontPx, int padX, int height,
                   std::function<void()> action = {}, QWidget *parent = nullptr);

    void setColors(const QColor &fill, const QColor &ink);
    QColor fill() const { return m_fill; }
    QColor ink() const { return m_ink; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_fontPx;
    int m_padX;
    int m_height;
    QColor m_fill;
    QColor m_ink;
};
