#include "api/ThumbSlotGate.h"

#include <QCoroTask>
#include <QTest>

#include <vector>

namespace {
// One still fetch: waits for a slot, notes the moment it got in, then holds the slot until told.
QCoro::Task<> visitor(ThumbSlotGate *gate, int id, std::vector<int> *entered)
{
    co_await gate->acquire();
    entered->push_back(id);
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class TestThumbSlotGate : public QObject
{
    Q_OBJECT
private slots:
    void threeInThenOldestWaiterFirst();
    void releaseWithNothingHeldStaysAtZero();
    void lateArrivalDoesNotOvertakeWaiter();
};

void TestThumbSlotGate::threeInThenOldestWaiterFirst()
{
    ThumbSlotGate gate;
    std::vector<int> entered;
    for (int id = 1; id <= 5; ++id)
        visitor(&gate, id, &entered);
    settle();
    QCOMPARE(entered, (std::vector<int>{1, 2, 3}));
    QCOMPARE(gate.inUse(), 3);
    QCOMPARE(gate.waiting(), 2);

    gate.release();
    settle();
    QCOMPARE(entered, (std::vector<int>{1, 2, 3, 4}));
    QCOMPARE(gate.inUse(), 3); // handed over, never freed
    gate.release();
    settle();
    QCOMPARE(entered, (std::vector<int>{1, 2, 3, 4, 5}));

    for (int i = 0; i < 3; ++i)
        gate.release();
    QCOMPARE(gate.inUse(), 0);
    QCOMPARE(gate.waiting(), 0);
}

void TestThumbSlotGate::releaseWithNothingHeldStaysAtZero()
{
    ThumbSlotGate gate;
    gate.release();
    QCOMPARE(gate.inUse(), 0);
    std::vector<int> entered;
    for (int id = 1; id <= 3; ++id)
        visitor(&gate, id, &entered);
    settle();
    QCOMPARE(int(entered.size()), 3); // the stray release did not open a fourth slot either
    visitor(&gate, 4, &entered);
    settle();
    QCOMPARE(int(entered.size()), 3);
}

void TestThumbSlotGate::lateArrivalDoesNotOvertakeWaiter()
{
    ThumbSlotGate gate(1);
    std::vector<int> entered;
    visitor(&gate, 1, &entered);
    visitor(&gate, 2, &entered);
    // Release and a new arrival in the same turn of the event loop: the waiter keeps its turn.
    gate.release();
    visitor(&gate, 3, &entered);
    settle();
    QCOMPARE(entered, (std::vector<int>{1, 2}));
    gate.release();
    settle();
    QCOMPARE(entered, (std::vector<int>{1, 2, 3}));
}

QTEST_GUILESS_MAIN(TestThumbSlotGate)
#include "tst_thumbslotgate.moc"
