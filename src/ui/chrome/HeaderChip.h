#pragma once

#include "PlainButton.h"

#include <QColor>
#include <optional>

// A capsule chip of the top bar: optional symbol and a title. Without an action it is disabled.
// Without an accent it brightens while the pointer is over it.
class HeaderChip : public PlainButton
{
    Q_OBJECT
public:
    HeaderChip(ThemeStore *theme, const QString &title, const QString &systemImage = {},
               std::optional<QColor> accent = std::nullopt, std::function<void()> action = {},
               QWidget *parent = nullptr);

    void setAction(std::function<void()> action) override;
    void setAccent(std::optional<QColor> accent);
    void setSystemImage(const QString &name);

    bool hover() const { return m_hover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int height = 28;
    static constexpr int padX = 10;
    static constexpr int spacing = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor labelColor() const;
    QColor fillColor() const;

    QString m_systemImage;
    std::optional<QColor> m_accent;
    bool m_hover = false;
};
