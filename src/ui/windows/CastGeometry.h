#pragma once

#include <QMargins>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <array>

// Pure geometry of the phone windows and their arrangements. Screen coordinates are Qt's (y down);
// an available geometry's right and bottom are taken as x + width and y + height. A frame is the
// client area plus the window manager's margins around it.
namespace CastGeometry {

inline constexpr int kTopH = 36;      // top bar
inline constexpr int kPanelW = 50;    // command rail
inline constexpr int kViewInset = 5;  // margin around the phone view
inline constexpr int kViewMinW = 260;
inline constexpr int kViewMaxW = 520;
inline constexpr int kViewStartW = 340;
inline constexpr int kGridViewW = 260; // view width of a grid cell's window
inline constexpr int kGridGap = 4;     // between a grid window's frame and its cell's edge

// The 16:9 height of a view width, made even.
int viewHeight(int w);
int clampViewW(int w);
// Client size of a window for a view width.
QSize contentSize(int viewW, bool landscape);
// The smallest and largest client sizes of an orientation: the sizes of view widths 260 and 520.
QSize minContentSize(bool landscape);
QSize maxContentSize(bool landscape);
// A user's resize of a phone window (dragging an edge or a corner of its frame): client
// rectangles on the screen, before the window manager's margins.
struct ResizeInput
{
    QRect from; // where the client was as the resize began
    QRect now;  // where the window manager has it now
    bool landscape = false;
    QRect available; // the screen's available area; empty where no screen is known
    QMargins frame;  // the window manager's margins around the client
};
struct Resized
{
    int viewW = kViewStartW;
    QRect client;
};
// What a user's resize comes to: the phone's shape for a view width within the limits, with the
// edges the resize held still exactly where they were (the right one when only the left one
// moved, the bottom one when only the top moved; otherwise the left and top ones), its frame
// inside the available area or as far as the window already reached beyond it. The shape
// follows the dimension that changed more since the start (the width on a tie, and upright when
// the two candidates lie within 2 points), at an even view width; where that would carry the
// window past the area, it is the largest shape that fits, at any whole view width, so a window
// that had its shape at the start ends no smaller than it began unless the resize shrank it.
Resized resized(const ResizeInput &in);

QSize frameSize(QSize client, const QMargins &frame);
// Top-left that keeps a frame inside the available geometry, moved as little as it takes (the
// top-left edges win when the frame is larger).
QPoint keepInside(const QRect &available, const QRect &frame);
// The largest view width up to viewW whose window fits the available geometry with its frame;
// never below the smallest.
int fittingViewW(const QRect &available, int viewW, bool landscape, const QMargins &frame);

struct GridCells
{
    int cols = 1;    // as asked, clamped to 1...5
    int rows = 1;    // as asked, clamped to 1...4
    int fitCols = 1; // of those, the columns and rows that hold a window of the smallest frame
    int fitRows = 1; // each (at least one)
    double cellW = 0;
    double cellH = 0;
    QSize frame; // the frame of a grid window

    int capacity() const { return fitCols * fitRows; }
};
// Cells over the available geometry for windows of the given frame, never smaller than it, each
// at most the frame plus a 4-point gap on every side.
GridCells gridCells(const QRect &available, int cols, int rows, QSize frame);
// Bottom-left corner (y down) of the frame of pick i: 4 points inside its cell's bottom-left, or
// less where the cell has less room to spare.
QPointF gridBottomLeft(const QRect &available, const GridCells &cells, int i);
// Top-left of a frame of the given size whose bottom-left wants to be at bottomLeft, kept inside
// the available geometry (the top edge wins when the frame is taller).
QPoint compactTopLeft(const QRect &available, QPointF bottomLeft, QSize frame);

// Columns and rows for tiling n windows.
QSize tileGrid(int n);
// The frame of window i of n tiled over the available geometry.
QRect tileFrame(const QRect &available, int n, int i);

// Where the command rail puts its controls for a rail height. Tall rails get the full spacing with
// the lower buttons at the bottom; shorter ones close the gaps, and the shortest show the buttons'
// symbols without titles, so every button stays inside the rail at every allowed window size.
struct RailLayout
{
    bool titled = true;
    int buttonH = 38;
    int latY = 5;     // latency label, 20 high
    int qualityY = 29; // quality chip, 22 high
    int separatorY = 0;
    std::array<int, 7> buttonY{}; // 设置 应用 切换 旋转 粘贴 | 主页 多任务
};
RailLayout railLayout(int railH);

} // namespace CastGeometry
