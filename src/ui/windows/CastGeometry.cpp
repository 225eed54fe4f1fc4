#include "CastGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace CastGeometry {

int viewHeight(int w)
{
    const double h = std::round(16.0 * w / 9.0);
    return int(2 * std::round(h / 2));
}

int clampViewW(int w)
{
    return std::clamp(w, kViewMinW, kViewMaxW);
}

QSize contentSize(int viewW, bool landscape)
{
    return landscape ? QSize(viewHeight(viewW) + kPanelW, viewW + kTopH)
                     : QSize(viewW + kPanelW, viewHeight(viewW) + kTopH);
}

namespace {
// The view width a proposed client size comes to by one of its dimensions, before limits.
double rawViewW(QSize proposed, bool landscape, bool byWidth)
{
    if (byWidth)
        return landscape ? (proposed.width() - kPanelW) * 9.0 / 16.0 : double(proposed.width() - kPanelW);
    return landscape ? double(proposed.height() - kTopH) : (proposed.height() - kTopH) * 9.0 / 16.0;
}

int limitedViewW(double candidate)
{
    candidate = std::clamp(candidate, double(kViewMinW), double(kViewMaxW));
    return int(2 * std::round(candidate / 2));
}
} // namespace

Resized resized(const ResizeInput &in)
{
    const QRect &from = in.from;
    const QRect &now = in.now;
    const bool keepRight = now.left() != from.left() && now.right() == from.right();
    const bool keepBottom = now.top() != from.top() && now.bottom() == from.bottom();
    const double byWidth = rawViewW(now.size(), in.landscape, true);
    const double byHeight = rawViewW(now.size(), in.landscape, false);
    // Measured from the start, which need not have had the shape (a tiled window, a size another
    // program kept); from a shaped start it is the change from the view width's own size.
    const bool followsWidth = (!in.landscape && std::abs(byWidth - byHeight) <= 2) ||
                              std::abs(now.height() - from.height()) <= std::abs(now.width() - from.width());
    const auto placed = [&](int viewW) {
        const QSize size = contentSize(viewW, in.landscape);
        const QPoint topLeft(keepRight ? now.x() + now.width() - size.width() : now.x(),
                             keepBottom ? now.y() + now.height() - size.height() : now.y());
        return QRect(topLeft, size);
    };
    int viewW = limitedViewW(followsWidth ? byWidth : byHeight);
    if (!in.available.isEmpty()) {
        const QRect reach =
            in.available.united(from.marginsAdded(in.frame)).united(now.marginsAdded(in.frame));
        // Every width down from there: the largest shape, as near the screen's edge as it goes.
        while (viewW > kViewMinW && !reach.contains(placed(viewW).marginsAdded(in.frame)))
            --viewW;
    }
    return {viewW, placed(viewW)};
}

QSize minContentSize(bool landscape)
{
    return contentSize(kViewMinW, landscape);
}

QSize maxContentSize(bool landscape)
{
    return contentSize(kViewMaxW, landscape);
}

QSize frameSize(QSize client, const QMargins &frame)
{
    return client.grownBy(frame);
}

QPoint keepInside(const QRect &available, const QRect &frame)
{
    const int right = available.x() + available.width();
    const int bottom = available.y() + available.height();
    const int x = std::max(available.x(), std::min(frame.x(), right - frame.width()));
    const int y = std::max(available.y(), std::min(frame.y(), bottom - frame.height()));
    return {x, y};
}

int fittingViewW(const QRect &available, int viewW, bool landscape, const QMargins &frame)
{
    int w = clampViewW(viewW);
    while (w > kViewMinW) {
        const QSize f = frameSize(contentSize(w, landscape), frame);
        if (f.width() <= available.width() && f.height() <= available.height())
            break;
        --w;
    }
    return w;
}

GridCells gridCells(const QRect &available, int cols, int rows, QSize frame)
{
    GridCells g;
    g.cols = std::clamp(cols, 1, 5);
    g.rows = std::clamp(rows, 1, 4);
    g.frame = frame;
    // Rows and columns that would squeeze a window below its smallest frame are not used:
    // windows never cover each other.
    g.fitCols = std::clamp(frame.width() > 0 ? available.width() / frame.width() : g.cols, 1, g.cols);
    g.fitRows = std::clamp(frame.height() > 0 ? available.height() / frame.height() : g.rows, 1, g.rows);
    g.cellW = std::min(double(available.width()) / g.fitCols, double(frame.width() + 2 * kGridGap));
    g.cellH = std::min(double(available.height()) / g.fitRows, double(frame.height() + 2 * kGridGap));
    return g;
}

QPointF gridBottomLeft(const QRect &available, const GridCells &cells, int i)
{
    const int col = i % cells.fitCols;
    const int row = i / cells.fitCols;
    const double gapX = std::clamp((cells.cellW - cells.frame.width()) / 2, 0.0, double(kGridGap));
    const double gapY = std::clamp((cells.cellH - cells.frame.height()) / 2, 0.0, double(kGridGap));
    return {available.x() + col * cells.cellW + gapX, available.y() + (row + 1) * cells.cellH - gapY};
}

QPoint compactTopLeft(const QRect &available, QPointF bottomLeft, QSize frame)
{
    const double right = available.x() + available.width();
    const double bottom = available.y() + available.height();
    const double left = std::min(right - frame.width(), std::max(bottomLeft.x(), double(available.x())));
    const double top = std::max(double(available.y()), std::min(bottomLeft.y() - frame.height(), bottom - frame.height()));
    return {int(std::round(left)), int(std::round(top))};
}

QSize tileGrid(int n)
{
    const int cols = std::max(1, int(std::ceil(std::sqrt(double(n)))));
    const int rows = std::max(1, (n + cols - 1) / cols);
    return {cols, rows};
}

QRect tileFrame(const QRect &available, int n, int i)
{
    const QSize grid = tileGrid(n);
    const double cw = double(available.width()) / grid.width();
    const double ch = double(available.height()) / grid.height();
    const double x = available.x() + (i % grid.width()) * cw;
    const double y = available.y() + (i / grid.width()) * ch;
    // Edges rounded, not sizes, so neighbours meet without gaps.
    const int l = int(std::round(x)), t = int(std::round(y));
    return QRect(l, t, int(std::round(x + cw)) - l, int(std::round(y + ch)) - t);
}

RailLayout railLayout(int railH)
{
    constexpr int kLatH = 20, kQualityH = 22, kSepH = 1, kTitledH = 38, kSymbolH = 26;
    // Gaps from the top: above the latency, latency to quality, quality to the buttons, between the
    // five upper buttons, to the separator, from it, between the two lower buttons, below them.
    constexpr std::array<double, 11> full{5, 4, 6, 16, 16, 16, 16, 8, 6, 16, 8};
    constexpr std::array<double, 11> least{2, 2, 2, 1, 1, 1, 1, 2, 2, 1, 2};
    constexpr double fullSum = std::accumulate(full.begin(), full.end(), 0.0);
    constexpr double leastSum = std::accumulate(least.begin(), least.end(), 0.0);
    const auto contentH = [](int buttonH) { return kLatH + kQualityH + kSepH + 7 * buttonH; };

    RailLayout l;
    l.titled = railH >= contentH(kTitledH) + leastSum;
    l.buttonH = l.titled ? kTitledH : kSymbolH;
    // Every gap gives up the same share of its room above its least.
    const double spare = std::max(0.0, railH - contentH(l.buttonH) - leastSum);
    const double t = std::min(1.0, spare / (fullSum - leastSum));
    const auto gap = [&](size_t i) { return least[i] + (full[i] - least[i]) * t; };
    double y = gap(0);
    l.latY = int(std::round(y));
    y += kLatH + gap(1);
    l.qualityY = int(std::round(y));
    y += kQualityH + gap(2);
    for (size_t i = 0; i < 5; ++i) {
        l.buttonY[i] = int(std::round(y));
        y += l.buttonH + (i < 4 ? gap(3 + i) : 0);
    }
    y += gap(7);
    l.separatorY = int(std::round(y));
    y += kSepH + gap(8);
    l.buttonY[5] = int(std::round(y));
    y += l.buttonH + gap(9);
    l.buttonY[6] = int(std::round(y));
    // Room beyond every gap: the lower pair goes to the bottom, the rest stays at the top.
    const int below = railH - int(full[10]) - (l.buttonY[6] + l.buttonH);
    if (below > 0) {
        l.buttonY[5] += below;
        l.buttonY[6] += below;
    }
    return l;
}

} // namespace CastGeometry
