/*
 * Declares a fixed-size widget that shows a text in a two-colour vertical gradient.
 */
#pragma once

#include "theme/ThemeBinding.h"

#include <QWidget>
#include <optional>

// A large figure filled with a top-to-bottom gradient (gold by default).
class GoldNumber : public QWidget
{
    Q_OBJECT
public:
    GoldNumber(ThemeStore *theme, const QString &text, std::optional<QColor> colorTop = std::nullopt,
               std::optional<QColor> colorBot = std::nullopt, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // None: the theme's gold (top) and accent (bottom).
    void setColors(std::optional<QColor> colorTop, std::optional<QColor> colorBot);
    std::optional<QColor> colorTop() const { return m_colorTop; }
    // An empty value means the palette's colour is in use; it does not report which colour is
    // painted.
    std::optional<QColor> colorBot() const { return m_colorBot; }

    QSize sizeHint() const override;
    // Equal to the size hint, so a layout does not squeeze the figure below its text width.
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Feeds both the size hint and the painting, so changing it resizes the widget too.
    static constexpr int fontPx = 28;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    QString m_text;
    std::optional<QColor> m_colorTop;
    std::optional<QColor> m_colorBot;
};
