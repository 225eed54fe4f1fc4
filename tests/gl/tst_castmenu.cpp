// The dark popup menu under Xvfb: outside presses, its own button, Escape, separators, picks,
// replacement, and its window going away.
#include "windows/CastDarkMenu.h"
#include "windows/CastWindowManager.h"
#include "windows/CloudPhoneWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {
QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Counts the Escape presses a widget itself gets.
class EscapeCount : public QObject
{
public:
    // The filter sits on the one object passed in, so it counts an Escape only if nothing took the
    // key before it was delivered to that object.
    explicit EscapeCount(QObject *target) { target->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false lets the event go on to its target, so counting doesn't change what the
    // window does with the key.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
            ++count;
        return false;
    }
};
} // namespace

// Each test runs between init(), which builds a fresh active window with two buttons, and
// cleanup(), which dismisses the menu and deletes that window. Clicking the opener shows items(),
// and the tests then look at the one open menu through CastDarkMenu::panel(), which is null when
// none is open. The rows' actions report back through m_picks and m_panelGoneAtPick.
class TstCastMenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Both buttons belong to m_window through its layout, so these pointers are valid only from
    // init() until cleanup() resets the window.
    QPushButton *m_opener = nullptr;
    QPushButton *m_other = nullptr;
    int m_picks = 0;
    // Taken inside the first row's action, since a check after the click couldn't tell whether the
    // menu closed before or after the action ran.
    bool m_panelGoneAtPick = false;

    // Two rows around a default-constructed item, which is the separator. The last row opens
    // another menu from inside its own action, the case where closing the old menu late could take
    // the new one with it.
    QList<CastDarkMenu::Item> items()
    {
        return {{S(u"第一项"), false, [this] {
                     ++m_picks;
                     m_panelGoneAtPick = CastDarkMenu::panel() == nullptr;
                 }},
                {},
                {S(u"再开一个"), false, [this] {
                     ++m_picks;
                     CastDarkMenu::show({{S(u"新菜单"), true, [] {}}}, m_other);
                 }}};
    }

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(m_window.get());
        m_opener = new QPushButton(QStringLiteral("opener"));
        m_other = new QPushButton(QStringLiteral("other"));
        column->addWidget(m_opener);
        column->addWidget(m_other);
        connect(m_opener, &QPushButton::clicked, this, [this] { CastDarkMenu::show(items(), m_opener); });
        m_window->setGeometry(100, 100, 300, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The focus checks and the Escape test start from this window being active, so init()
        // waits for the activation to arrive.
        m_window->activateWindow();
        QTRY_VERIFY(m_window->isActiveWindow());
        m_picks = 0;
        m_panelGoneAtPick = false;
    }

    void cleanup()
    {
        // The open menu is reached through static calls and would outlast the test, so it goes
        // before the button it was opened from.
        CastDarkMenu::dismiss();
        m_window.reset();
    }

    void opensBesideItsButtonWithoutFocus()
    {
        QTest::mouseClick(m_opener, Qt::LeftButton);
        DarkMenuView *panel = CastDarkMenu::panel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // Two 40-high rows, a 9-high separator and 16 of padding, 8 of it above the first row: 105
        // in all. The click positions in separatorsAndPicks() rest on the same numbers.
        QCOMPARE(panel->size(), QSize(200, 16 + 40 + 9 + 40));
        const QPoint button = m_opener->mapToGlobal(QPoint(0, 0));
        QCOMPARE(panel->pos(), QPoint(button.x() + m_opener->width() + 4, button.y()));
        // An activation would arrive later as an event. Without this pause the checks below could
        // pass before a wrongly taken focus showed.
        QTest::qWait(50);
        QVERIFY(QApplication::activeWindow() != panel);
        QVERIFY(m_window->isActiveWindow());
    }

    // A press elsewhere closes the menu and still clicks what it pressed.
    void outsidePressClosesAndReachesItsTarget()
    {
        QTest::mouseClick(m_opener, Qt::LeftButton);
        QVERIFY(CastDarkMenu::panel());
        QSignalSpy clicked(m_other, &QPushButton::clicked);
        QTest::mouseClick(m_other, Qt::LeftButton);
        QVERIFY(!CastDarkMenu::panel());
        QCOMPARE(clicked.count(), 1);
    }

    // The open menu's own button: closed on the press, opened again by the click.
    void ownButtonReopens()
    {
        QTest::mouseClick(m_opener, Qt::LeftButton);
        // A QPointer turns null if the first panel is deleted, so the last comparison can't be
        // fooled by a new panel placed at the same address.
        QPointer<DarkMenuView> first = CastDarkMenu::panel();
        QVERIFY(first);
        // Press and release are sent apart so that the closed state between them can be seen.
        QTest::mousePress(m_opener, Qt::LeftButton);
        QVERIFY(!CastDarkMenu::panel());
        QTest::mouseRelease(m_opener, Qt::LeftButton);
        QVERIFY(CastDarkMenu::panel());
        QVERIFY(CastDarkMenu::panel() != first);
    }

    // Escape in the menu's window closes the menu and nothing else; in another window it is that
    // window's, and the menu stays.
    void escapeCloses()
    {
        QDialog other;
        other.setGeometry(500, 100, 200, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QSignalSpy rejected(&other, &QDialog::rejected);
        EscapeCount own(m_window.get());

        QTest::mouseClick(m_opener, Qt::LeftButton);
        QVERIFY(CastDarkMenu::panel());
        QTest::keyClick(&other, Qt::Key_Escape);
        QCOMPARE(rejected.count(), 1);
        QVERIFY(CastDarkMenu::panel());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!CastDarkMenu::panel());
        // The key that closed the menu was taken before it got to the window.
        QCOMPARE(own.count, 0);
    }

    // A menu goes with its window: closed by its user, or every phone window closed at once (as
    // closing all and signing out do). Its rows would act on a window that is gone.
    void closesWithItsWindow()
    {
        QTest::mouseClick(m_opener, Qt::LeftButton);
        QPointer<DarkMenuView> panel = CastDarkMenu::panel();
        QVERIFY(panel);
        m_window->close();
        QVERIFY(!CastDarkMenu::panel());
        // panel() is null as soon as the window closes, while the view object itself may be
        // deleted only later from the event loop.
        QTRY_VERIFY(!panel);

        CastWindowManager *windows = CastWindowManager::shared();
        windows->setWindowFactory([](const Ticket &t, const DeviceItem &d) {
            return new CloudPhoneWindowController(t, d, nullptr, {CastRenderBackend::Software, false});
        });
        const Ticket ticket{Role::personal, QStringLiteral("https://menu.invalid/backend"), QStringLiteral("t"), QStringLiteral("u")};
        auto *phone = dynamic_cast<CloudPhoneWindowController *>(windows->openReturning(ticket, DeviceItem{.id = 100001}, {}, true));
        // Cleared before the first check that can leave the test early, so a failure doesn't pass
        // this factory on to later tests.
        windows->setWindowFactory({});
        QVERIFY(phone);
        QVERIFY(QTest::qWaitForWindowExposed(phone));
        phone->onSettings();
        panel = CastDarkMenu::panel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        windows->closeAll();
        QVERIFY(!CastDarkMenu::panel());
        QTRY_VERIFY(!panel);
    }

    // Releasing over the separator does nothing; a pick closes first, runs once, and may open
    // another menu.
    void separatorsAndPicks()
    {
        QTest::mouseClick(m_opener, Qt::LeftButton);
        DarkMenuView *panel = CastDarkMenu::panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // The first row covers y 8 to 47 and the separator 48 to 56, so 52 falls on the separator
        // and no row is hovered.
        QTest::mouseMove(panel, QPoint(100, 52));
        QTRY_COMPARE(panel->hover(), -1);
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(100, 52));
        QCOMPARE(CastDarkMenu::panel(), panel);
        QCOMPARE(m_picks, 0);
        QTest::mouseMove(panel, QPoint(100, 20));
        QTRY_COMPARE(panel->hover(), 0);
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(100, 20));
        QCOMPARE(m_picks, 1);
        QVERIFY(m_panelGoneAtPick);
        QVERIFY(!CastDarkMenu::panel());

        QTest::mouseClick(m_opener, Qt::LeftButton);
        panel = CastDarkMenu::panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // 8 + 40 + 9 + 20 = 77, the middle of the second row, which covers 57 to 96.
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(100, 8 + 40 + 9 + 20));
        QCOMPARE(m_picks, 2);
        // Asked for again because the old pointer belongs to the closed menu. One checked item
        // shows that this is the menu opened by the action.
        QVERIFY(CastDarkMenu::panel());
        QCOMPARE(CastDarkMenu::panel()->items().size(), 1);
        QVERIFY(CastDarkMenu::panel()->items()[0].checked);
    }

    // Showing a menu while one is open leaves only the new one, and the first view is then
    // deleted, not just hidden.
    void secondShowReplacesTheFirst()
    {
        CastDarkMenu::show(items(), m_opener);
        QPointer<DarkMenuView> first = CastDarkMenu::panel();
        CastDarkMenu::show({{S(u"另一个"), false, [] {}}}, m_other);
        QTRY_VERIFY(!first);
        QCOMPARE(CastDarkMenu::panel()->items().size(), 1);
        CastDarkMenu::show({}, m_other); // no items: nothing open
        QVERIFY(!CastDarkMenu::panel());
    }
};

QTEST_MAIN(TstCastMenu)
#include "tst_castmenu.moc"
