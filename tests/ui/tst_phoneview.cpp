// The phone view: where a mouse point lands on the phone, which touches a press, a drag and a
// release make (with the 16 ms move limit), lifting a held touch when focus goes, and the back
// key on a right click.
#include "bus/QvBus.h"
#include "cast/DizIdoroMetalRenderer.h"
#include "cast/DizIdoroPhoneView.h"
#include "cast/PhoneGeometry.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
struct Touch
{
    QString action;
    int x = 0;
    int y = 0;
    int finger = -1;
    bool operator==(const Touch &) const = default;
};

class Recorder : public QObject, public DizIdoroPhoneViewDelegate
{
public:
    void cloudPhone(QObject *, const QString &touch, int x, int y, int finger) override
    {
        touches.append(Touch{touch, x, y, finger});
    }
    QList<Touch> touches;
};

// One mouse event (or the pointer's entering) as the view receives it.
struct Step
{
    QEvent::Type type;
    QPointF at;
    Qt::MouseButton button;
    Qt::MouseButtons held;
};

// Found by QCOMPARE through argument-dependent lookup.
char *toString(const Touch &t)
{
    return qstrdup(qPrintable(QStringLiteral("%1(%2,%3)#%4").arg(t.action).arg(t.x).arg(t.y).arg(t.finger)));
}

// A grey picture of the given size, as the decoder would hand it over.
VideoFrame greyFrame(int w, int h)
{
    AVFrame *f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 0);
    for (int p = 0; p < 3; ++p)
        memset(f->data[p], 128, size_t(f->linesize[p]) * (p ? (h + 1) / 2 : h));
    VideoFrame frame = VideoFrame::ref(f);
    av_frame_free(&f);
    return frame;
}

// Lets the render thread finish what was handed to it, then delivers what it posted back.
bool settle(DizIdoroPhoneView &view)
{
    std::atomic<bool> reached{false};
    auto *marker = new QObject;
    marker->moveToThread(view.renderer()->thread());
    QMetaObject::invokeMethod(marker, [&reached, marker] {
        reached = true;
        marker->deleteLater();
    });
    if (!QTest::qWaitFor([&] { return reached.load(); }, 5000))
        return false;
    QCoreApplication::processEvents();
    return true;
}

void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

class TstPhoneView : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data()
    {
        QTest::addColumn<QSizeF>("bounds");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPoint>("pixel");

        const QSize phone(750, 1334);
        // A view a hair wider than the picture: tiny margins left and right.
        QTest::newRow("centre") << QSizeF(390, 693.33) << phone << false << QPointF(195, 346.665) << QPoint(375, 667);
        // Square view: the picture is 224.9 points wide and centred; margins clamp to the edge.
        QTest::newRow("margin top-left") << QSizeF(400, 400) << phone << false << QPointF(0, 0) << QPoint(0, 0);
        QTest::newRow("margin bottom-right") << QSizeF(400, 400) << phone << false << QPointF(400, 400) << QPoint(749, 1333);
        QTest::newRow("left edge of picture") << QSizeF(400, 400) << phone << false << QPointF(87.55, 200) << QPoint(0, 667);
        // Landscape: phone x grows upwards from the picture's bottom edge, phone y to the right.
        const double k = std::min(400.0 / 750, 700.0 / 1334);
        const double left = (700 - 1334 * k) / 2, top = (400 - 750 * k) / 2;
        QTest::newRow("landscape bottom-left") << QSizeF(700, 400) << phone << true << QPointF(left, top + 750 * k) << QPoint(0, 0);
        QTest::newRow("landscape top-left") << QSizeF(700, 400) << phone << true << QPointF(left, top) << QPoint(749, 0);
        QTest::newRow("landscape bottom-right") << QSizeF(700, 400) << phone << true << QPointF(left + 1334 * k, top + 750 * k) << QPoint(0, 1333);
        QTest::newRow("after a size report") << QSizeF(360, 640) << QSize(720, 1280) << false << QPointF(360, 640) << QPoint(719, 1279);
        // Halves round away from zero.
        QTest::newRow("half pixel") << QSizeF(750, 1334) << phone << false << QPointF(10.5, 20.5) << QPoint(11, 21);
        // Degenerate sizes never divide by zero.
        QTest::newRow("empty view") << QSizeF(0, 0) << phone << false << QPointF(5, 5) << QPoint(749, 1333);
        QTest::newRow("no picture size") << QSizeF(100, 100) << QSize(0, 0) << false << QPointF(50, 50) << QPoint(0, 0);
    }

    void mapping()
    {
        QFETCH(QSizeF, bounds);
        QFETCH(QSize, frame);
        QFETCH(bool, landscape);
        QFETCH(QPointF, point);
        QFETCH(QPoint, pixel);
        QCOMPARE(PhoneGeometry::mapToDevice(point, bounds, frame, landscape), pixel);
    }

    void fitKeepsAspectAndCentres()
    {
        const PhoneGeometry::Fit up = PhoneGeometry::fit(QSizeF(390, 693.33), QSize(750, 1334), false);
        QVERIFY(qAbs(up.k - 0.51974) < 1e-4);
        QVERIFY(qAbs(up.onScreen.width() - 389.80) < 0.01);
        QVERIFY(qAbs(up.onScreen.left() - 0.1) < 0.01);
        const PhoneGeometry::Fit turned = PhoneGeometry::fit(QSizeF(700, 400), QSize(750, 1334), true);
        // On screen the turned picture is H × k across and W × k down, centred.
        QVERIFY(qAbs(turned.onScreen.width() - 1334 * turned.k) < 1e-6);
        QVERIFY(qAbs(turned.onScreen.height() - 750 * turned.k) < 1e-6);
        QVERIFY(qAbs(turned.onScreen.center().x() - 350) < 1e-6);
        QCOMPARE(turned.upright, QSizeF(750 * turned.k, 1334 * turned.k));
    }

    // Press at 0 ms, drag events every 4 ms, release at 100 ms.
    void dragIsThrottledAndEndsWithUp()
    {
        DizIdoroPhoneView view(nullptr, CastRenderBackend::Software);
        view.resize(375, 667); // half the phone's size: one point is two pixels
        Recorder rec;
        view.setCastDelegate(&rec);
        qint64 nowUs = 0;
        view.setMonotonicClock([&nowUs] { return nowUs; });

        mouse(&view, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
        for (int ms = 4; ms < 100; ms += 4) {
            nowUs = ms * 1000;
            mouse(&view, QEvent::MouseMove, QPointF(10 + ms, 10), Qt::NoButton, Qt::LeftButton);
        }
        nowUs = 100'000;
        mouse(&view, QEvent::MouseMove, QPointF(115, 10), Qt::NoButton, Qt::LeftButton); // dropped: 4 ms after 96
        mouse(&view, QEvent::MouseButtonRelease, QPointF(115, 10), Qt::LeftButton, Qt::NoButton);

        QList<Touch> expected{{QStringLiteral("touch/down"), 20, 20, 0}};
        for (int ms = 16; ms <= 96; ms += 16)
            expected.append({QStringLiteral("touch/move"), 2 * (10 + ms), 20, 0});
        expected.append({QStringLiteral("touch/move"), 230, 20, 0}); // the release point, after dropped moves
        expected.append({QStringLiteral("touch/up"), 230, 20, 0});
        QCOMPARE(rec.touches, expected);
    }

    void clickWithoutMoveReleasesWhereItWentDown()
    {
        DizIdoroPhoneView view(nullptr, CastRenderBackend::Software);
        view.resize(375, 667);
        Recorder rec;
        view.setCastDelegate(&rec);
        mouse(&view, QEvent::MouseButtonPress, QPointF(100, 200), Qt::LeftButton, Qt::LeftButton);
        mouse(&view, QEvent::MouseButtonRelease, QPointF(103, 201), Qt::LeftButton, Qt::NoButton);
        const QList<Touch> expected{{QStringLiteral("touch/down"), 200, 400, 0}, {QStringLiteral("touch/up"), 200, 400, 0}};
        QCOMPARE(rec.touches, expected);
    }

    // The ways a held touch is lifted without a mouse release; none of them is followed by a
    // second "touch/up" when the release does come, and later drags send nothing.
    void forcedRelease_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("window deactivated") << 0;
        QTest::newRow("application inactive") << 1;
        QTest::newRow("session asks") << 2;
        QTest::newRow("view leaves its window") << 3;
    }

    void forcedRelease()
    {
        QFETCH(int, how);
        QWidget window;
        auto *view = new DizIdoroPhoneView(&window, CastRenderBackend::Software);
        view->resize(375, 667);
        Recorder rec;
        view->setCastDelegate(&rec);
        qint64 nowUs = 0;
        view->setMonotonicClock([&nowUs] { return nowUs; });

        mouse(view, QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::LeftButton);
        nowUs = 20'000;
        mouse(view, QEvent::MouseMove, QPointF(60, 50), Qt::NoButton, Qt::LeftButton);
        switch (how) {
        case 0: {
            QEvent e(QEvent::WindowDeactivate);
            QApplication::sendEvent(view, &e);
            break;
        }
        case 1:
            emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
            break;
        case 2:
            view->forceReleaseTouches();
            break;
        case 3:
            view->setParent(nullptr);
            break;
        }
        nowUs = 60'000;
        mouse(view, QEvent::MouseMove, QPointF(80, 50), Qt::NoButton, Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, QPointF(80, 50), Qt::LeftButton, Qt::NoButton);

        const QList<Touch> expected{{QStringLiteral("touch/down"), 100, 100, 0},
                                    {QStringLiteral("touch/move"), 120, 100, 0},
                                    {QStringLiteral("touch/up"), 120, 100, 0}};
        QCOMPARE(rec.touches, expected);
        if (how == 3)
            delete view;
    }

    // Only a left press that starts on the view with no other button held begins a touch. A press
    // that began elsewhere (on the window manager's frame for a resize or move, on another widget,
    // another button's press) sends nothing, however its moves and release reach the view; a touch
    // whose release went elsewhere (a grab took the pointer) is lifted before the next one.
    void pressBeganElsewhere_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<Touch>>("expected");
        const auto press = QEvent::MouseButtonPress;
        const auto move = QEvent::MouseMove;
        const auto release = QEvent::MouseButtonRelease;
        const auto L = Qt::LeftButton, R = Qt::RightButton, none = Qt::NoButton;
        QTest::newRow("enters already pressed")
            << QList<Step>{{QEvent::Enter, {0, 100}, none, L}, {move, {5, 100}, none, L}, {move, {60, 120}, none, L},
                           {move, {90, 140}, none, L}, {release, {90, 140}, L, none}}
            << QList<Touch>{};
        QTest::newRow("release without a press") << QList<Step>{{release, {50, 50}, L, none}} << QList<Touch>{};
        QTest::newRow("press outside the view") // the view holds the mouse from a right press
            << QList<Step>{{press, {100, 100}, R, R}, {move, {380, 100}, none, R}, {press, {380, 100}, L, L | R},
                           {move, {300, 200}, none, L | R}, {release, {300, 200}, L, R}, {release, {300, 200}, R, none}}
            << QList<Touch>{};
        QTest::newRow("left press with another button held")
            << QList<Step>{{press, {100, 100}, Qt::MiddleButton, Qt::MiddleButton},
                           {press, {100, 100}, L, L | Qt::MiddleButton}, {move, {150, 150}, none, L | Qt::MiddleButton},
                           {release, {150, 150}, L, Qt::MiddleButton}}
            << QList<Touch>{};
        QTest::newRow("release taken by a grab")
            << QList<Step>{{press, {50, 50}, L, L}, {move, {60, 50}, none, L}, {press, {200, 300}, L, L},
                           {release, {200, 300}, L, none}}
            << QList<Touch>{{QStringLiteral("touch/down"), 100, 100, 0},
                            {QStringLiteral("touch/move"), 120, 100, 0},
                            {QStringLiteral("touch/up"), 120, 100, 0},
                            {QStringLiteral("touch/down"), 400, 600, 0},
                            {QStringLiteral("touch/up"), 400, 600, 0}};
    }

    void pressBeganElsewhere()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<Touch>, expected);
        DizIdoroPhoneView view(nullptr, CastRenderBackend::Software);
        view.resize(375, 667);
        Recorder rec;
        view.setCastDelegate(&rec);
        qint64 nowUs = 0;
        view.setMonotonicClock([&nowUs] { return nowUs; });
        for (const Step &step : steps) {
            nowUs += 20'000; // past the move limit
            if (step.type == QEvent::Enter) {
                QEnterEvent e(step.at, step.at, view.mapToGlobal(step.at));
                QApplication::sendEvent(&view, &e);
            } else {
                mouse(&view, step.type, step.at, step.button, step.held);
            }
        }
        QCOMPARE(rec.touches, expected);
    }

    void rightClickAsksForBackWithoutTouch()
    {
        DizIdoroPhoneView view(nullptr, CastRenderBackend::Software);
        view.resize(375, 667);
        view.setDeviceId(100042);
        Recorder rec;
        view.setCastDelegate(&rec);
        QSignalSpy back(QvBus::instance(), &QvBus::castBack);
        mouse(&view, QEvent::MouseButtonPress, QPointF(100, 100), Qt::RightButton, Qt::RightButton);
        mouse(&view, QEvent::MouseButtonRelease, QPointF(100, 100), Qt::RightButton, Qt::NoButton);
        QCOMPARE(back.count(), 1);
        QCOMPARE(back.first().first().toLongLong(), 100042);
        QVERIFY(rec.touches.isEmpty());
    }

    void delegateGoneDropsTouches()
    {
        DizIdoroPhoneView view(nullptr, CastRenderBackend::Software);
        view.resize(375, 667);
        auto *rec = new Recorder;
        view.setCastDelegate(rec);
        delete rec;
        mouse(&view, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
        mouse(&view, QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton);

        // The next delegate sees its own click only: nothing of the dropped one is held over.
        Recorder next;
        view.setCastDelegate(&next);
        mouse(&view, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
        mouse(&view, QEvent::MouseButtonRelease, QPointF(100, 100), Qt::LeftButton, Qt::NoButton);
        const QPoint at = view.mapToDevice(QPointF(100, 100));
        const QList<Touch> expected{{QStringLiteral("touch/down"), at.x(), at.y(), 0},
                                    {QStringLiteral("touch/up"), at.x(), at.y(), 0}};
        QCOMPARE(next.touches, expected);
    }

    // The first picture's size becomes the touch range; pictures of 16 or fewer pixels are not sizes.
    void pictureSizeReportRefitsTouches()
    {
        DizIdoroPhoneView view(nullptr, CastRenderBackend::Software);
        view.resize(360, 640);
        Recorder rec;
        view.setCastDelegate(&rec);
        QSignalSpy sized(&view, &DizIdoroPhoneView::screenSizeChanged);

        const QSize before(view.screenW(), view.screenH());
        view.enqueue(greyFrame(16, 16), 0);
        QVERIFY(settle(view));
        QCOMPARE(sized.count(), 0);
        QCOMPARE(QSize(view.screenW(), view.screenH()), before);

        view.enqueue(greyFrame(720, 1280), 1);
        QTRY_COMPARE_WITH_TIMEOUT(sized.count(), 1, 5000);
        QCOMPARE(QSize(view.screenW(), view.screenH()), QSize(720, 1280));
        QCOMPARE(view.mapToDevice(QPointF(360, 640)), QPoint(719, 1279));

        view.enqueue(greyFrame(720, 1280), 2);
        view.enqueue(greyFrame(1280, 720), 3);
        QTRY_COMPARE_WITH_TIMEOUT(sized.count(), 2, 5000);
        QCOMPARE(sized.last().first().toSize(), QSize(1280, 720));
        QVERIFY(settle(view));
        QCOMPARE(sized.count(), 2);
    }
};

QTEST_MAIN(TstPhoneView)
#include "tst_phoneview.moc"
