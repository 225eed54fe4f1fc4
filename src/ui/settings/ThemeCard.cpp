/*
 * Shows one theme preference and writes it to the theme store when clicked. The card keeps no
 * selected flag: isSelected() compares its own preference with the store's at each paint. The
 * theme binding's callback runs applyTheme(), which updates the preview and the label colours,
 * while paintEvent() draws the card's body and ring beneath these child widgets.
 */
#include "ThemeCard.h"

#include "ThemeMiniPreview.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

QString ThemeCard::title(ThemePref pref)
{
    switch (pref) {
    case ThemePref::dark:
        return QStringLiteral("沙漠暗夜");
    case ThemePref::light:
        return QStringLiteral("暖沙白昼");
    // The follow case leaves the switch for the final return, which also answers for a value
    // outside the enum. Having no default label lets the compiler warn when a new preference is
    // not handled.
    case ThemePref::follow:
        break;
    }
    return QStringLiteral("跟随系统时段");
}

QString ThemeCard::description(ThemePref pref)
{
    switch (pref) {
    case ThemePref::dark:
        return QStringLiteral("深空底 · 金色强调");
    case ThemePref::light:
        return QStringLiteral("暖沙纸感 · 琥珀主色");
    case ThemePref::follow:
        break;
    }
    return QStringLiteral("07:00–19:00 白昼，其余暗夜");
}

bool ThemeCard::previewDark(ThemePref pref, bool isDarkNow)
{
    switch (pref) {
    case ThemePref::dark:
        return true;
    case ThemePref::light:
        return false;
    case ThemePref::follow:
        break;
    }
    return isDarkNow;
}

ThemeCard::ThemeCard(ThemeStore *theme, ThemePref pref, QWidget *parent)
    : QAbstractButton(parent), m_theme(theme, this, [this] { applyTheme(); }), m_pref(pref)
{
    setObjectName(QStringLiteral("themeCard-") + themePrefRaw(pref));
    // paintEvent() does not draw this text, as the title label shows it; it still serves as the
    // button's name for accessibility tools.
    setText(title(pref));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    // A null theme counts as dark, the same fallback that applyTheme() uses.
    m_preview = new ThemeMiniPreview(previewDark(pref, theme ? theme->isDark() : true), this);
    layout->addWidget(m_preview);
    m_title = new QLabel(title(pref), this);
    m_title->setFont(QvFont::px(QvPalette::fontBody, QFont::Bold));
    m_description = new QLabel(description(pref), this);
    m_description->setFont(QvFont::px(QvPalette::fontCaption));
    m_description->setWordWrap(true);
    for (QLabel *label : {m_title, m_description}) {
        // A button's children would otherwise draw in its button-text colour.
        label->setForegroundRole(QPalette::WindowText);
        // Presses on the labels go through to the card, so its whole surface acts as the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (ThemeStore *store = m_theme.store())
            store->setPref(m_pref);
    });
    // Needs the preview and both labels to exist, so it follows their creation.
    applyTheme();
}

bool ThemeCard::isSelected() const
{
    const ThemeStore *store = m_theme.store();
    return store && store->pref() == m_pref;
}

void ThemeCard::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    const ThemeStore *store = m_theme.store();
    m_preview->setDark(previewDark(m_pref, store ? store->isDark() : true));
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, p.textPrimary());
    m_title->setPalette(tp);
    QPalette dp = m_description->palette();
    dp.setColor(QPalette::WindowText, p.textSecondary());
    m_description->setPalette(dp);
}

void ThemeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QvPalette &p = m_theme.palette();
    const bool selected = isSelected();
    const qreal line = selected ? 2.0 : 1.0;
    // Insets the outline by half the pen so that the stroke stays inside the widget. On a 100 px
    // wide selected card the path runs from 1 to 99 and the 2 px line covers 0 to 2 and 98 to 100.
    const QRectF r = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const QPainterPath shape = ChromePaint::continuousRect(r, QvPalette::radiusCard);
    // Fades the fill and ring painted here; the labels and the preview paint themselves and keep
    // their full strength.
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    painter.fillPath(shape, p.cardFill());
    painter.setPen(QPen(selected ? p.primary() : p.hairline(), line));
    painter.drawPath(shape);
}
