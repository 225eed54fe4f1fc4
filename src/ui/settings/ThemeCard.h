#pragma once

#include "theme/ThemeBinding.h"
#include "theme/ThemeStore.h"

#include <QAbstractButton>

class QLabel;
class ThemeMiniPreview;

// One theme preference as a card: a preview, the title and a description. Clicking it makes
// it the preference (also when it already is); the selected card has a gold ring.
class ThemeCard : public QAbstractButton
{
    Q_OBJECT
public:
    ThemeCard(ThemeStore *theme, ThemePref pref, QWidget *parent = nullptr);

    ThemePref pref() const { return m_pref; }
    bool isSelected() const;
    ThemeMiniPreview *preview() const { return m_preview; }

    static QString title(ThemePref pref);
    static QString description(ThemePref pref);
    // The look the preview shows: fixed for dark and light, the one in force for follow.
    static bool previewDark(ThemePref pref, bool isDarkNow);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();

    ThemeBinding m_theme;
    ThemePref m_pref;
    ThemeMiniPreview *m_preview;
    QLabel *m_title;
    QLabel *m_description;
};
