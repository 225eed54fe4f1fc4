// bench_picker [N]: the renewal's phone picker with N phones (default 10000), offscreen. How long a
// new list, a width change, a selection change, one paint and one hit test take, and how many
// chips a paint draws. Last lines are "figure: value" pairs.
#include "commerce/CommerceDeviceChips.h"
#include "common/QvFont.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QTextStream>
#include <algorithm>

namespace {
// Takes the list by value, so sorting leaves the caller's samples in order. An even count gives
// the upper middle value: 20 samples yield index 10, the 11th smallest. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

template <typename F> double timeMs(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    // Has to run before QApplication is constructed, because that is when Qt picks its platform
    // plugin. A value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QvFont::installApplicationFont();
    // atoi gives 0 for text that is not a number, so such an argument ends up as one phone.
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;

    QList<CommerceDeviceChips::Chip> chips;
    for (int i = 0; i < n; ++i) {
        const qint64 id = 100001 + i;
        // Phones 0, 37, 74 and so on get an empty name, so that case of label() is in the list
        // too.
        chips.append({id, CommerceDeviceChips::label(
                              id, i % 37 == 0 ? QString() : QStringLiteral("云机 %1").arg(i + 1))});
    }
    int toggles = 0;
    CommerceDeviceChips view(nullptr, [&toggles](qint64) { ++toggles; });
    view.resize(640, 200);
    view.show();

    QList<double> load, widths, select, paint, hit;
    for (int r = 0; r < 5; ++r)
        load << timeMs([&] { view.setChips(chips); });
    // Widths run from 560 to 712 in steps of 8, and each differs from the one before, so no resize
    // is a no-op.
    for (int w = 0; w < 20; ++w)
        widths << timeMs([&] { view.resize(560 + 8 * w, view.height()); });
    QSet<qint64> chosen;
    for (int s = 0; s < 50; ++s) {
        // The modulo keeps ids within the list: with 10000 phones, s = 49 gives 104754. In a short
        // list ids repeat and the set stops growing.
        chosen.insert(100001 + s * 97 % n);
        select << timeMs([&] { view.setSelected(chosen); });
    }
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    qsizetype painted = 0;
    for (int p = 0; p < 20; ++p) {
        // Dividing by 19 makes the first paint show the top and the last one the very bottom.
        // Scrolling stays outside the timed part.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() * p / 19);
        paint << timeMs([&] { view.viewport()->render(&frame); });
        painted = std::max(painted, view.lastPaintedChips());
    }
    for (int h = 0; h < 200; ++h) {
        const QPoint at(37 * h % view.viewport()->width(), 13 * h % view.viewport()->height());
        // Milliseconds times 1000, so this list holds microseconds.
        hit << timeMs([&] { (void)view.chipAt(at); }) * 1000.0;
    }

    QTextStream out(stdout);
    out << "phones: " << n << "\n";
    out << "content height px: " << view.contentHeight() << "\n";
    out << "new list ms (median): " << median(load) << "\n";
    out << "width change ms (median): " << median(widths) << "\n";
    out << "selection change ms (median): " << median(select) << "\n";
    out << "paint ms (median): " << median(paint) << "\n";
    out << "chips drawn per paint (max): " << painted << "\n";
    out << "hit test us (median): " << median(hit) << "\n";
    return 0;
}
