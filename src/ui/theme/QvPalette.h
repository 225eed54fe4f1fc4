#pragma once

#include <QColor>

// Colours and fixed measures of one theme. A plain value that only knows which theme it is for;
// every colour answers with its dark or light variant, every measure is shared by both themes.
// Views that have no theme store at hand draw with the dark palette.
class QvPalette
{
public:
    constexpr explicit QvPalette(bool isDark = true) : m_isDark(isDark) {}

    // The two palettes, for callers that keep a reference (they never go away).
    static const QvPalette &of(bool isDark);

    constexpr bool isDark() const { return m_isDark; }

    QColor textSecondary() const;
    QColor primary() const;
    QColor surface2() const;
    QColor btnGradTop() const;
    QColor btnGradBottom() const;
    QColor success() const;
    QColor previewBg() const;
    QColor danger() const;
    QColor pageBg() const;

    // Theme colours views pick by isDark; kept here so every view uses the same values.
    QColor textPrimary() const;   // titles, headings, primary text ("ink")
    QColor textHighlight() const; // hovered header chip, selected side-bar row
    QColor cardFill() const;
    QColor hairline() const;
    QColor chipFill() const;
    QColor chipFillHover() const;
    QColor btnInk() const; // label on the gold gradient

    // Measures in points (= logical pixels).
    static constexpr int fontTitle = 20;
    static constexpr int fontSection = 16;
    static constexpr int fontBody = 14;
    static constexpr int fontCaption = 12;
    static constexpr int fontMini = 12;
    static constexpr int radiusCard = 12;
    static constexpr int radiusControl = 8;
    static constexpr int hControl = 32;
    static constexpr int hBar = 56;
    static constexpr int hNav = 40;
    static constexpr int pagePad = 18;
    static constexpr int pageGap = 12;
    static constexpr int cardPad = 17;
    static constexpr int sidebarWidth = 176;
    static constexpr int homeCardW = 156;

    friend constexpr bool operator==(QvPalette a, QvPalette b) { return a.m_isDark == b.m_isDark; }

private:
    QColor pick(QColor dark, QColor light) const { return m_isDark ? dark : light; }
    bool m_isDark;
};
