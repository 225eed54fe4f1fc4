#pragma once

#include "QvPalette.h"
#include "async/CancelToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class Clock;
class QSettings;

// The user's choice of look, in the order the settings page lists them.
enum class ThemePref
{
    dark,
    light,
    follow
};

QString themePrefRaw(ThemePref pref);
// Exactly the three raw values, case-sensitive; anything else is no preference.
std::optional<ThemePref> themePrefFromRaw(const QString &raw);
QList<ThemePref> allThemePrefs();

// The one theme store of the process: the stored preference and whether the dark theme is in
// force now. A clock tick every 60 seconds re-notifies observers so "follow" switches the look
// at 07:00 and 19:00 without user action. isDark() asks the clock at each call, so a view that
// paints between two ticks may already see the new look; such a read makes the store notify at
// once (on the next turn of the event loop), so whatever is styled from the notices (the stock
// widgets' palette, menus) never lags what the views draw. GUI thread only.
class ThemeStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)

public:
    static constexpr auto settingsKey = "qv.mac.themePref";

    // settings: where the preference lives (default: the application's QSettings);
    // clock: the time source for "follow" and the tick (default: the system clock).
    explicit ThemeStore(QSettings *settings = nullptr, Clock *clock = nullptr, QObject *parent = nullptr);
    ~ThemeStore() override;

    ThemePref pref() const { return m_pref; }
    // Every assignment notifies and is written back, also when the value does not change.
    void setPref(ThemePref pref);

    bool isDark() const;
    // Leaves "follow" for the opposite of what is on screen.
    void toggle();

    QDateTime clockTick() const { return m_clockTick; }

    // The palette of the look in force now.
    const QvPalette &palette() const { return QvPalette::of(isDark()); }

signals:
    void prefChanged(ThemePref pref);
    void clockTickChanged(const QDateTime &tick);
    // After either of the above, and when a read of isDark() found the look changed since the
    // last notice: observers re-read isDark()/palette() and redraw.
    void changed();

private:
    QCoro::Task<> tickLoop();
    bool darkNow() const;
    // Emits changed(), remembering the look it tells of.
    void notifyChanged();

    // The look the last changed() told of, and whether a notice of a newer one is on its way.
    bool m_toldDark = true;
    mutable bool m_noticeQueued = false;

    QSettings *m_settings = nullptr;
    Clock *m_clock = nullptr;
    ThemePref m_pref = ThemePref::dark;
    QDateTime m_clockTick;
    CancelToken m_stop;
};
