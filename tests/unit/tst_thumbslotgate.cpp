#include "api/ApiError.h"
#include "api/ThumbSlotGate.h"

#include <QCoroTask>
#include <QTest>

#include <memory>
#include <vector>

namespace {
// One still fetch: waits for a slot, notes the moment it got in (or was turned away because the
// gate went), then holds the slot until told.
QCoro::Task<> visitor(ThumbSlotGate *gate, int id, std::vector<int> *entered, std::vector<int> *refused = nullptr)
{
    try {
        co_await gate->acquire();
    } catch (const TransportError &e) {
        if (refused && e.isCancelled())
            refused->push_back(id);
        co_return;
    }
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
    void gateGoingEndsEveryWait_data();
    void gateGoingEndsEveryWait();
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

void TestThumbSlotGate::gateGoingEndsEveryWait_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("all queued") << false;
    QTest::newRow("one handed a slot, not yet in") << true;
}

// The client, and its gate with it, goes while fetches wait: every wait ends at once as
// cancelled, none of them gets in, and the hand-over still on its way comes to nothing.
void TestThumbSlotGate::gateGoingEndsEveryWait()
{
    QFETCH(bool, handedOver);
    auto gate = std::make_unique<ThumbSlotGate>(1);
    std::vector<int> entered;
    std::vector<int> refused;
    for (int id = 1; id <= 3; ++id)
        visitor(gate.get(), id, &entered, &refused);
    settle();
    QCOMPARE(entered, (std::vector<int>{1}));
    if (handedOver)
        gate->release();
    gate.reset();
    QCOMPARE(refused, (std::vector<int>{2, 3}));
    settle();
    QCOMPARE(entered, (std::vector<int>{1}));
}

QTEST_GUILESS_MAIN(TestThumbSlotGate)
#include "tst_thumbslotgate.moc"
