#pragma once

#include "theme/ThemeBinding.h"

#include <QLabel>

// A text of the commerce page in one of the theme's text colours; follows theme changes.
class CommerceLabel : public QLabel
{
    Q_OBJECT
public:
    enum class Tone
    {
        ink,
        secondary,
        primary
    };

    CommerceLabel(ThemeStore *theme, const QString &text, int px, QFont::Weight weight = QFont::Normal,
                  Tone tone = Tone::ink, QWidget *parent = nullptr);

    void setTone(Tone tone);
    // Cuts the text to one line with "…" at the end when it does not fit (the full text stays
    // in fullText()).
    void setElided(bool on);
    void setFullText(const QString &text);
    QString fullText() const { return m_full; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTone();
    void applyText();

    ThemeBinding m_theme;
    Tone m_tone;
    bool m_elided = false;
    QString m_full;
};
