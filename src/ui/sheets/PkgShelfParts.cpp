/*
 * Paints the shelf chips and the header and rows of the package table by hand, in the colours of
 * the current theme. The header and each row ask PkgColumns::cells for their cells while painting,
 * so the columns line up as long as both widgets are equally wide. State setters only store a flag
 * and request a repaint, and the paint code reads the flag. Clicks run the action handed to
 * PlainButton.
 */
#include "PkgShelfParts.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QPainter>

ShelfChip::ShelfChip(ThemeStore *theme, const QString &key, const QString &label,
                     std::function<void()> action, QWidget *parent)
    : PlainButton(theme, label, std::move(action), parent), m_key(key)
{
    setFont(QvFont::px(12, QFont::DemiBold));
}

void ShelfChip::setCurrent(bool current)
{
    // A repaint is enough here, since sizeHint() does not depend on the current state.
    if (m_current == current)
        return;
    m_current = current;
    update();
}

QSize ShelfChip::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 20, QvFont::lineHeight(font()) + 12};
}

void ShelfChip::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    painter.fillPath(ChromePaint::capsule(rect()), m_current ? p.primary() : p.surface2());
    painter.setFont(font());
    painter.setPen(m_current ? p.btnInk() : p.textPrimary());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void PkgColumns::cells(int width, QRect *name, QRect *key, QRect *profile, int top, int height)
{
    // Laid out from the right edge, so the name takes what is left. For width 300, right is 292,
    // profile starts at 220, key at 52, and name gets 52 - 8 - 8 = 36 px from x = 8. In a very
    // narrow line the name width stops at 0 instead of going negative.
    const int right = width - padX;
    *profile = QRect(right - profileWidth, top, profileWidth, height);
    *key = QRect(profile->left() - gap - keyWidth, top, keyWidth, height);
    *name = QRect(padX, top, qMax(0, key->left() - gap - padX), height);
}

PkgHeader::PkgHeader(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this)
{
    setFont(QvFont::px(11, QFont::Bold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PkgHeader::sizeHint() const
{
    return {300, QvFont::lineHeight(font()) + 12};
}

void PkgHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_theme.palette().textSecondary());
    QRect name, key, profile;
    // The 6 px above and below match the 12 px added in sizeHint(), which leaves exactly one text
    // line.
    PkgColumns::cells(width(), &name, &key, &profile, 6, height() - 12);
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    painter.drawText(name, align, QStringLiteral("名称"));
    painter.drawText(key, align, QStringLiteral("对象键"));
    painter.drawText(profile, align, QStringLiteral("类型"));
}

PkgRow::PkgRow(ThemeStore *theme, const ShelfPkg &pkg, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, pkg.name, std::move(action), parent), m_pkg(pkg)
{
    setFont(QvFont::px(12));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The cells may cut both texts, so the tooltip carries them in full.
    setToolTip(pkg.name + u'\n' + pkg.key);
}

QString PkgRow::profileText(const ShelfPkg &pkg)
{
    return pkg.profile.isEmpty() ? QStringLiteral("—") : pkg.profile;
}

void PkgRow::setPicked(bool picked)
{
    if (m_picked == picked)
        return;
    m_picked = picked;
    update();
}

QSize PkgRow::sizeHint() const
{
    return {300, QvFont::lineHeight(font()) + 14};
}

QSize PkgRow::minimumSizeHint() const
{
    // Lets a layout squeeze the row below its preferred 300 px; the name cell gives way first.
    return {100, sizeHint().height()};
}

void PkgRow::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    if (m_picked)
        painter.fillPath(ChromePaint::continuousRect(rect(), 6), ChromePaint::withAlpha(p.primary(), 0.14));
    painter.setFont(font());
    painter.setPen(p.textPrimary());
    const QFontMetrics fm(font());
    QRect name, key, profile;
    PkgColumns::cells(width(), &name, &key, &profile, 7, height() - 14);
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    // One line per cell: long names and keys are cut.
    painter.drawText(name, align, fm.elidedText(m_pkg.name, Qt::ElideRight, name.width()));
    // Cutting in the middle keeps both ends of the key readable.
    painter.drawText(key, align, fm.elidedText(m_pkg.key, Qt::ElideMiddle, key.width()));
    painter.drawText(profile, align, fm.elidedText(profileText(m_pkg), Qt::ElideRight, profile.width()));
}
