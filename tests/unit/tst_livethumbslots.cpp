/*
 * Checks how LiveThumbSlots shares twenty slots among owners told apart by address. With the gate
 * full, waitInto queues a coroutine; releasing a holder passes the slot to the oldest waiter,
 * while releasing a waiter withdraws it with the answer false. Answers arrive through the event
 * loop, so the tests poll for them. A wait must be answered before its test ends, since the
 * coroutine writes into a local optional.
 */
#include "thumbs/LiveThumbSlots.h"

#include <QCoroTask>
#include <QTest>

namespace {
// A wait whose answer lands in `out` (absent until answered).
QCoro::Task<> waitInto(LiveThumbSlots *gate, const void *owner, std::optional<bool> *out)
{
    *out = co_await gate->wait(owner);
}

// Supplies up to 40 distinct addresses to serve as owners; the ints behind them are never read. An
// index must stay below 40.
struct Owners
{
    int tags[40] = {};
    const void *at(int i) const { return &tags[i]; }
};
} // namespace

class TestLiveThumbSlots : public QObject
{
    Q_OBJECT
private slots:
    void limitAndHandOver();
    void holderCountsOnce();
    void queuedReleaseWithdraws();
    void strangerReleaseDoesNothing();
    void servedInArrivalOrder();
};

void TestLiveThumbSlots::limitAndHandOver()
{
    LiveThumbSlots gate;
    Owners o;
    for (int i = 0; i < 20; ++i)
        QVERIFY(gate.tryAcquire(o.at(i)));
    QVERIFY(!gate.tryAcquire(o.at(20)));
    std::optional<bool> answer;
    // The coroutine runs at once up to its first suspension, so the waiter is already queued on
    // the next line. The refused tryAcquire before it left nothing in the queue.
    auto task = waitInto(&gate, o.at(21), &answer);
    QCOMPARE(gate.waiterCount(), 1);
    gate.release(o.at(3));
    // Never answered inside release(): only from the event loop.
    QVERIFY(!answer);
    // The slot changes hands inside release(), 20 - 1 + 1 = 20, before the waiter has heard of it.
    QCOMPARE(gate.holderCount(), 20);
    QVERIFY(gate.holds(o.at(21)));
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 2000);
    QCOMPARE(*answer, true);
}

void TestLiveThumbSlots::holderCountsOnce()
{
    LiveThumbSlots gate;
    Owners o;
    QVERIFY(gate.tryAcquire(o.at(0)));
    QVERIFY(gate.tryAcquire(o.at(0)));
    QCOMPARE(gate.holderCount(), 1);
    std::optional<bool> answer;
    auto task = waitInto(&gate, o.at(0), &answer);
    QCOMPARE(answer, std::optional<bool>(true)); // already held: at once
    QCOMPARE(gate.holderCount(), 1);
}

void TestLiveThumbSlots::queuedReleaseWithdraws()
{
    LiveThumbSlots gate;
    Owners o;
    for (int i = 0; i < 20; ++i)
        gate.tryAcquire(o.at(i));
    std::optional<bool> a, b;
    auto ta = waitInto(&gate, o.at(20), &a);
    auto tb = waitInto(&gate, o.at(21), &b);
    // This owner is waiting, not holding, so no slot becomes free and the second waiter stays
    // queued.
    gate.release(o.at(20));
    QTRY_VERIFY_WITH_TIMEOUT(a.has_value(), 2000);
    QCOMPARE(*a, false);
    QCOMPARE(gate.holderCount(), 20);
    QVERIFY(!gate.holds(o.at(20)));
    QVERIFY(!b.has_value());
    QCOMPARE(gate.waiterCount(), 1);
    // The last wait is withdrawn too, before the gate and the answers' home go.
    gate.release(o.at(21));
    QTRY_VERIFY_WITH_TIMEOUT(b.has_value(), 2000);
    QCOMPARE(*b, false);
}

void TestLiveThumbSlots::strangerReleaseDoesNothing()
{
    LiveThumbSlots gate;
    Owners o;
    for (int i = 0; i < 20; ++i)
        gate.tryAcquire(o.at(i));
    std::optional<bool> a;
    auto ta = waitInto(&gate, o.at(20), &a);
    gate.release(o.at(30));
    // Turns the event loop for a while, so that an answer wrongly posted by the release would have
    // arrived.
    QTest::qWait(20);
    QCOMPARE(gate.holderCount(), 20);
    QCOMPARE(gate.waiterCount(), 1);
    QVERIFY(!a.has_value());
    // Withdrawn before the gate and the answer's home go.
    gate.release(o.at(20));
    QTRY_VERIFY_WITH_TIMEOUT(a.has_value(), 2000);
    QCOMPARE(*a, false);
}

void TestLiveThumbSlots::servedInArrivalOrder()
{
    LiveThumbSlots gate;
    Owners o;
    for (int i = 0; i < 20; ++i)
        gate.tryAcquire(o.at(i));
    QList<int> order;
    std::optional<bool> a, b, c;
    auto ta = waitInto(&gate, o.at(20), &a);
    auto tb = waitInto(&gate, o.at(21), &b);
    auto tc = waitInto(&gate, o.at(22), &c);
    for (int i = 0; i < 3; ++i) {
        gate.release(o.at(i));
        QTRY_VERIFY_WITH_TIMEOUT((i == 0 ? a : i == 1 ? b : c).has_value(), 2000);
        // Records the first answered owner not yet listed: 20, then 21, and 22 when both are
        // present.
        order.append(a && !order.contains(20) ? 20 : b && !order.contains(21) ? 21 : 22);
    }
    QCOMPARE(order, (QList<int>{20, 21, 22}));
    QVERIFY(*a && *b && *c);
    QCOMPARE(gate.holderCount(), 20);
}

QTEST_GUILESS_MAIN(TestLiveThumbSlots)
#include "tst_livethumbslots.moc"
