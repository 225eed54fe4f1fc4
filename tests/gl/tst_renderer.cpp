// The renderer's presenters on a real X server: a synthetic picture (black, white and one colour
// patch) drawn upright and turned, with the colours a video-range BT.601 conversion must give;
// one-slot hand-over and hidden views.
#include "cast/DizIdoroMetalRenderer.h"
#include "cast/DizIdoroPhoneView.h"
#include "cast/GlFramePresenter.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <atomic>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
constexpr int kW = 180;
constexpr int kH = 320;
// A colour patch away from the extremes, so that clamping cannot hide an error.
constexpr int kPatchY = 123, kPatchU = 91, kPatchV = 175;

// The colour the conversion must give for video-range BT.601 (Y', Cb, Cr on the 8-bit scale).
QColor expectedColour(int y, int u, int v)
{
    const double Y = y / 255.0 - 16.0 / 255, Cb = u / 255.0 - 128.0 / 255, Cr = v / 255.0 - 128.0 / 255;
    const auto c = [](double x) { return int(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
    return QColor(c(1.164383 * Y + 1.596027 * Cr), c(1.164383 * Y - 0.391762 * Cb - 0.812968 * Cr),
                  c(1.164383 * Y + 2.017232 * Cb));
}

// Top-left quarter black (Y 16), top-right quarter white (Y 235), bottom half the colour patch.
VideoFrame testPicture(bool nv12, int w = kW, int h = kH)
{
    AVFrame *f = av_frame_alloc();
    f->format = nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    f->color_range = AVCOL_RANGE_MPEG;
    av_frame_get_buffer(f, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            f->data[0][y * f->linesize[0] + x] = uint8_t(y >= h / 2 ? kPatchY : x < w / 2 ? 16 : 235);
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            const bool patch = y >= h / 4;
            const uint8_t u = uint8_t(patch ? kPatchU : 128), v = uint8_t(patch ? kPatchV : 128);
            if (nv12) {
                f->data[1][y * f->linesize[1] + 2 * x] = u;
                f->data[1][y * f->linesize[1] + 2 * x + 1] = v;
            } else {
                f->data[1][y * f->linesize[1] + x] = u;
                f->data[2][y * f->linesize[2] + x] = v;
            }
        }
    }
    VideoFrame frame = VideoFrame::ref(f);
    av_frame_free(&f);
    return frame;
}

// Lets the render thread finish what was handed to it, then delivers what it posted back.
bool settle(DizIdoroMetalRenderer *r)
{
    std::atomic<bool> reached{false};
    auto *marker = new QObject;
    marker->moveToThread(r->thread());
    QMetaObject::invokeMethod(marker, [&reached, marker] {
        reached = true;
        marker->deleteLater();
    });
    if (!QTest::qWaitFor([&] { return reached.load(); }, 5000))
        return false;
    QCoreApplication::processEvents();
    return true;
}

bool near(QColor a, QColor b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QString colourText(QColor c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Where a point of the phone's picture appears in the view: turned a quarter to the left in
// landscape, so the phone's top-left corner is at the bottom left.
QPoint onScreen(QPoint phone, bool landscape)
{
    return landscape ? QPoint(phone.y(), kW - 1 - phone.x()) : phone;
}
} // namespace

class TstRenderer : public QObject
{
    Q_OBJECT

private slots:
    void colours_data()
    {
        QTest::addColumn<int>("backend");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("nv12");
        const int sw = int(CastRenderBackend::Software), gl = int(CastRenderBackend::OpenGL);
        QTest::newRow("software portrait") << sw << false << false;
        QTest::newRow("software landscape") << sw << true << false;
        QTest::newRow("software nv12") << sw << false << true;
        QTest::newRow("opengl portrait") << gl << false << false;
        QTest::newRow("opengl landscape") << gl << true << false;
        QTest::newRow("opengl nv12 landscape") << gl << true << true;
    }

    void colours()
    {
        QFETCH(int, backend);
        QFETCH(bool, landscape);
        QFETCH(bool, nv12);
        const auto kind = CastRenderBackend(backend);
        if (kind == CastRenderBackend::OpenGL && !GlProbe::get().available)
            QSKIP("no usable OpenGL on this display");

        DizIdoroPhoneView view(nullptr, kind);
        QCOMPARE(QByteArray(view.renderer()->presenterName()),
                 QByteArray(kind == CastRenderBackend::OpenGL ? "opengl" : "software"));
        view.setLandscape(landscape);
        view.resize(landscape ? QSize(kH, kW) : QSize(kW, kH));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const VideoFrame frame = testPicture(nv12);
        // The first picture reports its size; the view fits it exactly and draws it again.
        view.enqueue(frame, 0);
        QTRY_COMPARE_WITH_TIMEOUT(view.screenW(), kW, 5000);
        QTest::qWait(100);
        const qint64 before = view.renderer()->stats().presented;
        view.enqueue(frame, 33333);
        QTRY_VERIFY_WITH_TIMEOUT(view.renderer()->stats().presented > before, 5000);
        QTest::qWait(100);

        const QImage shot = view.screen()->grabWindow(view.winId()).toImage();
        QCOMPARE(shot.size(), view.size());
        const struct
        {
            QPoint phone;
            QColor want;
            const char *what;
        } probes[] = {
            {QPoint(kW / 4, kH / 4), QColor(0, 0, 0), "black (luma 16)"},
            {QPoint(3 * kW / 4, kH / 4), QColor(255, 255, 255), "white (luma 235)"},
            {QPoint(kW / 2, 3 * kH / 4), expectedColour(kPatchY, kPatchU, kPatchV), "colour patch"},
            {QPoint(10, 10), QColor(0, 0, 0), "top-left corner"},
        };
        for (const auto &p : probes) {
            const QColor got = shot.pixelColor(onScreen(p.phone, landscape));
            QVERIFY2(near(got, p.want, 6), qPrintable(QStringLiteral("%1: got %2, want %3")
                                                          .arg(QLatin1String(p.what), colourText(got), colourText(p.want))));
        }
    }

    // Without a GPU the automatic choice is the software presenter: a software rasteriser costs
    // more than libswscale for the same picture.
    void autoAvoidsSoftwareRasteriser()
    {
        DizIdoroPhoneView view;
        const GlProbe &gl = GlProbe::get();
        const bool wantGl = gl.available && !gl.software;
        QCOMPARE(QByteArray(view.renderer()->presenterName()), QByteArray(wantGl ? "opengl" : "software"));
        QVERIFY(GlProbe::isSoftwareRenderer(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")));
        QVERIFY(GlProbe::isSoftwareRenderer(QStringLiteral("softpipe")));
        QVERIFY(!GlProbe::isSoftwareRenderer(QStringLiteral("Mesa Intel(R) UHD Graphics 620")));
    }

    // Every picture is either drawn or counted as skipped; a hidden view draws nothing but still
    // learns the picture's size.
    void oneSlotAndHiddenViews_data()
    {
        QTest::addColumn<int>("backend");
        QTest::newRow("software") << int(CastRenderBackend::Software);
        QTest::newRow("opengl") << int(CastRenderBackend::OpenGL);
    }

    void oneSlotAndHiddenViews()
    {
        QFETCH(int, backend);
        const auto kind = CastRenderBackend(backend);
        if (kind == CastRenderBackend::OpenGL && !GlProbe::get().available)
            QSKIP("no usable OpenGL on this display");
        DizIdoroPhoneView view(nullptr, kind);
        view.resize(kW, kH);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const VideoFrame frame = testPicture(false);
        for (int i = 0; i < 60; ++i)
            view.enqueue(frame, i * 33333);
        DizIdoroMetalRenderer *r = view.renderer();
        QTRY_COMPARE_WITH_TIMEOUT(r->stats().presented + r->stats().skipped, qint64(60), 5000);
        QVERIFY(r->stats().presented >= 1);

        view.hide();
        QVERIFY(settle(r));
        const qint64 drawn = r->stats().presented;
        QCOMPARE(QSize(view.screenW(), view.screenH()), QSize(kW, kH));
        // Hidden: a picture of another size is not drawn, but the view learns its size.
        const VideoFrame turned = testPicture(false, kH, kW);
        for (int i = 0; i < 10; ++i) {
            view.enqueue(turned, (60 + i) * 33333);
            QVERIFY(settle(r));
        }
        QTRY_COMPARE_WITH_TIMEOUT(QSize(view.screenW(), view.screenH()), QSize(kH, kW), 5000);
        QCOMPARE(r->stats().presented, drawn);
        QCOMPARE(r->stats().enqueued, qint64(70));
    }
};

QTEST_MAIN(TstRenderer)
#include "tst_renderer.moc"
