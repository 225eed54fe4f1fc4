#include "CastGeometry.h"

#include <algorithm>
#include <cmath>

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

int snapResize(QSize proposed, int viewW, bool landscape)
{
    const double pw = proposed.width();
    const double ph = proposed.height();
    double candidate;
    if (!landscape) {
        const double byWidth = pw - kPanelW;
        const double byHeight = (ph - kTopH) * 9.0 / 16.0;
        if (std::abs(byWidth - byHeight) <= 2) {
            candidate = byWidth;
        } else {
            const double dw = std::abs(pw - (kPanelW + viewW));
            const double dh = std::abs(ph - (viewHeight(viewW) + kTopH));
            candidate = dh > dw ? byHeight : byWidth;
        }
    } else {
        const double byWidth = (pw - kPanelW) * 9.0 / 16.0;
        const double byHeight = ph - kTopH;
        const double dw = std::abs(pw - (viewHeight(viewW) + kPanelW));
        const double dh = std::abs(ph - (viewW + kTopH));
        candidate = dh > dw ? byHeight : byWidth;
    }
    candidate = std::clamp(candidate, double(kViewMinW), double(kViewMaxW));
    return int(2 * std::round(candidate / 2));
}

GridCells gridCells(const QRect &available, int cols, int rows)
{
    GridCells g;
    g.cols = std::clamp(cols, 1, 5);
    g.rows = std::clamp(rows, 1, 4);
    g.cellW = std::min(double(available.width()) / g.cols, kGridCellMaxW);
    g.cellH = std::min(double(available.height()) / g.rows, kGridCellMaxH);
    return g;
}

QPointF gridBottomLeft(const QRect &available, const GridCells &cells, int i)
{
    const int col = i % cells.cols;
    const int row = i / cells.cols;
    return {available.x() + col * cells.cellW + 4, available.y() + (row + 1) * cells.cellH - 4};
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

} // namespace CastGeometry
