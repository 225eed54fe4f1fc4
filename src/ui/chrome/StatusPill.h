#pragma once

#include "theme/ThemeBinding.h"

#include <QWidget>
#include <optional>

// A short status word on a tinted capsule; text and fill share one tone (the accent by default).
class StatusPill : public QWidget
{
    Q_OBJECT
public:
    StatusPill(ThemeStore *theme, const QString &text, std::optional<QColor> tone = std::nullopt,
               QWidget *parent = nullptr);

    void setText(const QString &text);
    void setTone(std::optional<QColor> tone);
    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int padX = 6;
    static constexpr int padY = 2;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    QString m_text;
    std::optional<QColor> m_tone;
};
