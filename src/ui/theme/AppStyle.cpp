#include "AppStyle.h"

#include "QvPalette.h"
#include "ThemeStore.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
} // namespace

AppStyle::AppStyle(ThemeStore *theme, QObject *parent) : QObject(parent), m_theme(theme)
{
    // Fusion draws every control from the palette, so both themes look finished on any desktop.
    if (QStyle *style = QStyleFactory::create(styleName()))
        QApplication::setStyle(style);
    apply();
    connect(theme, &ThemeStore::changed, this, &AppStyle::apply);
}

QString AppStyle::styleName()
{
    return QStringLiteral("Fusion");
}

QPalette AppStyle::paletteFor(const QvPalette &p)
{
    const bool dark = p.isDark();
    const QColor ink = p.textPrimary();
    const QColor window = dark ? p.cardFill() : p.pageBg();
    // In the dark theme inputs and boxes sit a step lighter than the window, so an empty check box
    // still reads as a box on a dark card.
    const QColor base = dark ? p.surface2() : QColor(Qt::white);
    const QColor button = dark ? mix(p.surface2(), Qt::white, 0.06) : QColor(Qt::white);
    const QColor quiet = p.textSecondary();

    QPalette pal;
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, ink);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, dark ? mix(base, window, 0.5) : p.surface2());
    pal.setColor(QPalette::Text, ink);
    pal.setColor(QPalette::PlaceholderText, quiet);
    pal.setColor(QPalette::Button, button);
    pal.setColor(QPalette::ButtonText, ink);
    pal.setColor(QPalette::BrightText, p.danger());
    pal.setColor(QPalette::Highlight, p.primary());
    pal.setColor(QPalette::HighlightedText, p.btnInk());
    pal.setColor(QPalette::Link, p.primary());
    pal.setColor(QPalette::LinkVisited, p.btnGradBottom());
    pal.setColor(QPalette::ToolTipBase, dark ? p.surface2() : QColor(Qt::white));
    pal.setColor(QPalette::ToolTipText, ink);
    // The bevel shades Fusion draws frames, grooves and handles with.
    pal.setColor(QPalette::Light, dark ? mix(button, Qt::white, 0.12) : Qt::white);
    pal.setColor(QPalette::Midlight, dark ? mix(button, Qt::white, 0.06) : mix(window, Qt::white, 0.5));
    pal.setColor(QPalette::Mid, dark ? mix(window, Qt::white, 0.18) : mix(window, Qt::black, 0.18));
    pal.setColor(QPalette::Dark, dark ? mix(window, Qt::black, 0.35) : mix(window, Qt::black, 0.3));
    pal.setColor(QPalette::Shadow, dark ? QColor(0, 0, 0) : mix(window, Qt::black, 0.55));

    const QColor disabledInk = dark ? mix(quiet, window, 0.35) : mix(quiet, window, 0.25);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, disabledInk);
    pal.setColor(QPalette::Disabled, QPalette::Base, window);
    pal.setColor(QPalette::Disabled, QPalette::Button, dark ? mix(button, window, 0.5) : window);
    pal.setColor(QPalette::Disabled, QPalette::Highlight, quiet);
    return pal;
}

void AppStyle::apply()
{
    const bool dark = m_theme->isDark();
    // The clock tick re-notifies every minute; only a change of look touches the widgets.
    if (m_applied && dark == m_lastDark)
        return;
    m_applied = true;
    m_lastDark = dark;
    QApplication::setPalette(paletteFor(QvPalette::of(dark)));
}
