/*
 * Checks how waits in coroutines end: by time, by cancelling, or by the death of the object they
 * hang on. The coroutines above the test class do the awaiting; the slots start them, then cancel
 * a token, advance a clock or delete something and look at the result. Results mostly come back
 * through pointers and references to a slot's locals, so those must outlive the coroutine.
 * Whatever needs the event loop is polled with QTRY macros or QCoro::waitFor; what must happen at
 * once is checked with no loop run between.
 */
#include "async/Async.h"
#include "api/ApiError.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {
// The token is taken by value, so the coroutine frame keeps its own copy while suspended; the
// clock is only pointed to and must outlive the task.
QCoro::Task<bool> sleepThenReport(Clock *clock, qint64 ms, CancelToken token)
{
    co_return co_await clock->sleep(ms, token);
}

// A member coroutine that keeps a guard across its await.
class Holder : public QObject
{
public:
    int touched = 0;
    QCoro::Task<bool> work(Clock *clock)
    {
        // The guard must exist before the await. Afterwards this may dangle, and only the local
        // self, which lives in the coroutine frame, may be read until it has been checked.
        QPointer<Holder> self(this);
        co_await clock->sleep(1000);
        if (!self)
            co_return false;
        ++touched;
        co_return true;
    }
};

// A reply that ends only when told to: finish() as a transfer does, abort() as Qt's replies do.
class StuckReply : public QNetworkReply
{
public:
    StuckReply() { open(QIODevice::ReadOnly); }
    void finish()
    {
        setFinished(true);
        emit finished();
    }
    void abort() override
    {
        // The error is set before finish() emits, so a waiter woken by finished() already reads
        // OperationCanceledError.
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        finish();
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

QCoro::Task<> awaitReply(QNetworkReply *reply, CancelToken token, bool *done)
{
    co_await Async::finished(reply, token);
    *done = true;
}

QCoro::Task<> failing()
{
    // Suspending first makes the throw come from the event loop, after spawn() has returned, which
    // leaves a test time to delete the context.
    co_await Async::sleep(1);
    throw ApiError::message(QStringLiteral("请求失败"));
}
} // namespace

class TestAsync : public QObject
{
    Q_OBJECT
private slots:
    void cancelledSleepEndsEarlyWithoutError()
    {
        CancelToken token;
        QTimer::singleShot(20, [token] { token.cancel(); });
        QElapsedTimer t;
        t.start();
        const bool slept = QCoro::waitFor(sleepThenReport(Clock::system(), 10000, token));
        QVERIFY(!slept);
        QVERIFY(t.elapsed() < 2000);
    }

    void sleepAfterCancelReturnsAtOnce()
    {
        CancelToken token;
        token.cancel();
        QVERIFY(!QCoro::waitFor(sleepThenReport(Clock::system(), 10000, token)));
    }

    void systemSleepCompletes()
    {
        QVERIFY(QCoro::waitFor(sleepThenReport(Clock::system(), 5, {})));
    }

    void manualClockWakesSleepersInDueOrder()
    {
        ManualClock clock;
        QList<int> order;
        // The captures live in the closure, not in the coroutine frame, so a and b are named
        // locals that stay alive while their tasks are suspended.
        auto a = [&]() -> QCoro::Task<> {
            co_await clock.sleep(300);
            order << 300;
        };
        auto b = [&]() -> QCoro::Task<> {
            co_await clock.sleep(100);
            order << 100;
        };
        auto ta = a();
        auto tb = b();
        QCOMPARE(clock.sleepers(), 2);
        clock.advance(99);
        QCoreApplication::processEvents();
        QVERIFY(order.isEmpty());
        // 99 + 250 = 349 passes both due times in one step, so the later sleeper, though started
        // first, must still wake second.
        clock.advance(250);
        QTRY_COMPARE(order, (QList<int>{100, 300}));
        QCOMPARE(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addMSecs(349));
    }

    void deletedObjectIsNotTouchedAfterAwait()
    {
        ManualClock clock;
        auto *holder = new Holder;
        bool result = true;
        bool done = false;
        holder->work(&clock).then([&](bool r) {
            result = r;
            done = true;
        });
        delete holder;
        clock.advance(1000);
        QTRY_VERIFY(done);
        QVERIFY(!result);
    }

    // However the reply ends, the wait on it ends; a reply deleted unfinished (its client went
    // away) ends it at once, with no event loop needed to deliver the news.
    void replyWaitEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("finished") << QStringLiteral("finished");
        QTest::newRow("cancelled") << QStringLiteral("cancelled");
        QTest::newRow("deleted") << QStringLiteral("deleted");
    }
    void replyWaitEnds()
    {
        QFETCH(QString, how);
        QPointer<StuckReply> reply = new StuckReply;
        CancelToken token;
        bool done = false;
        auto task = awaitReply(reply, token, &done);
        QCoreApplication::processEvents();
        QVERIFY(!done);
        if (how == QLatin1String("deleted")) {
            delete reply.data();
            // No event loop runs between the delete and this check, so the destruction itself must
            // resume the waiter.
            QVERIFY(done);
            return;
        }
        if (how == QLatin1String("finished"))
            reply->finish();
        else
            token.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // Only abort() sets that error here, so the cancelled row also shows that cancelling the
        // token aborts the reply.
        QCOMPARE(reply->error(), how == QLatin1String("cancelled") ? QNetworkReply::OperationCanceledError
                                                                  : QNetworkReply::NoError);
        delete reply.data();
    }

    void rootTaskReportsErrorText()
    {
        QObject ctx;
        QString seen;
        Async::spawn(&ctx, failing(), [&](const QString &text) { seen = text; });
        QTRY_COMPARE(seen, QStringLiteral("请求失败"));
    }

    void rootTaskStaysSilentAfterContextDies()
    {
        auto *ctx = new QObject;
        bool called = false;
        Async::spawn(ctx, failing(), [&](const QString &) { called = true; });
        delete ctx;
        // 30 ms is well past the 1 ms sleep in failing(), so the exception has been thrown by the
        // time the flag is checked.
        QTest::qWait(30);
        QVERIFY(!called);
    }

    void generationMarksSupersededWork()
    {
        Generation gen;
        const auto first = gen.next();
        const auto second = gen.next();
        QVERIFY(!gen.isCurrent(first));
        QVERIFY(gen.isCurrent(second));
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
