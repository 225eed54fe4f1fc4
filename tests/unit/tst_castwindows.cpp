// The window registry with stand-in windows and screens, and the pure geometry of phone windows.
#include "bus/QvBus.h"
#include "windows/CastDarkMenu.h"
#include "windows/CastGeometry.h"
#include "windows/CastWindowManager.h"
#include "windows/CastWindowPort.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

namespace {
QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Leased is the default: leaseIdle stays false unless asked for, and that is what makes the staff
// question and the ops log line appear.
DeviceItem phone(qint64 id, bool idle = false)
{
    DeviceItem d;
    d.id = id;
    d.name = QStringLiteral("P%1").arg(id);
    d.leaseIdle = idle;
    return d;
}

// Ids run upwards from first, so phones(3, 300) gives 300, 301 and 302. Tests pick a distant first
// when the new phones must not match ones already open.
QList<DeviceItem> phones(int n, qint64 first = 1)
{
    QList<DeviceItem> out;
    for (int i = 0; i < n; ++i)
        out << phone(first + i);
    return out;
}

Ticket ticketOf(Role role)
{
    return Ticket{role, QStringLiteral("https://sim.invalid/backend"), QStringLiteral("tok"), QStringLiteral("u")};
}

// FakeWindow and Fleet refer to each other, so Fleet is declared ahead and dispose(), which needs
// its members, is defined after both.
struct Fleet;

// Records what the registry asks of a window.
struct FakeWindow : CastWindowPort
{
    FakeWindow(Fleet *fleet, qint64 id) : fleet(fleet), id(id) {}
    qint64 deviceId() const override { return id; }
    DualCast *session() const override { return nullptr; }
    void setOnClose(std::function<void(qint64)> f) override { onClose = std::move(f); }
    void showWindow() override { ++shows; }
    void bringToFront() override { ++fronts; }
    // Closing only marks the window and tells the registry; the memory stays until dispose(). The
    // flag is set before the callback, so a second or nested call returns early and onClose runs
    // at most once.
    void closeWindow() override
    {
        if (closed)
            return;
        closed = true;
        if (onClose)
            onClose(id);
    }
    // Every call is logged, not just the last state, so a test can tell one switch to the
    // synchronised look from a repeated one.
    void applyShellSync(bool on) override { syncLooks << on; }
    void placeCompact(int w, QPointF bottomLeft) override { placed << std::make_pair(w, bottomLeft); }
    void setFrame(const QRect &f) override { frame = f; }
    void dispose() override;

    Fleet *fleet;
    qint64 id;
    std::function<void(qint64)> onClose;
    int shows = 0;
    int fronts = 0;
    bool closed = false;
    QList<bool> syncLooks;
    QList<std::pair<int, QPointF>> placed;
    QRect frame;
};

// Every window the registry made and has not yet freed.
struct Fleet
{
    std::map<qint64, FakeWindow *> live;
    int made = 0;
    int disposed = 0;
    // Gives null for a phone without a live window, and being const it never adds an entry to the
    // map as std::map's own operator would.
    FakeWindow *operator[](qint64 id) const { return live.count(id) ? live.at(id) : nullptr; }
};

void FakeWindow::dispose()
{
    // When a phone is reopened before its old window is cleaned up, the map already points to the
    // new window under the same id. Only the entry that is still this window may go, or the new
    // one would be lost to the tests.
    if (fleet->live.count(id) && fleet->live[id] == this)
        fleet->live.erase(id);
    ++fleet->disposed;
    delete this;
}

// Rows at 8, 48, separator at 88..97, row at 97, 137; ends 177 + 8.
QList<CastDarkMenu::Item> menu()
{
    // The empty item is the separator. It keeps its place in the list, so the row after it has
    // index 3, not 2.
    return {{S(u"截图"), false, [] {}}, {S(u"清理后台"), false, [] {}}, {}, {S(u"重启云机"), false, [] {}},
            {S(u"控制中心"), true, {}}};
}

// Qt's message handler is a plain function without a context pointer, so the captured lines and
// the replaced handler have to be globals.
QStringList g_opsLines;
QtMessageHandler g_previous = nullptr;
void captureOps(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    // The category may be null and is compared by content, not by address. Lines of qv.ops are
    // kept and not passed on; everything else goes to the handler that was there before.
    if (ctx.category && QByteArray(ctx.category) == "qv.ops")
        g_opsLines << text;
    else if (g_previous)
        g_previous(type, ctx, text);
}
} // namespace

class TstCastWindows : public QObject
{
    Q_OBJECT

    CastWindowManager *m = CastWindowManager::shared();
    // The registry is one shared object for the whole run, so everything the tests feed it or read
    // from it sits in these members and is put back by init() and cleanup().
    Fleet fleet;
    // Read afresh through the provider each time the registry asks, so a test changes or removes
    // the screen just by assigning here.
    std::optional<QRect> screen = QRect(0, 0, 1920, 1080);
    QList<CastAlert> alerts;
    int answer = 0;
    bool deferAnswers = false; // keep the answers for the test to give later
    QList<std::function<void(int)>> pending;
    QSet<qint64> held;

    // The grid's text; "<none>" when it reported nothing (yet).
    QString grid(const Ticket &ticket, const QList<DeviceItem> &devices, int cols, int rows)
    {
        QString text = S(u"<none>");
        // The callback writes into a local of this helper, so it suits only runs that are answered
        // before openGrid returns. gridAnswerComesLater passes its own, longer-lived string.
        m->openGrid({ticket, devices, cols, rows, {}, nullptr, {}, [&text](const QString &t) { text = t; }});
        return text;
    }

    void openN(int n, qint64 first = 1)
    {
        // Opened as a personal account with the last argument false, so each phone meets the hold
        // and the limit of 30; the empty directory leaves the known one as it is.
        for (const DeviceItem &d : phones(n, first))
            QVERIFY(m->openReturning(ticketOf(Role::personal), d, {}, false));
    }

private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(captureOps); }

    void init()
    {
        fleet = Fleet{};
        m->setWindowFactory([this](const Ticket &, const DeviceItem &d) {
            auto *w = new FakeWindow(&fleet, d.id);
            // Overwrites the entry of an older window with the same id that still awaits its
            // clean-up, so fleet[id] is always the newest.
            fleet.live[d.id] = w;
            ++fleet.made;
            return w;
        });
        m->setScreenProvider([this] { return screen; });
        m->setAlertRunner([this](const CastAlert &a, QObject *, std::function<void(int)> answered) {
            alerts << a;
            // An alert without a callback is a mere notice: it is recorded, but there is nobody to
            // give an answer to.
            if (!answered)
                return;
            if (deferAnswers)
                pending << answered;
            else
                answered(answer);
        });
        // Looks the id up in held at the moment of asking, so a test can put a phone on hold after
        // its window has opened.
        m->setPrivacyCheck([this](qint64 id) { return held.contains(id); });
        m->setFrameMargins([] { return QMargins(); }); // no window manager
        screen = QRect(0, 0, 1920, 1080);
        alerts.clear();
        answer = 0;
        deferAnswers = false;
        pending.clear();
        held.clear();
        g_opsLines.clear();
    }

    void cleanup()
    {
        m->closeAll();
        // closeAll() leaves synchronising on, so it is switched off separately; otherwise the next
        // test would start with it on.
        m->setSync(false);
        QTRY_COMPARE(fleet.live.size(), size_t(0)); // every clean-up ran and freed its window
    }

    void grid_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("hasScreen");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("opened");
        // 1920 points would hold six columns of 318, so the cut from 9 to 5 is a cap on the choice
        // and not the screen's doing; 0 rows is raised to 1.
        QTest::newRow("cols 9 rows 0 → 5×1") << 5 << 9 << 0 << true << S(u"已网格开画 5 台（5×1）") << 5;
        QTest::newRow("7 in 2×2") << 7 << 2 << 2 << true << S(u"勾了 7 台，按 2×2 打开 4 台") << 4;
        QTest::newRow("3 in 2×2") << 3 << 2 << 2 << true << S(u"已网格开画 3 台（2×2）") << 3;
        // The text names the columns chosen and the rows the screen holds, however few phones
        // fill them.
        QTest::newRow("4 in 3×2") << 4 << 3 << 2 << true << S(u"已网格开画 4 台（3×2）") << 4;
        QTest::newRow("2 in 3×2: one row filled") << 2 << 3 << 2 << true << S(u"已网格开画 2 台（3×2）") << 2;
        QTest::newRow("1 in 3×2") << 1 << 3 << 2 << true << S(u"已网格开画 1 台（3×2）") << 1;
        // 1080 points hold two rows of 498.
        QTest::newRow("1 in 5×4 on 1080") << 1 << 5 << 4 << true << S(u"已网格开画 1 台（5×2）") << 1;
        QTest::newRow("10 in 5×4 on 1080") << 10 << 5 << 4 << true << S(u"已网格开画 10 台（5×2）") << 10;
        QTest::newRow("7 in 5×4 on 1080") << 7 << 5 << 4 << true << S(u"已网格开画 7 台（5×2）") << 7;
        // 5 × 2 gives 10 cells for 12 phones. As soon as phones are left over, the text changes to
        // the form that names both numbers.
        QTest::newRow("12 in 5×4 on 1080")
            << 12 << 5 << 4 << true << S(u"勾了 12 台，按 5×2 打开 10 台") << 10;
        QTest::newRow("none") << 0 << 2 << 2 << true << S(u"请先勾选设备") << 0;
        QTest::newRow("no screen") << 3 << 2 << 2 << false << S(u"无可用屏幕") << 0;
    }

    void grid()
    {
        QFETCH(int, count);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(bool, hasScreen);
        if (!hasScreen)
            screen.reset();
        QFETCH(QString, text);
        QFETCH(int, opened);
        QCOMPARE(grid(ticketOf(Role::personal), phones(count), cols, rows), text);
        QList<qint64> expected;
        // The phones opened are the first ones of the list; those beyond the last cell are the
        // ones left out.
        for (const DeviceItem &d : phones(opened))
            expected << d.id;
        QCOMPARE(m->controllerIds(), expected); // in the order chosen
        for (qint64 id : m->openIds())
            QCOMPARE(fleet[id]->placed.size(), 1);
        // Phones left out: the text is also said over the windows that now cover the page.
        if (text.startsWith(S(u"勾了"))) {
            // Exactly one alert, and it repeats the reported text word for word with a single
            // button, so there is nothing to decide.
            QCOMPARE(alerts.size(), 1);
            QCOMPARE(alerts[0].message, text);
            QVERIFY(alerts[0].informative.isEmpty());
            QCOMPARE(alerts[0].buttons, QStringList{S(u"确定")});
        } else {
            QVERIFY(alerts.isEmpty());
        }
    }

    // 1440 × 875 at y 25 in 3 × 2 with frames of 310 × 498: one row holds the windows, so three
    // open and the text names the grid used; cells are 318 × 506, filled left to right, each frame
    // 4 inside its cell's bottom-left; an already open phone is moved into its cell like a new one.
    void gridCellsAndPlacement()
    {
        screen = QRect(0, 25, 1440, 875);
        QVERIFY(m->openReturning(ticketOf(Role::personal), phone(2), {}, false));
        QCOMPARE(grid(ticketOf(Role::personal), phones(5), 3, 2), S(u"勾了 5 台，按 3×1 打开 3 台"));
        // The registry lists windows in the order they were opened, so phone 2 comes first here,
        // while the cells follow the order of the chosen list.
        QCOMPARE(m->controllerIds(), (QList<qint64>{2, 1, 3}));
        const auto at = [&](qint64 id) { return fleet[id]->placed.last(); };
        QCOMPARE(at(1).first, 260);
        // The point is the frame's bottom-left with y growing downwards: top 25, plus the cell's
        // 506, less the gap of 4, makes 527. Phone 2 is in the second cell, at 318 + 4 = 322, and
        // phone 3 in the third, at 636 + 4 = 640.
        QCOMPARE(at(1).second, QPointF(4, 25 + 506 - 4));
        QCOMPARE(at(2).second, QPointF(322, 25 + 506 - 4));
        QCOMPARE(at(3).second, QPointF(640, 25 + 506 - 4));
        // Its one placement came from the grid; the opening before it placed nothing.
        QCOMPARE(fleet[2]->placed.size(), 1);
        // The screen holds one row: the text names that, not the two asked for.
        m->closeAll();
        QCOMPARE(grid(ticketOf(Role::personal), phones(3), 3, 2), S(u"已网格开画 3 台（3×1）"));

        // The top-left is the given bottom-left less the frame's height, then kept on the screen.
        // For the first case 600 - 498 = 102; for the last 300 - 498 is above the screen, so y
        // becomes the top, 25.
        const QSize frame(310, 498);
        // Left of the screen → its left edge; past the right → the frame's right on the edge;
        // below the bottom → lifted.
        QCOMPARE(CastGeometry::compactTopLeft(*screen, QPointF(-80, 600), frame), QPoint(0, 102));
        // The right edge is at 1440, so x = 1440 - 310 = 1130; the bottom is at 25 + 875 = 900, so
        // y = 900 - 498 = 402.
        QCOMPARE(CastGeometry::compactTopLeft(*screen, QPointF(1300, 2000), frame), QPoint(1130, 402));
        // Taller than the screen: the top edge wins.
        QCOMPARE(CastGeometry::compactTopLeft(QRect(0, 25, 800, 400), QPointF(10, 300), frame), QPoint(10, 25));
    }

    // Grids by the frame a window will have (client plus the window manager's margins): rows and
    // columns that cannot hold one are left out, and no two frames ever overlap or leave the screen.
    void gridFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("cell");
        // The client of 310 × 498 gains 1 + 1 in width and 22 + 1 in height. With room to spare a
        // cell is the frame plus 8 each way, which gives the 320 × 529 below.
        const QMargins wm(1, 22, 1, 1); // frame 312 × 521
        QTest::newRow("3×2 on 1080") << QRect(0, 0, 1920, 1080) << wm << 3 << 2 << 6 << S(u"已网格开画 6 台（3×2）")
                                     << QSize(320, 529);
        // Two frames take 1042 of the 1080 points and a third does not fit, so four rows become
        // two and ten of the twenty phones are left out.
        QTest::newRow("5×4 on 1080: two rows") << QRect(0, 0, 1920, 1080) << wm << 5 << 4 << 20
                                               << S(u"勾了 20 台，按 5×2 打开 10 台") << QSize(320, 529);
        QTest::newRow("5×4, 12 chosen") << QRect(0, 0, 1920, 1080) << wm << 5 << 4 << 12
                                        << S(u"勾了 12 台，按 5×2 打开 10 台") << QSize(320, 529);
        QTest::newRow("5×4 on 2160") << QRect(0, 0, 1920, 2160) << wm << 5 << 4 << 20 << S(u"已网格开画 20 台（5×4）")
                                     << QSize(320, 529);
        // 1250 / 4 = 312.5 and 1044 / 2 = 522, so there is no room for the full gap of 8. The
        // cells shrink to the share of the screen as long as they still hold a frame of 312 × 521.
        QTest::newRow("tight: cells just hold the frames") << QRect(0, 30, 1250, 1044) << wm << 4 << 2 << 8
                                                           << S(u"已网格开画 8 台（4×2）") << QSize(312, 522);
        // 1280 / 312 allows four columns and 720 / 521 one row, and four cells of 320 fill the
        // width exactly.
        QTest::newRow("1280 × 720: 4 × 1") << QRect(0, 0, 1280, 720) << wm << 5 << 4 << 9
                                           << S(u"勾了 9 台，按 4×1 打开 4 台") << QSize(320, 529);
        QTest::newRow("1280 × 720, two in 5 × 4: 4 × 1")
            << QRect(0, 0, 1280, 720) << wm << 5 << 4 << 2 << S(u"已网格开画 2 台（4×1）") << QSize(320, 529);
        // Not even one frame fits, yet the grid never drops below 1 × 1; its only cell is the
        // screen itself.
        QTest::newRow("smaller than one frame: one window") << QRect(0, 0, 300, 400) << wm << 3 << 2 << 2
                                                            << S(u"勾了 2 台，按 1×1 打开 1 台") << QSize(300, 400);
    }

    void gridFitsTheScreen()
    {
        QFETCH(QRect, area);
        QFETCH(QMargins, margins);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QSize, cell);
        screen = area;
        // Replaces the empty margins from init(), which sets them again before the next row.
        m->setFrameMargins([margins] { return margins; });
        QCOMPARE(grid(ticketOf(Role::personal), phones(count), cols, rows), text);
        const QSize frame = CastGeometry::frameSize(CastGeometry::contentSize(260, false), margins);
        const CastGeometry::GridCells cells = CastGeometry::gridCells(area, cols, rows, frame);
        // Cell sizes may be fractions; the cast cuts them, so the tight row's 312.5 is compared as
        // 312.
        QCOMPARE(QSize(int(cells.cellW), int(cells.cellH)), cell);
        QList<QRect> frames;
        for (qint64 id : m->controllerIds()) {
            const auto [w, bottomLeft] = fleet[id]->placed.last();
            QCOMPARE(w, 260);
            // The rectangles are rebuilt from the recorded points with the same function that
            // keeps a frame on the screen, so the checks below see the corrected positions and not
            // the raw cells.
            frames << QRect(CastGeometry::compactTopLeft(area, bottomLeft, frame), frame);
        }
        // A frame taller than the screen must stick out at the bottom because its top edge is
        // kept, so only the overlap check is left for that row.
        const bool oneTooBig = frame.height() > area.height();
        for (qsizetype i = 0; i < frames.size(); ++i) {
            if (!oneTooBig)
                QVERIFY2(area.contains(frames[i]), qPrintable(QStringLiteral("window %1 leaves the screen").arg(i)));
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY2(!frames[i].intersects(frames[j]), qPrintable(QStringLiteral("windows %1 and %2 overlap").arg(j).arg(i)));
        }
    }

    // Keeping a frame on the screen moves it as little as it takes; a window too big for the
    // screen takes the largest view width that fits, never below 260.
    void keepOnTheScreen()
    {
        const QRect area(0, 0, 1920, 1080);
        // The frame's bottom would be at 1183, so it rises just enough: 1080 - 983 = 97. x already
        // fits and stays.
        QCOMPARE(CastGeometry::keepInside(area, QRect(100, 200, 570, 983)), QPoint(100, 97));
        QCOMPARE(CastGeometry::keepInside(area, QRect(-20, -5, 300, 300)), QPoint(0, 0));
        QCOMPARE(CastGeometry::keepInside(area, QRect(1800, 900, 300, 300)), QPoint(1620, 780));
        // 983 is taller than the 600 available, so the top edge wins and y becomes 30; x = 10
        // leaves the right side at 580 of 800 and is not touched.
        QCOMPARE(CastGeometry::keepInside(QRect(0, 30, 800, 600), QRect(10, 100, 570, 983)), QPoint(10, 30));
        const QMargins wm(1, 22, 1, 1);
        // The largest view already fits: 924 + 36 + 23 = 983, under 1080.
        QCOMPARE(CastGeometry::fittingViewW(area, 520, false, wm), 520);
        // 768 high: H(w) + 36 + 23 ≤ 768 → H(w) ≤ 709 → w = 398 (H 708).
        QCOMPARE(CastGeometry::fittingViewW(QRect(0, 0, 1366, 768), 520, false, wm), 398);
        // 398 would fit here too, but the result is never more than the width asked for.
        QCOMPARE(CastGeometry::fittingViewW(QRect(0, 0, 1366, 768), 300, false, wm), 300);
        // Even the narrowest view needs 462 + 36 + 23 = 521 points of height and there are 400;
        // the lower limit holds all the same.
        QCOMPARE(CastGeometry::fittingViewW(QRect(0, 0, 640, 400), 520, false, wm), 260);
        // Turned to landscape, the same 520 is no longer held back by the 768 points of height.
        QCOMPARE(CastGeometry::fittingViewW(QRect(0, 0, 1366, 768), 520, true, wm), 520);
    }

    void staffGridQuestion_data()
    {
        QTest::addColumn<int>("role");
        // An index into the three picks, not a phone id: 2 makes the third phone the leased one.
        QTest::addColumn<int>("leasedAt"); // -1: all idle
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("text");
        QTest::newRow("staff, all idle") << int(Role::staff) << -1 << 0 << 0 << S(u"已网格开画 3 台（2×2）");
        QTest::newRow("staff, leased last, go on") << int(Role::staff) << 2 << 0 << 1 << S(u"已网格开画 3 台（2×2）");
        QTest::newRow("staff, leased first, declined") << int(Role::staff) << 0 << 1 << 1 << S(u"已取消");
        // Closing the question without a button arrives as -1 and counts as a refusal; only 0, the
        // first button, goes on.
        QTest::newRow("staff, dismissed") << int(Role::staff) << 1 << -1 << 1 << S(u"已取消");
        // The prepared answer would decline, so the three opened windows show that a personal
        // account was not asked.
        QTest::newRow("personal, leased") << int(Role::personal) << 0 << 1 << 0 << S(u"已网格开画 3 台（2×2）");
    }

    void staffGridQuestion()
    {
        QFETCH(int, role);
        QFETCH(int, leasedAt);
        QFETCH(int, asked);
        QFETCH(QString, text);
        QList<DeviceItem> picks{phone(1, true), phone(2, true), phone(3, true)};
        if (leasedAt >= 0)
            picks[leasedAt].leaseIdle = false;
        QFETCH(int, answer);
        // The local answer from the data row hides the member, and it is the member that the alert
        // runner of init() reads.
        this->answer = answer;
        QCOMPARE(grid(ticketOf(Role(role)), picks, 2, 2), text);
        QCOMPARE(alerts.size(), asked);
        if (!alerts.isEmpty()) {
            QCOMPARE(alerts[0].message, S(u"将暂停在租客户的缩略图和视频"));
            QCOMPARE(alerts[0].informative, S(u"直到你关闭对应云机。确认按网格开画？"));
            QCOMPARE(alerts[0].buttons, (QStringList{S(u"继续开画"), S(u"取消")}));
        }
        QCOMPARE(m->openIds().size(), text == S(u"已取消") ? 0 : 3);
        QVERIFY(g_opsLines.isEmpty()); // grid openings skip the gate and its log line
    }

    // The staff question is answered later, from the event loop: by then whoever asked may have
    // gone, or the session that asked may have ended; the answer then opens and reports nothing.
    // The grid keeps its own copy of the phones and the directory.
    void gridAnswerComesLater_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("text"); // "<none>": nothing reported
        QTest::addColumn<int>("opened");
        QTest::newRow("go on") << QString() << 0 << S(u"已网格开画 2 台（2×2）") << 2;
        QTest::newRow("declined") << QString() << 1 << S(u"已取消") << 0;
        // This row and the next answer 0, which means go on, so it is the missing asker or the
        // ended session that stops the grid and not a refusal.
        QTest::newRow("asker gone") << S(u"asker gone") << 0 << S(u"<none>") << 0;
        QTest::newRow("session ended") << S(u"session ended") << 0 << S(u"<none>") << 0;
    }

    void gridAnswerComesLater()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(int, opened);
        deferAnswers = true;
        auto asker = std::make_unique<QObject>();
        bool current = true;
        QString reported = S(u"<none>");
        {
            // Phone 2 is leased, which is what brings up the staff question. The same list serves
            // as directory, and the inner block destroys it before the answer is given.
            QList<DeviceItem> picks{phone(1, true), phone(2, false)};
            m->openGrid({ticketOf(Role::staff), picks, 2, 2, picks, asker.get(), [&current] { return current; },
                         [&reported](const QString &t) { reported = t; }});
        } // the asker's lists are gone
        QCOMPARE(pending.size(), 1);
        QCOMPARE(reported, S(u"<none>"));
        QVERIFY(m->openIds().isEmpty());
        if (meanwhile == S(u"asker gone"))
            asker.reset();
        else if (meanwhile == S(u"session ended"))
            current = false;
        // The stored callback is taken out of the list and run here, in place of a user pressing a
        // button after openGrid has long returned.
        pending.takeFirst()(answer);
        QCOMPARE(reported, text);
        QCOMPARE(m->openIds().size(), opened);
        // The directory was handed over with the request and is still complete after the caller's
        // list is gone.
        if (opened)
            QCOMPARE(m->deviceDirectory().size(), 2);
    }

    void thirtyWindows()
    {
        openN(29);
        // The thirtieth window is the last one allowed and opens without an alert; the refusal
        // starts with the thirty-first.
        QVERIFY(m->openReturning(ticketOf(Role::personal), phone(30), {}, false));
        QVERIFY(alerts.isEmpty());
        QVERIFY(!m->openReturning(ticketOf(Role::personal), phone(31), {}, false));
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts[0].message, S(u"同时最多 30 路投屏"));
        QCOMPARE(alerts[0].buttons, QStringList{S(u"确定")});
        QCOMPARE(m->openIds().size(), 30);
        // Reopening an open phone still fronts it.
        QCOMPARE(m->openReturning(ticketOf(Role::personal), phone(7), {}, false), fleet[7]);
        // The limit counts windows, so an open phone, which needs no new one, is still brought
        // forward with the registry full.
        QCOMPARE(fleet[7]->fronts, 1);
        QCOMPARE(alerts.size(), 1);
    }

    void gridStoppedByTheLimit()
    {
        // 28 windows leave two free places for a grid of four. The phones chosen fit the four
        // cells, so the text keeps its plain form and just gives the 2 that opened.
        openN(28, 100);
        QCOMPARE(grid(ticketOf(Role::personal), phones(4), 2, 2), S(u"已网格开画 2 台（2×2）"));
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(m->openIds().size(), 30);
        alerts.clear();
        // The limit's alert says why phones were left out: no second alert follows it.
        QCOMPARE(grid(ticketOf(Role::personal), phones(6, 200), 2, 2), S(u"勾了 6 台，按 2×2 打开 0 台"));
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts[0].message, S(u"同时最多 30 路投屏"));
        // Three phones fit in four cells, so none are left over by the grid itself; when the limit
        // then lets none open, a text of its own says so.
        QCOMPARE(grid(ticketOf(Role::personal), phones(3, 300), 2, 2), S(u"没有可打开的设备"));
        // More chosen than cells, stopped by the limit after three: still the grid of 3 × 2.
        m->closeAll();
        alerts.clear();
        // 27 windows leave three places, fewer than the six cells, and ten phones are more than
        // six. The text therefore names 3 × 2 as the grid and 3 as the number opened.
        openN(27, 400);
        QCOMPARE(grid(ticketOf(Role::personal), phones(10), 3, 2), S(u"勾了 10 台，按 3×2 打开 3 台"));
        QCOMPARE(alerts.size(), 1);
    }

    // A held phone is refused for a personal account (the directory is taken all the same); an
    // open one is fronted whatever its hold; staff never meet the hold.
    void maintenanceGate()
    {
        const QList<DeviceItem> dir = phones(4);
        QVERIFY(m->openReturning(ticketOf(Role::personal), phone(1), dir.mid(0, 2), false));
        // Set only after phone 1 has opened, so that phone is open and held at the same time,
        // while phone 3 is held and still closed.
        held = {1, 3};
        QCOMPARE(m->openReturning(ticketOf(Role::personal), phone(1), {}, false), fleet[1]);
        QVERIFY(alerts.isEmpty());
        // One show from the first opening and none from the second, which only brings the window
        // to the front.
        QCOMPARE(fleet[1]->shows, 1);
        QCOMPARE(fleet[1]->fronts, 1);
        QVERIFY(!m->openReturning(ticketOf(Role::personal), phone(3), dir, false));
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts[0].message, S(u"运维维护中，请稍候"));
        QCOMPARE(alerts[0].informative, S(u"维护结束后缩略图与开流会自动恢复。"));
        QCOMPARE(alerts[0].buttons, QStringList{S(u"知道了")});
        // The directory had two entries before; the refused opening of phone 3 has replaced it
        // with all four.
        QCOMPARE(m->deviceDirectory(), dir);
        QVERIFY(m->openReturning(ticketOf(Role::personal), phone(3), {}, true)); // the grid's way skips it
        QVERIFY(m->openReturning(ticketOf(Role::staff), phone(4), {}, false));
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(m->deviceDirectory(), dir); // an empty directory leaves it
    }

    void opsLogLine()
    {
        // This call alone earns the line. Each of the next ones differs in one condition: already
        // open, idle phone, personal account, or the last argument true.
        m->openReturning(ticketOf(Role::staff), phone(5, false), {}, false);
        m->openReturning(ticketOf(Role::staff), phone(5, false), {}, false); // already open
        m->openReturning(ticketOf(Role::staff), phone(6, true), {}, false);
        m->openReturning(ticketOf(Role::personal), phone(7, false), {}, false);
        m->openReturning(ticketOf(Role::staff), phone(8, false), {}, true);
        QCOMPARE(g_opsLines, QStringList{QStringLiteral("[ops] openCast leased #5 skip confirm")});
    }

    void tiling_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<QRect>>("frames");
        QTest::newRow("1: the whole area") << 1 << QList<QRect>{QRect(10, 30, 1500, 900)};
        // Five windows take three columns and two rows: 1500 / 3 = 500 and 900 / 2 = 450. The
        // second row starts at 30 + 450 = 480 and its free sixth cell stays empty instead of
        // widening the others.
        QTest::newRow("5: 3 × 2") << 5
                                  << QList<QRect>{QRect(10, 30, 500, 450), QRect(510, 30, 500, 450),
                                                  QRect(1010, 30, 500, 450), QRect(10, 480, 500, 450),
                                                  QRect(510, 480, 500, 450)};
    }

    void tiling()
    {
        QFETCH(int, n);
        QFETCH(QList<QRect>, frames);
        screen = QRect(10, 30, 1500, 900);
        m->tile(); // nothing to arrange
        openN(n);
        m->tile();
        // Cells are handed out in the order the windows were opened, row by row from the top left.
        for (int i = 0; i < n; ++i)
            QCOMPARE(fleet[m->controllerIds()[i]]->frame, frames[i]);
        screen.reset();
        // The frame is cleared first, so a call to setFrame without a screen would show up as a
        // frame that is no longer empty.
        fleet[1]->frame = {};
        m->tile();
        QCOMPARE(fleet[1]->frame, QRect());
    }

    void synchronisation()
    {
        QSignalSpy info(m, &CastWindowManager::groupInfoChanged);
        openN(1);
        // One window has nothing to synchronise with: the call answers with a hint and leaves the
        // state off.
        QCOMPARE(m->toggleSync(), S(u"再开一台云机再开同步"));
        QVERIFY(!m->syncOn());
        QCOMPARE(m->groupInfo(), QString());
        openN(2, 2);
        QCOMPARE(m->toggleSync(), S(u"同步中 · 点主控画面，其它开窗会跟"));
        QVERIFY(m->syncOn());
        QCOMPARE(m->groupInfo(), S(u"窗口同步 · 3"));
        // Switching on reaches the windows already open, each exactly once.
        for (qint64 id : {1, 2, 3})
            QCOMPARE(fleet[id]->syncLooks, QList<bool>{true});
        openN(1, 4); // opened while on: the synchronised look at once
        QCOMPARE(fleet[4]->syncLooks, QList<bool>{true});
        QCOMPARE(m->groupInfo(), S(u"窗口同步 · 4"));
        // The closed window counts until its clean-up runs from the event loop, so the number is
        // waited for.
        fleet[2]->closeWindow();
        QTRY_COMPARE(m->groupInfo(), S(u"窗口同步 · 3"));
        m->closeAll();
        QVERIFY(m->syncOn());
        // With no windows left the state stays on and the text just loses its number.
        QCOMPARE(m->groupInfo(), S(u"窗口同步"));
        QCOMPARE(m->toggleSync(), S(u"已关闭同步"));
        QCOMPARE(m->groupInfo(), QString());
        // A lower bound only: the test does not fix how many signals each step sends.
        QVERIFY(info.count() >= 5);
    }

    void switchAdjacent_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<int>("delta");
        QTest::addColumn<qint64>("opened"); // 0: nothing happens
        // The directory is a ring: one step back from the first phone leads to the last, and one
        // on from the last to the first.
        QTest::newRow("first, back → last") << qint64(1) << -1 << qint64(4);
        QTest::newRow("last, on → first") << qint64(4) << 1 << qint64(1);
        QTest::newRow("middle, on") << qint64(2) << 1 << qint64(3);
        QTest::newRow("unknown") << qint64(99) << 1 << qint64(0);
    }

    void switchAdjacent()
    {
        QFETCH(qint64, from);
        QFETCH(int, delta);
        QFETCH(qint64, opened);
        const QList<DeviceItem> dir = phones(4);
        // Directory ids start at 1, so phone from sits at index from - 1. Phone 99 is open but not
        // in the directory, so it has no neighbour to switch to.
        m->openReturning(ticketOf(Role::personal), from == 99 ? phone(99) : dir[from - 1], dir, false);
        QSignalSpy closed(QvBus::instance(), &QvBus::castClosed);
        m->switchAdjacent(from, delta, ticketOf(Role::personal));
        if (!opened) {
            QCOMPARE(m->controllerIds(), QList<qint64>{from});
            QVERIFY(!fleet[from]->closed);
            return;
        }
        QCOMPARE(m->controllerIds(), QList<qint64>{opened});
        // The old window is out of the registry as soon as switchAdjacent returns, while its
        // castClosed notice comes later from the event loop. The same check after the notice shows
        // that the late clean-up does not take the new window with it.
        QCOMPARE(m->openIds(), QSet<qint64>{opened});
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toLongLong(), from);
        QCOMPARE(m->openIds(), QSet<qint64>{opened});
    }

    // The closing window leaves the registry before the next one opens, so a full registry still
    // switches; a directory of one does nothing.
    void switchAtTheLimit()
    {
        const QList<DeviceItem> dir = phones(31);
        for (const DeviceItem &d : dir.mid(0, 30))
            m->openReturning(ticketOf(Role::personal), d, dir, false);
        // Thirty windows are open and phone 31 is the only one in the directory without a window,
        // so this needs the place that phone 30 gives up.
        m->switchAdjacent(30, 1, ticketOf(Role::personal));
        QVERIFY(alerts.isEmpty());
        QCOMPARE(m->openIds().size(), 30);
        QVERIFY(m->openIds().contains(31));
        QVERIFY(!m->openIds().contains(30));
        m->closeAll();
        // In a directory of one, a step in either direction leads back to the same phone, so its
        // window must stay.
        m->openReturning(ticketOf(Role::personal), phone(5), {phone(5)}, false);
        m->switchAdjacent(5, 1, ticketOf(Role::personal));
        QCOMPARE(m->controllerIds(), QList<qint64>{5});
    }

    void closeAllThenOneNoticeEach()
    {
        openN(3);
        // Created after the three openings, so it counts only what closing causes.
        QSignalSpy ids(m, &CastWindowManager::openIdsChanged);
        QSignalSpy closed(QvBus::instance(), &QvBus::castClosed);
        m->closeAll();
        QVERIFY(m->openIds().isEmpty());
        QVERIFY(m->controllerIds().isEmpty());
        // The registry empties in one go and announces it once, not once per window. The
        // castClosed notices wait for the event loop, so none has come yet.
        QCOMPARE(ids.count(), 1);
        QCOMPARE(closed.count(), 0);
        for (qint64 id : {1, 2, 3})
            QVERIFY(fleet[id]->closed);
        QTRY_COMPARE(closed.count(), 3);
        QCOMPARE(fleet.disposed, 3);
        // The clean-ups find their ids already gone from the registry, so they announce no further
        // change.
        QCOMPARE(ids.count(), 1);
    }

    // A phone reopened right after closeAll keeps its new window when the old one's clean-up runs.
    void reopenBeforeTheOldCleanup()
    {
        openN(2);
        // Read before the reopening, which points fleet[1] to the new window. The pointer is only
        // compared and never followed, since the old window is freed later in this test.
        FakeWindow *old = fleet[1];
        QSignalSpy closed(QvBus::instance(), &QvBus::castClosed);
        m->closeAll();
        CastWindowPort *fresh = m->openReturning(ticketOf(Role::personal), phone(1), {}, false);
        // The old window is not yet freed at this point, so its address cannot have been reused
        // and different pointers do mean different windows.
        QVERIFY(fresh && fresh != old);
        // Both old windows must have been cleaned up before the checks below mean anything; one of
        // the two notices carries the id that is open again.
        QTRY_COMPARE(closed.count(), 2);
        QCOMPARE(m->openIds(), QSet<qint64>{1});
        QCOMPARE(m->controller(1), fresh);
        QVERIFY(!fleet[1]->closed);
    }

    // A window closed by its own button stays registered until its clean-up.
    void closedWindowLeavesOnItsCleanup()
    {
        openN(2);
        QSignalSpy closed(QvBus::instance(), &QvBus::castClosed);
        // Goes the way of a user closing the window: the window itself reports its id through
        // onClose, with no call to the registry first.
        fleet[1]->closeWindow();
        QCOMPARE(m->openIds().size(), 2);
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(m->openIds(), QSet<qint64>{2});
        QCOMPARE(m->controllerIds(), QList<qint64>{2});
    }

    void viewHeight_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // The expected heights agree with w × 16 / 9, rounded to the nearest whole number and then
        // raised to an even one: 374 gives 664.9, then 665, then 666.
        QTest::newRow("340") << 340 << 604;
        QTest::newRow("260") << 260 << 462;
        QTest::newRow("520") << 520 << 924;
        QTest::newRow("263 (odd → up)") << 263 << 468;
        QTest::newRow("374") << 374 << 666;
    }

    void viewHeight()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QCOMPARE(CastGeometry::viewHeight(w), h);
    }

    // Four rows and a separator: 16 + 4 × 40 + 9.
    void menuHeight() { QCOMPARE(DarkMenuView::heightFor(menu()), 185); }

    void menuHover_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("row");
        QTest::newRow("first row") << QPointF(4, 8) << 0;
        // A row owns its upper edge and not its lower one: 47.9 is still in the first row, while
        // 48 belongs to the second.
        QTest::newRow("first row, last line") << QPointF(100, 47.9) << 0;
        QTest::newRow("second row") << QPointF(100, 48) << 1;
        QTest::newRow("x below 4") << QPointF(3.9, 20) << -1;
        QTest::newRow("top padding") << QPointF(100, 7) << -1;
        // The separator takes up 88 to 97 and is no row, so it gives -1 just like the padding.
        QTest::newRow("separator") << QPointF(100, 92) << -1;
        QTest::newRow("row after the separator") << QPointF(100, 97) << 3;
        QTest::newRow("bottom padding") << QPointF(100, 180) << -1;
    }

    void menuHover()
    {
        QFETCH(QPointF, at);
        QFETCH(int, row);
        QCOMPARE(DarkMenuView::rowAt(menu(), at), row);
    }

    void menuPlacement_data()
    {
        QTest::addColumn<QRect>("button");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("hasScreen");
        QTest::addColumn<QPoint>("topLeft");
        // Available geometry: (0, 30) 1920 × 1000.
        QTest::newRow("beside, right") << QRect(500, 200, 48, 38) << 185 << true << QPoint(552, 200);
        // To the right the menu would start at 1722 + 48 + 4 = 1774 and pass 1920. It flips to the
        // other side with the same gap: 1722 - 4 - 200 = 1518, the menu being 200 wide.
        QTest::newRow("right edge 150 px away → left") << QRect(1722, 200, 48, 38) << 185 << true << QPoint(1518, 200);
        // The available area ends at 30 + 1000 = 1030, so y = 1030 - 185 = 845.
        QTest::newRow("below the bottom → lifted") << QRect(500, 950, 48, 38) << 185 << true << QPoint(552, 845);
        // Lifting it to fit the bottom would give 1030 - 1200 = -170, so the top edge of the area,
        // 30, takes over.
        QTest::newRow("taller than the screen → top kept") << QRect(500, 600, 48, 38) << 1200 << true << QPoint(552, 30);
        // Without a screen there is nothing to keep the menu inside: it goes beside the button at
        // 1900 + 48 + 4 = 1952.
        QTest::newRow("no screen") << QRect(1900, 1020, 48, 38) << 185 << false << QPoint(1952, 1020);
    }

    void menuPlacement()
    {
        QFETCH(QRect, button);
        QFETCH(int, height);
        QFETCH(bool, hasScreen);
        QFETCH(QPoint, topLeft);
        const std::optional<QRect> available = hasScreen ? std::optional<QRect>(QRect(0, 30, 1920, 1000)) : std::nullopt;
        QCOMPARE(CastDarkMenu::place(button, available, height), topLeft);
    }

    // Every rail height of a window within its limits (portrait H(260)...H(520), landscape
    // 260...520) keeps every control inside the rail, in order, none over another; the full
    // spacing from 426 up, titles from 326 up.
    void railFitsEveryAllowedSize()
    {
        // A set, because many landscape heights and portrait heights coincide and each layout
        // needs checking once. Its order is not fixed, so the failure text names the height.
        QSet<int> heights;
        for (int w = CastGeometry::kViewMinW; w <= CastGeometry::kViewMaxW; ++w)
            heights << w << CastGeometry::viewHeight(w);
        for (int railH : heights) {
            const CastGeometry::RailLayout l = CastGeometry::railLayout(railH);
            const QString at = QStringLiteral("rail %1").arg(railH);
            QCOMPARE(l.titled, railH >= 326);
            QCOMPARE(l.buttonH, l.titled ? 38 : 26);
            QVERIFY2(l.latY >= 0 && l.latY + 20 <= l.qualityY, qPrintable(at));
            // From here bottom is the lower edge of the last control seen. Each next control has
            // to start at or below it, which proves order and absence of overlap in one pass from
            // top to bottom.
            int bottom = l.qualityY + 22;
            for (int i = 0; i < 7; ++i) {
                // The separator stands between the fifth and the sixth button and is one point
                // high, so it takes its turn before index 5.
                if (i == 5) {
                    QVERIFY2(l.separatorY >= bottom && l.separatorY + 1 <= l.buttonY[5], qPrintable(at));
                    bottom = l.separatorY + 1;
                }
                QVERIFY2(l.buttonY[size_t(i)] >= bottom, qPrintable(at + QStringLiteral(" button %1").arg(i)));
                bottom = l.buttonY[size_t(i)] + l.buttonH;
            }
            QVERIFY2(bottom <= railH, qPrintable(at));
        }
        // The full layout: upper buttons from 57 every 54, the lower pair 8 above the bottom.
        const CastGeometry::RailLayout tall = CastGeometry::railLayout(604);
        QCOMPARE(tall.latY, 5);
        QCOMPARE(tall.qualityY, 29);
        QCOMPARE(tall.buttonY[0], 57);
        // The step of 54 is the button's 38 plus 16 for the space around its title, which puts the
        // fifth button at 273 and the separator below at 273 + 38 + 8 = 319.
        QCOMPARE(tall.buttonY[4], 57 + 4 * 54);
        QCOMPARE(tall.separatorY, 57 + 4 * 54 + 38 + 8);
        QCOMPARE(tall.buttonY[6] + 38, 604 - 8);
        // 319 + 1 + 6 = 326, and 326 + 54 + 38 + 8 = 426: at this height the lower pair, held to
        // the bottom, comes right up to the space under the separator, so it is the smallest rail
        // with full spacing.
        QCOMPARE(CastGeometry::railLayout(426).buttonY[5], tall.separatorY + 1 + 6);
    }
};

QTEST_GUILESS_MAIN(TstCastWindows)
#include "tst_castwindows.moc"
