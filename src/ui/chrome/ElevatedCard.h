#pragma once

#include "theme/ThemeBinding.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// A rounded card holding one content widget padded on all sides, stretched to the width it is
// given; its height is the content's. A given fill replaces the theme's card colour, the
// border always follows the theme.
class ElevatedCard : public QWidget
{
    Q_OBJECT
public:
    ElevatedCard(ThemeStore *theme, int pad, std::optional<QColor> fill = std::nullopt,
                 QWidget *content = nullptr, QWidget *parent = nullptr);

    // Takes ownership; the previous content is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    void setFill(std::optional<QColor> fill);
    int pad() const { return m_pad; }

    // Border line width of the theme: none in the dark theme, 1 in the light theme.
    static qreal borderWidth(bool isDark) { return isDark ? 0.0 : 1.0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    int m_pad;
    std::optional<QColor> m_fill;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};
