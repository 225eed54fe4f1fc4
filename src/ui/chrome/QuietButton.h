#pragma once

#include "PlainButton.h"

// The secondary action beside a gold button (for example cancel). It has no disabled look.
class QuietButton : public PlainButton
{
    Q_OBJECT
public:
    QuietButton(ThemeStore *theme, const QString &title, std::function<void()> action,
                QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int height = 30;
    static constexpr int padX = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
};
