// The phone window with a fixture picture: upright, turned, and in the synchronised look.

#include "GalleryRegistry.h"

#include "cast/DizIdoroPhoneView.h"
#include "cast/VideoFrame.h"
#include "common/QvFont.h"
#include "windows/CastDarkMenu.h"
#include "windows/CloudPhoneWindowController.h"

#include <QImage>
#include <QPainter>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

namespace {

// A phone home screen, drawn and converted to the decoder's YUV 4:2:0 (BT.601 video range).
VideoFrame fixturePicture()
{
    // Both sides are even, so the half-size chroma planes come out at exactly 188 by 334.
    const int w = 376, h = 668;
    QImage img(w, h, QImage::Format_RGB32);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(40, 70, 120));
    sky.setColorAt(1, QColor(150, 90, 140));
    QPainter p(&img);
    p.fillRect(img.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    p.setFont(QvFont::px(54, QFont::Light));
    p.drawText(QRect(0, 60, w, 70), Qt::AlignCenter, QStringLiteral("10:24"));
    p.setFont(QvFont::px(16));
    p.drawText(QRect(0, 128, w, 24), Qt::AlignCenter, QStringLiteral("12月16日 星期三"));
    const QColor tiles[] = {{232, 163, 61}, {72, 199, 142}, {90, 150, 230}, {230, 90, 110}};
    // A grid of four by four tiles, one colour per column. Tile 5 is column 1, row 1, so it sits
    // at x 34 + 80 = 114 and y 230 + 92 = 322.
    for (int i = 0; i < 16; ++i) {
        p.setBrush(tiles[i % 4]);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(34 + (i % 4) * 80, 230 + (i / 4) * 92, 56, 56), 14, 14);
    }
    // Painting has to be finished before the pixels are read back below.
    p.end();

    AVFrame *f = av_frame_alloc();
    // Format, width and height must be set before av_frame_get_buffer(), which sizes the planes
    // from them.
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    // Alignment 0 lets FFmpeg choose, so a line may be longer than the picture is wide. That is
    // why the writes below step by linesize and not by w.
    av_frame_get_buffer(f, 0);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            // Integer form of the luma formula, with + 128 for rounding. White gives (220 * 255 +
            // 128) / 256 + 16 = 235 and black gives 16, the two ends of video range.
            f->data[0][y * f->linesize[0] + x] = uint8_t(std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 0, 255));
            // One chroma sample per 2 by 2 block, taken from its top left pixel without averaging:
            // pixel (4, 2) fills chroma (2, 1), while (5, 2), (4, 3) and (5, 3) are skipped.
            if (!(x % 2) && !(y % 2)) {
                // The weights of each chroma formula add up to zero, so a grey pixel gives the
                // neutral 128 in both planes. Pure red gives 91 here and 240 in the plane below.
                f->data[1][(y / 2) * f->linesize[1] + x / 2] =
                    uint8_t(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255));
                f->data[2][(y / 2) * f->linesize[2] + x / 2] =
                    uint8_t(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255));
            }
        }
    }
    // f is released on the next line, so the returned frame lives on the reference that ref()
    // holds.
    VideoFrame frame = VideoFrame::ref(f);
    av_frame_free(&f);
    return frame;
}

// The window sits on the desktop of the theme in force; its own look is the same in both.
class Desk : public QWidget
{
public:
    explicit Desk(const QColor &fill) : m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_fill); }

private:
    QColor m_fill;
};

// Free space on each side of the window; the registered sizes add it twice, so 390 by 640 becomes
// 422 by 672.
constexpr int kMargin = 16;

// Builds the window, feeds it one picture and sets it on a desk. The desk is what the gallery gets
// and deletes, and the window goes with it as its child.
QWidget *window(const QvPalette &palette, const QString &name, bool landscape, bool synced)
{
    // The host ends in .invalid, a reserved name that never resolves, so the ticket cannot lead to
    // a real server.
    Ticket t{Role::personal, QStringLiteral("https://gallery.invalid/backend"), QStringLiteral("gallery"), QStringLiteral("demo")};
    DeviceItem d;
    d.id = 100007;
    d.name = name;
    auto *w = new CloudPhoneWindowController(t, d, nullptr, {CastRenderBackend::Software, false});
    if (landscape)
        w->setLandscape(true);
    // A synchronised window gets no status text from here; only the plain look sets one.
    if (synced)
        w->applyShellSync(true);
    else
        w->setStatusText(QStringLiteral("已出画"));
    w->phoneView()->enqueue(fixturePicture(), 1);
    auto *desk = new Desk(palette.isDark() ? QColor(12, 15, 22) : QColor(236, 230, 220));
    // Read while the window still stands alone, then applied again below, where the window becomes
    // a child and moves in by the margin.
    const QSize size = w->size();
    w->setParent(desk, Qt::Widget);
    w->setGeometry(kMargin, kMargin, size.width(), size.height());
    return desk;
}

// The window's four menus beside it, each with its pointer over one row.
QWidget *menus(const QvPalette &palette)
{
    QWidget *desk = window(palette, QStringLiteral("游戏挂机 · 01"), false, false);
    // window() returns only the desk, so the controller is looked up among its children; its item
    // lists feed the menus.
    auto *w = desk->findChild<CloudPhoneWindowController *>();
    const struct
    {
        QList<CastDarkMenu::Item> items;
        // Position on the desk. The first column starts at 422, which is the margin, a 390 wide
        // window and the margin again.
        QPoint at;
        // Pointer height inside the menu, not on the desk: 8 + 40 + 20 = 68, or 8 + 3 * 40 + 9 +
        // 20 = 157. The row is found from this position and not from an index, so a change to the
        // menu's row heights means working these sums out again.
        int hoverY;
    } shown[] = {{w->qualityItems(), {422, 16}, 8 + 40 + 20},
                 {w->settingsItems(), {422, 164}, 8 + 3 * 40 + 9 + 20},
                 {w->appsItems(), {634, 16}, 20},
                 {w->switchItems(), {634, 164}, 8 + 40 + 20}};
    for (const auto &m : shown) {
        auto *view = new DarkMenuView(m.items);
        // As a plain child of the desk the menu is drawn in the same picture and deleted with the
        // desk.
        view->setParent(desk, Qt::Widget);
        view->move(m.at);
        view->updateHover(QPointF(100, m.hoverY));
    }
    return desk;
}

// The lambda returns true whatever the adds report; main() learns of a refused view through
// GalleryRegistry::problems().
const bool registered = [] {
    GalleryRegistry::add(QStringLiteral("cast-window-menus"), [](AppContext &, const QvPalette &p) { return menus(p); },
                         {850, 640 + 2 * kMargin});
    GalleryRegistry::add(QStringLiteral("cast-window-portrait"),
                         [](AppContext &, const QvPalette &p) { return window(p, QStringLiteral("游戏挂机 · 01"), false, false); },
                         {390 + 2 * kMargin, 640 + 2 * kMargin});
    // A turned window is 654 by 376, so the picture is 686 by 408. The grab covers just this
    // rectangle, and a window that outgrows it would be cut at the right or bottom.
    GalleryRegistry::add(QStringLiteral("cast-window-landscape"),
                         [](AppContext &, const QvPalette &p) { return window(p, QString(), true, false); },
                         {654 + 2 * kMargin, 376 + 2 * kMargin});
    GalleryRegistry::add(QStringLiteral("cast-window-synced"),
                         [](AppContext &, const QvPalette &p) { return window(p, QStringLiteral("测试机"), false, true); },
                         {390 + 2 * kMargin, 640 + 2 * kMargin});
    return true;
}();

} // namespace
