/*
 * Checks how the theme store turns a preference and the time of day into dark or light, how it
 * saves the preference and tells observers, and which colours and sizes the palette gives. A store
 * test sets a ManualClock to a chosen moment, makes a settings file of its own and hands both to a
 * ThemeStore. It then looks at the store's answers, at signal spies, or at the file through a
 * second QSettings. Where the tick matters, the test waits until something sleeps on the clock
 * before advancing it, then runs the event loop so that the resumed work can finish.
 */
#include "async/Clock.h"
#include "theme/QvPalette.h"
#include "theme/ThemeStore.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets a ThemePref travel in a QVariant, which the test tables and the recorded signal arguments
// need.
Q_DECLARE_METATYPE(ThemePref)

namespace {
// Taken from the store's own constant, so the tests read and write the same entry as the store.
const QString key = QString::fromLatin1(ThemeStore::settingsKey);

// The date is fixed, so results do not depend on the day the tests run; only the time of day
// varies.
QDateTime at(int h, int m)
{
    return QDateTime(QDate(2026, 3, 14), QTime(h, m));
}

// Lets queued coroutine resumptions (the clock tick) run.
void settle()
{
    // Several passes, because a resumed coroutine can queue more work that a single pass might not
    // reach.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class TestThemeStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the latest settings file. freshSettings() sets it, so storedOnDisk() must come after
    // it within a test.
    QString m_ini;
    int m_case = 0;

    // A fresh settings file per test so stored values never leak between cases.
    QSettings *freshSettings(QObject *parent)
    {
        m_ini = m_dir.filePath(QStringLiteral("theme-%1.ini").arg(++m_case));
        // The parent owns the object. Tests declare that owner before the store, so the store is
        // destroyed first and its settings outlive it.
        return new QSettings(m_ini, QSettings::IniFormat, parent);
    }

    // Opens a second QSettings on the same path; a missing key comes back as an invalid QVariant.
    // Qt shows changes between QSettings objects on one file within a process, so a value can
    // appear here before it is synced.
    QVariant storedOnDisk() const
    {
        QSettings reader(m_ini, QSettings::IniFormat);
        return reader.value(key);
    }

private slots:
    void followByHour_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("dark");
        // Light runs from 07:00 up to but not including 19:00, and the rest is dark. The rows
        // stand on both sides of each edge.
        QTest::newRow("00:00") << at(0, 0) << true;
        QTest::newRow("06:59") << at(6, 59) << true;
        QTest::newRow("07:00") << at(7, 0) << false;
        QTest::newRow("12:00") << at(12, 0) << false;
        QTest::newRow("18:59") << at(18, 59) << false;
        QTest::newRow("19:00") << at(19, 0) << true;
        QTest::newRow("23:59") << at(23, 59) << true;
    }
    void followByHour()
    {
        QFETCH(QDateTime, now);
        QFETCH(bool, dark);
        QObject owner;
        ManualClock clock(now);
        ThemeStore store(freshSettings(&owner), &clock);
        store.setPref(ThemePref::follow);
        QCOMPARE(store.isDark(), dark);
        QCOMPARE(store.palette().isDark(), dark);
    }

    // isDark asks the clock at the moment of the call, not at the last tick.
    void followReadsTheClockNotTheTick()
    {
        QObject owner;
        ManualClock clock(at(6, 59));
        ThemeStore store(freshSettings(&owner), &clock);
        store.setPref(ThemePref::follow);
        QVERIFY(store.isDark());
        QSignalSpy changed(&store, &ThemeStore::changed);
        // Time jumps past the edge without a tick, as the clockTick check at the end confirms.
        // Only the isDark call below can discover the new look.
        clock.setNow(at(7, 0));
        QVERIFY(!store.isDark());
        // That read saw a look the observers were not told of: they are, once, right after it,
        // not at the next tick.
        QCOMPARE(changed.count(), 0);
        // The signal comes through the event loop, not from inside isDark, so the count is still 0
        // straight after the read.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 2000);
        // Further reads see the look already announced, so they must not queue a second signal.
        QVERIFY(!store.isDark());
        QVERIFY(!store.isDark());
        settle();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.clockTick(), at(6, 59)); // only the tick moves the tick
    }

    void tickNotifiesWithinAMinute()
    {
        QObject owner;
        // Half a minute before the edge, so one advance of 60 seconds lands at 07:00:30 and turns
        // dark into light.
        ManualClock clock(QDateTime(QDate(2026, 3, 14), QTime(6, 59, 30)));
        ThemeStore store(freshSettings(&owner), &clock);
        store.setPref(ThemePref::follow);
        QVERIFY(store.isDark());
        QSignalSpy changed(&store, &ThemeStore::changed);
        QSignalSpy ticks(&store, &ThemeStore::clockTickChanged);
        // Wait until the store is asleep on the clock; advancing earlier would move the time with
        // nobody there to wake.
        QTRY_COMPARE_WITH_TIMEOUT(clock.sleepers(), 1, 2000);
        clock.advance(60 * 1000);
        settle();
        QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 1, 2000);
        // The spy was created after setPref, so this one signal comes from the tick alone.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.clockTick(), clock.now());
        QVERIFY(!store.isDark());
        // The tick keeps going for the life of the store.
        QTRY_COMPARE_WITH_TIMEOUT(clock.sleepers(), 1, 2000);
        // Reaches 07:01:30, where the look stays light, yet the tick must still be announced.
        clock.advance(60 * 1000);
        QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 2, 2000);
    }

    void toggle_data()
    {
        QTest::addColumn<ThemePref>("before");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<ThemePref>("after");
        QTest::newRow("dark") << ThemePref::dark << at(12, 0) << ThemePref::light;
        QTest::newRow("light") << ThemePref::light << at(22, 0) << ThemePref::dark;
        // Following at noon shows light, so toggling gives a fixed dark. A toggle never lands on
        // follow: it picks the fixed look opposite to the one shown.
        QTest::newRow("follow by day") << ThemePref::follow << at(12, 0) << ThemePref::dark;
        QTest::newRow("follow by night") << ThemePref::follow << at(22, 0) << ThemePref::light;
        QTest::newRow("follow at 07:00") << ThemePref::follow << at(7, 0) << ThemePref::dark;
        QTest::newRow("follow at 06:59") << ThemePref::follow << at(6, 59) << ThemePref::light;
    }
    void toggle()
    {
        QFETCH(ThemePref, before);
        QFETCH(QDateTime, now);
        QFETCH(ThemePref, after);
        QObject owner;
        ManualClock clock(now);
        ThemeStore store(freshSettings(&owner), &clock);
        store.setPref(before);
        const bool darkBefore = store.isDark();
        // Created after setPref, so only the toggle's own signal is counted.
        QSignalSpy prefs(&store, &ThemeStore::prefChanged);
        store.toggle();
        QCOMPARE(store.pref(), after);
        QCOMPARE(store.isDark(), !darkBefore); // always the opposite of what was on screen
        QCOMPARE(prefs.count(), 1);
        QCOMPARE(prefs.at(0).at(0).value<ThemePref>(), after);
        QCOMPARE(storedOnDisk().toString(), themePrefRaw(after));
    }

    void storedValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ThemePref>("pref");
        // An invalid QVariant stands for a key that storedValue() does not write at all.
        QTest::newRow("absent") << QVariant() << ThemePref::dark;
        QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << ThemePref::dark;
        QTest::newRow("light") << QVariant(QStringLiteral("light")) << ThemePref::light;
        QTest::newRow("follow") << QVariant(QStringLiteral("follow")) << ThemePref::follow;
        // Only the three exact lower-case words are recognised; a different case, padding or an
        // unknown word falls back to dark.
        QTest::newRow("capitalised") << QVariant(QStringLiteral("Light")) << ThemePref::dark;
        QTest::newRow("padded") << QVariant(QStringLiteral(" light")) << ThemePref::dark;
        QTest::newRow("unknown") << QVariant(QStringLiteral("sepia")) << ThemePref::dark;
        QTest::newRow("empty") << QVariant(QString()) << ThemePref::dark;
        QTest::newRow("number") << QVariant(1) << ThemePref::dark;
    }
    void storedValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(ThemePref, pref);
        QObject owner;
        QSettings *settings = freshSettings(&owner);
        if (stored.isValid()) {
            settings->setValue(key, stored);
            settings->sync();
        }
        // The later check compares with this read-back value and not with the row's own, since an
        // INI file keeps no types and a number may return as text.
        const QVariant onDiskBefore = storedOnDisk();
        ManualClock clock(at(12, 0));
        {
            // The inner scope ends the store before the last checks, so a write made by its
            // destructor would show up as well.
            ThemeStore store(settings, &clock);
            QCOMPARE(store.pref(), pref);
            settings->sync();
        }
        // Reading never writes back, not even a corrected value.
        QCOMPARE(storedOnDisk(), onDiskBefore);
        QCOMPARE(settings->contains(key), stored.isValid());
    }

    void firstLaunchIsDarkAndWritesNothing()
    {
        QObject owner;
        QSettings *settings = freshSettings(&owner);
        ManualClock clock(at(12, 0));
        ThemeStore store(settings, &clock);
        QCOMPARE(store.pref(), ThemePref::dark);
        QVERIFY(store.isDark());
        settings->sync();
        // Syncing settings that were never changed creates no file, so a missing file shows that
        // the default was not saved.
        QVERIFY(!QFile::exists(m_ini));
    }

    // Every assignment writes, also one that repeats the current value, and notifies.
    void everyAssignmentWritesAndNotifies()
    {
        QObject owner;
        QSettings *settings = freshSettings(&owner);
        ManualClock clock(at(12, 0));
        ThemeStore store(settings, &clock);
        QSignalSpy prefs(&store, &ThemeStore::prefChanged);
        QSignalSpy changed(&store, &ThemeStore::changed);

        store.setPref(ThemePref::follow);
        settings->sync();
        QCOMPARE(storedOnDisk().toString(), QStringLiteral("follow"));

        // Remove the key behind the store's back: assigning the same value must put it back.
        {
            // The scope matters: destroying this object writes the removal out, and the sync after
            // it lets the store's settings take it in.
            QSettings other(m_ini, QSettings::IniFormat);
            other.remove(key);
        }
        settings->sync();
        QVERIFY(!storedOnDisk().isValid());
        store.setPref(ThemePref::follow);
        settings->sync();
        QCOMPARE(storedOnDisk().toString(), QStringLiteral("follow"));

        store.setPref(ThemePref::light);
        settings->sync();
        QCOMPARE(storedOnDisk().toString(), QStringLiteral("light"));
        // Three assignments were made: follow, follow again, light. At noon all three show light,
        // yet each one raises both signals.
        QCOMPARE(prefs.count(), 3);
        QCOMPARE(changed.count(), 3);

        // A new store (a restart) reads the last choice.
        ThemeStore again(settings, &clock);
        QCOMPARE(again.pref(), ThemePref::light);
    }

    void prefRawValues()
    {
        // The order of the list is checked too, not just its content.
        QCOMPARE(allThemePrefs(), (QList<ThemePref>{ThemePref::dark, ThemePref::light, ThemePref::follow}));
        // Each preference must survive the trip to its stored text and back.
        for (ThemePref p : allThemePrefs())
            QCOMPARE(themePrefFromRaw(themePrefRaw(p)), std::optional<ThemePref>(p));
        QCOMPARE(themePrefFromRaw(QStringLiteral("Dark")), std::nullopt);
    }

    void paletteColours_data()
    {
        QTest::addColumn<QColor>("dark");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("darkWant");
        QTest::addColumn<QColor>("lightWant");
        const QvPalette d(true);
        const QvPalette l(false);
        // Takes the actual dark and light colours first, then the two expected ones in the same
        // order.
        auto row = [&](const char *name, QColor dv, QColor lv, QColor dw, QColor lw) {
            QTest::newRow(name) << dv << lv << dw << lw;
        };
        row("textSecondary", d.textSecondary(), l.textSecondary(), QColor(139, 148, 163),
            QColor(139, 126, 106));
        row("primary", d.primary(), l.primary(), QColor(232, 163, 61), QColor(232, 135, 30));
        row("surface2", d.surface2(), l.surface2(), QColor(38, 46, 60), QColor(255, 247, 237));
        row("btnGradTop", d.btnGradTop(), l.btnGradTop(), QColor(255, 233, 138), QColor(255, 173, 51));
        row("btnGradBottom", d.btnGradBottom(), l.btnGradBottom(), QColor(194, 120, 42), QColor(230, 115, 0));
        row("success", d.success(), l.success(), QColor(0, 229, 200), QColor(47, 107, 79));
        row("previewBg", d.previewBg(), l.previewBg(), QColor(18, 22, 30), QColor(44, 38, 32));
        row("danger", d.danger(), l.danger(), QColor(255, 71, 87), QColor(220, 38, 38));
        row("pageBg", d.pageBg(), l.pageBg(), QColor(38, 52, 69), QColor(245, 242, 235));
        row("textPrimary", d.textPrimary(), l.textPrimary(), QColor(255, 255, 255), QColor(28, 25, 23));
        row("textHighlight", d.textHighlight(), l.textHighlight(), QColor(242, 244, 247), QColor(28, 25, 23));
        row("cardFill", d.cardFill(), l.cardFill(), QColor(30, 37, 48), QColor(255, 255, 255));
        row("btnInk", d.btnInk(), l.btnInk(), QColor(26, 18, 11), QColor(255, 255, 255));
        // The fourth number is alpha out of 255: 15 is about 6 percent, a faint white laid over
        // whatever lies beneath.
        row("hairline", d.hairline(), l.hairline(), QColor(255, 255, 255, 15), QColor(232, 227, 218));
        row("chipFill", d.chipFill(), l.chipFill(), QColor(255, 255, 255, 15), QColor(0, 0, 0, 10));
        row("chipFillHover", d.chipFillHover(), l.chipFillHover(), QColor(255, 255, 255, 26),
            QColor(0, 0, 0, 18));
    }
    void paletteColours()
    {
        QFETCH(QColor, dark);
        QFETCH(QColor, light);
        QFETCH(QColor, darkWant);
        QFETCH(QColor, lightWant);
        // rgba() packs each channel, alpha included, into 8 bits, so a colour built from fractions
        // still equals one built from whole numbers.
        QCOMPARE(dark.rgba(), darkWant.rgba());
        QCOMPARE(light.rgba(), lightWant.rgba());
    }

    void paletteDefaultsAndMeasures()
    {
        // A view without a theme draws dark.
        QVERIFY(QvPalette().isDark());
        // Mini and caption text share one size; together with the next check this pins both at 12.
        QCOMPARE(QvPalette::fontMini, QvPalette::fontCaption);
        QCOMPARE(QvPalette::fontCaption, 12);
        QCOMPARE(QvPalette::cardPad, 17);
        QCOMPARE(QvPalette::radiusCard, 12);
        QCOMPARE(QvPalette::radiusControl, 8);
        QCOMPARE(QvPalette::sidebarWidth, 176);
        QCOMPARE(QvPalette::homeCardW, 156);
        QCOMPARE(QvPalette::hBar, 56);
    }
};

// No GUI application is needed, since QColor is a plain value; the core application still supplies
// the event loop that the tick tests run.
QTEST_GUILESS_MAIN(TestThemeStore)
#include "tst_themestore.moc"
