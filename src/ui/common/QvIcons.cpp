/*
 * Turns a symbol name into a tinted picture. The name is mapped to a drawing, the drawing's SVG
 * renderer is loaded once and kept, and the rendered, coloured result goes into QPixmapCache, so a
 * repeated request does no drawing. Names without a usable drawing take the same path with a
 * placeholder. The renderer table has no lock and QPixmap belongs to the GUI thread, so calls stay
 * on that thread.
 */
#include "QvIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QtMath>

// Resources of a static library need registering by hand; kept outside any namespace.
static void initIconResources()
{
    // The macro declares a function at the place it is used, which would get the wrong linkage
    // name inside a namespace.
    Q_INIT_RESOURCE(zelqora_icons);
}

namespace {

// Symbol name -> drawing in the bundled set. Several names may share one drawing.
const QHash<QString, QString> &table()
{
    // Built on the first call and constant from then on, so the reference handed out stays valid.
    static const QHash<QString, QString> t = [] {
        const char *const pairs[][2] = {
            {"arrow.clockwise", "arrow-clockwise"},
            {"arrow.left.arrow.right", "arrow-left-arrow-right"},
            {"arrow.right.square", "arrow-right-square"},
            {"arrow.triangle.2.circlepath", "arrow-triangle-2-circlepath"},
            {"arrow.triangle.swap", "arrow-triangle-swap"},
            {"arrow.up.right.square", "arrow-up-right-square"},
            {"arrowtriangle.down.fill", "arrowtriangle-down-fill"},
            {"arrowtriangle.right.fill", "arrowtriangle-right-fill"},
            {"bubble.left.and.bubble.right", "bubble-left-and-bubble-right"},
            {"camera", "camera"},
            {"camera.fill", "camera-fill"},
            {"cart", "cart"},
            {"checkmark", "checkmark"},
            {"checkmark.circle", "checkmark-circle"},
            {"checkmark.square", "checkmark-square"},
            {"checkmark.square.fill", "checkmark-square-fill"},
            {"chevron.down", "chevron-down"},
            {"chevron.right", "chevron-right"},
            {"creditcard", "creditcard"},
            {"doc.on.clipboard", "doc-on-clipboard"},
            {"doc.on.doc", "doc-on-doc"},
            {"ellipsis", "ellipsis"},
            {"eye", "eye"},
            {"folder", "folder"},
            {"gearshape", "gearshape"},
            {"headphones", "headphones"},
            {"house", "house"},
            {"iphone", "iphone"},
            {"iphone.slash", "iphone-slash"},
            {"key", "key"},
            {"line.3.horizontal", "line-3-horizontal"},
            {"magnifyingglass", "magnifyingglass"},
            {"paintpalette", "paintpalette"},
            {"pencil", "pencil"},
            {"person.fill", "person-fill"},
            {"pin", "pin"},
            {"play.fill", "play-fill"},
            {"rectangle.on.rectangle", "rectangle-on-rectangle"},
            {"rectangle.portrait.and.arrow.right", "rectangle-portrait-and-arrow-right"},
            {"rectangle.split.2x1", "rectangle-split-2x1"},
            {"rotate.right", "rotate-right"},
            {"square", "square"},
            {"square.and.arrow.down", "square-and-arrow-down"},
            {"square.and.pencil", "square-and-pencil"},
            {"square.grid.2x2", "square-grid-2x2"},
            {"square.stack.3d.up", "square-stack-3d-up"},
            {"trash", "trash"},
            {"wifi", "wifi"},
            {"wrench", "wrench"},
            {"wrench.and.screwdriver", "wrench-and-screwdriver"},
        };
        QHash<QString, QString> h;
        for (const auto &p : pairs)
            h.insert(QString::fromLatin1(p[0]), QString::fromLatin1(p[1]));
        return h;
    }();
    return t;
}

// Returns the shared renderer of one drawing, or null when its SVG cannot be loaded. The cache
// keeps ownership; callers must not delete it.
QSvgRenderer *rendererFor(const QString &file)
{
    // Lives as long as the process, renderers included; never destroyed, so no renderer outlives
    // its owner at exit and the leak checker sees it all still reachable.
    static auto &cache = *new QHash<QString, QSvgRenderer *>;
    if (auto it = cache.constFind(file); it != cache.constEnd())
        return *it;
    // Has to run before the renderer opens its ":/" path, or the file would not be found.
    initIconResources();
    auto *r = new QSvgRenderer(QStringLiteral(":/zelqora/icons/%1.svg").arg(file));
    // The null is cached as well, so a drawing that fails is tried once and not on every paint.
    if (!r->isValid()) {
        delete r;
        r = nullptr;
    }
    cache.insert(file, r);
    return r;
}

// A dashed rounded square: visibly "some icon goes here" without looking like a real symbol.
void drawPlaceholder(QPainter &p, qreal side)
{
    // The pen grows with the picture but never goes below one pixel: a side of 28 gives 2, and
    // anything up to 14 gives 1.
    QPen pen(Qt::black, qMax<qreal>(1.0, side / 14.0), Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal m = side * 0.18;
    p.drawRoundedRect(QRectF(m, m, side - 2 * m, side - 2 * m), side * 0.15, side * 0.15);
}

} // namespace

bool QvIcons::has(const QString &name)
{
    // Being listed is not enough: the drawing must also load. The first check also keeps an
    // unknown name from reaching rendererFor() as an empty file name.
    return table().contains(name) && rendererFor(table().value(name));
}

QStringList QvIcons::names()
{
    // QHash gives its keys in no fixed order; sorting makes the list the same on each run.
    QStringList n = table().keys();
    n.sort();
    return n;
}

QPixmap QvIcons::pixmap(const QString &name, int size, const QColor &color, qreal dpr)
{
    // Size and ratio are corrected before the key is made, so a size of 0 and a size of 1 share
    // one cache entry, as do a ratio of 0 and 1.0.
    size = qMax(1, size);
    dpr = dpr > 0 ? dpr : 1.0;
    // Everything that changes the pixels has to be in the key, or one look would be served for
    // another.
    const QString key = QStringLiteral("qvicon:%1:%2:%3:%4").arg(name).arg(size).arg(color.rgba()).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    // Rounded up so a fractional ratio loses no edge: 15 at 1.25 is 18.75, drawn on 19 pixels.
    const int px = qCeil(size * dpr);
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The block ends the painter before the image is moved from below.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer *r = table().contains(name) ? rendererFor(table().value(name)) : nullptr;
        if (r)
            r->render(&p, QRectF(0, 0, px, px));
        else
            drawPlaceholder(p, px);
        // The drawings are black; keep their coverage and paint it in the wanted colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the colour by the alpha already there, so smooth edges stay smooth
        // and the transparent ground stays empty.
        p.fillRect(img.rect(), color);
    }
    QPixmap pm = QPixmap::fromImage(std::move(img));
    // Set after rendering: 32 device pixels at a ratio of 2 then lay out as 16 logical ones.
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon QvIcons::icon(const QString &name, const QColor &color, int size)
{
    // Holds two renderings, 16 and 32 pixels wide at the default size, so the icon has a sharp one
    // for double-density screens too.
    QIcon ic;
    ic.addPixmap(pixmap(name, size, color, 1.0));
    ic.addPixmap(pixmap(name, size, color, 2.0));
    return ic;
}
