#pragma once

#include <QFont>

// Fonts are sized in pixels: one point of the design is one logical pixel.
namespace QvFont {

inline constexpr char family[] = "Noto Sans CJK SC";
// Size of the application's default text.
inline constexpr int defaultPx = 13;

QFont px(int px, QFont::Weight weight = QFont::Normal);

// The height of one line of text at the font's pixel size. The CJK face reports a much taller
// line box than its glyphs need; controls that hug their text use this tighter line instead so
// they keep their designed heights.
int lineHeight(const QFont &font);

// Makes the CJK face the application font (call once after the QApplication exists).
void installApplicationFont();

} // namespace QvFont
