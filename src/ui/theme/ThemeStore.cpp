#include "ThemeStore.h"

#include "async/Async.h"
#include "async/Clock.h"

#include <QPointer>
#include <QSettings>

namespace {
constexpr qint64 tickMs = 60 * 1000;
}

QString themePrefRaw(ThemePref pref)
{
    switch (pref) {
    case ThemePref::dark:
        return QStringLiteral("dark");
    case ThemePref::light:
        return QStringLiteral("light");
    case ThemePref::follow:
        return QStringLiteral("follow");
    }
    return QStringLiteral("dark");
}

std::optional<ThemePref> themePrefFromRaw(const QString &raw)
{
    for (ThemePref p : allThemePrefs()) {
        if (raw == themePrefRaw(p))
            return p;
    }
    return std::nullopt;
}

QList<ThemePref> allThemePrefs()
{
    return {ThemePref::dark, ThemePref::light, ThemePref::follow};
}

ThemeStore::ThemeStore(QSettings *settings, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock ? clock : Clock::system())
{
    if (!m_settings)
        m_settings = new QSettings(this);
    m_clockTick = m_clock->now();
    // Only read here: a first launch writes nothing until the user picks a look.
    const QString stored = m_settings->value(QLatin1String(settingsKey)).toString();
    m_pref = themePrefFromRaw(stored).value_or(ThemePref::dark);
    m_toldDark = darkNow(); // what observers read when they start out
    Async::spawn(this, tickLoop());
}

ThemeStore::~ThemeStore()
{
    m_stop.cancel();
}

void ThemeStore::setPref(ThemePref pref)
{
    m_pref = pref;
    emit prefChanged(pref);
    notifyChanged();
    m_settings->setValue(QLatin1String(settingsKey), themePrefRaw(pref));
}

bool ThemeStore::isDark() const
{
    const bool dark = darkNow();
    if (dark != m_toldDark && !m_noticeQueued) {
        // Not from inside the read: it may come from a paint, and observers restyle widgets.
        m_noticeQueued = true;
        auto *self = const_cast<ThemeStore *>(this);
        QMetaObject::invokeMethod(
            self,
            [self] {
                self->m_noticeQueued = false;
                if (self->darkNow() != self->m_toldDark)
                    self->notifyChanged();
            },
            Qt::QueuedConnection);
    }
    return dark;
}

void ThemeStore::notifyChanged()
{
    m_toldDark = darkNow();
    emit changed();
}

bool ThemeStore::darkNow() const
{
    switch (m_pref) {
    case ThemePref::dark:
        return true;
    case ThemePref::light:
        return false;
    case ThemePref::follow:
        break;
    }
    // The hour of the moment of asking, not of the last tick.
    const int hour = m_clock->now().time().hour();
    return hour <= 6 || hour >= 19;
}

void ThemeStore::toggle()
{
    switch (m_pref) {
    case ThemePref::dark:
        setPref(ThemePref::light);
        break;
    case ThemePref::light:
        setPref(ThemePref::dark);
        break;
    case ThemePref::follow:
        setPref(isDark() ? ThemePref::light : ThemePref::dark);
        break;
    }
}

QCoro::Task<> ThemeStore::tickLoop()
{
    QPointer<ThemeStore> self(this);
    Clock *clock = m_clock;
    const CancelToken stop = m_stop;
    // The tick runs whatever the preference: it is cheap and keeps observers simple.
    while (co_await clock->sleep(tickMs, stop)) {
        if (!self || stop.isCancelled())
            co_return;
        m_clockTick = clock->now();
        emit clockTickChanged(m_clockTick);
        notifyChanged();
    }
}
