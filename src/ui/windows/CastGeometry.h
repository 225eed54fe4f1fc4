#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

// Pure geometry of the phone windows and their arrangements. Screen coordinates are Qt's (y down);
// an available geometry's right and bottom are taken as x + width and y + height.
namespace CastGeometry {

inline constexpr int kTopH = 36;      // top bar
inline constexpr int kPanelW = 50;    // command rail
inline constexpr int kViewInset = 5;  // margin around the phone view
inline constexpr int kViewMinW = 260;
inline constexpr int kViewMaxW = 520;
inline constexpr int kViewStartW = 340;
inline constexpr int kGridViewW = 260; // view width of a grid cell's window
inline constexpr double kGridCellMaxW = 318;
inline constexpr double kGridCellMaxH = 506;

// The 16:9 height of a view width, made even.
int viewHeight(int w);
int clampViewW(int w);
// Client size of a window for a view width.
QSize contentSize(int viewW, bool landscape);
// The view width a user resize to a proposed client size settles on.
int snapResize(QSize proposed, int viewW, bool landscape);

struct GridCells
{
    int cols = 1;
    int rows = 1;
    double cellW = 0;
    double cellH = 0;
};
// cols clamped to 1...5, rows to 1...4, cells capped at 318 × 506.
GridCells gridCells(const QRect &available, int cols, int rows);
// Bottom-left corner (y down) handed to the window of pick i.
QPointF gridBottomLeft(const QRect &available, const GridCells &cells, int i);
// Top-left of a frame of the given size whose bottom-left wants to be at bottomLeft, kept inside
// the available geometry (the top edge wins when the frame is taller).
QPoint compactTopLeft(const QRect &available, QPointF bottomLeft, QSize frame);

// Columns and rows for tiling n windows.
QSize tileGrid(int n);
// The frame of window i of n tiled over the available geometry.
QRect tileFrame(const QRect &available, int n, int i);

} // namespace CastGeometry
