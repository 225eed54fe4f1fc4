#pragma once

#include "PlainButton.h"

// The main action of a page or sheet: bold label on the gold gradient. A disabled button is
// drawn at 0.45 opacity and ignores clicks.
class GoldPrimaryButton : public PlainButton
{
    Q_OBJECT
public:
    GoldPrimaryButton(ThemeStore *theme, const QString &title, bool enabled, std::function<void()> action,
                      QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int height = 30;
    static constexpr int padX = 14;
    static constexpr qreal disabledOpacity = 0.45;

protected:
    void paintEvent(QPaintEvent *event) override;
};
