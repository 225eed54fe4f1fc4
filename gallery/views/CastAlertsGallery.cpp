// The phone-window registry's notices and its grid question as message boxes, each under a sketch
// of a window manager's title bar (title centred, buttons on the right), so a person can see that
// the title and the texts stand whole.

#include "GalleryRegistry.h"

#include "windows/CastAlertBox.h"
#include "windows/CastWindowManager.h"

#include <QMessageBox>
#include <QPainter>

namespace {

constexpr int kBarH = 30;
constexpr int kGap = 24;

// A desk that draws a title bar over each box it holds.
class AlertDesk : public QWidget
{
public:
    void add(QMessageBox *box, QPoint at)
    {
        box->setParent(this, Qt::Widget);
        box->setAutoFillBackground(true); // as a window's background is
        box->move(at + QPoint(0, kBarH));
        box->show();
        m_boxes << box;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        p.setRenderHint(QPainter::Antialiasing);
        for (QMessageBox *box : std::as_const(m_boxes)) {
            const QRect bar(box->x(), box->y() - kBarH, box->width(), kBarH);
            p.fillRect(bar, palette().color(QPalette::Mid));
            // Close, maximise, minimise at the right; the title centred in the whole bar.
            const int r = 7;
            for (int i = 0; i < 3; ++i) {
                p.setPen(Qt::NoPen);
                p.setBrush(palette().color(QPalette::Button));
                p.drawEllipse(QPoint(bar.right() - 16 - i * 24, bar.center().y()), r, r);
            }
            p.setPen(palette().color(QPalette::WindowText));
            QFont f = font();
            f.setBold(true);
            p.setFont(f);
            p.drawText(bar, Qt::AlignCenter, box->windowTitle());
        }
    }

private:
    QList<QMessageBox *> m_boxes;
};

QWidget *alerts(AppContext &, const QvPalette &)
{
    const QString title = QStringLiteral("Zelqora");
    auto *desk = new AlertDesk;
    desk->setAutoFillBackground(false);
    const QList<CastAlert> shown = {
        {QStringLiteral("同时最多 30 路投屏"), {}, {QStringLiteral("确定")}},
        {QStringLiteral("运维维护中，请稍候"),
         QStringLiteral("维护结束后缩略图与开流会自动恢复。"),
         {QStringLiteral("知道了")}},
        {QStringLiteral("将暂停在租客户的缩略图和视频"),
         QStringLiteral("直到你关闭对应云机。确认按网格开画？"),
         {QStringLiteral("继续开画"), QStringLiteral("取消")}},
        {QStringLiteral("勾了 20 台，按 5×2 打开 10 台"), {}, {QStringLiteral("确定")}},
    };
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QPoint at(kGap + int(i % 2) * (CastAlertBox::kMinWidth + 80 + kGap), kGap + int(i / 2) * 200);
        desk->add(CastAlertBox::create(shown[i], title), at);
    }
    return desk;
}

[[maybe_unused]] const bool registered = GalleryRegistry::add(
    QStringLiteral("cast-alerts"), alerts, {2 * (CastAlertBox::kMinWidth + 80) + 3 * kGap, 420});

} // namespace
