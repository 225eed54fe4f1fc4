#pragma once

#include <QColor>
#include <QWidget>

// A miniature window in the dark or the light look, whatever the theme in force: top bar, side
// strip, a content card with two phone tiles and an accent bar.
class ThemeMiniPreview : public QWidget
{
    Q_OBJECT
public:
    explicit ThemeMiniPreview(bool dark, QWidget *parent = nullptr);

    void setDark(bool dark);
    bool dark() const { return m_dark; }

    struct Colors
    {
        QColor base, topBar, sideStrip, contentCard, phoneTile, accent, outline;
    };
    static Colors colors(bool dark);

    static constexpr int height = 110;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};
