/*
 * Draws the sign-in artwork with QPainter instead of loading image files. backdrop() paints a
 * whole scene into an image, back to front, with its colours taken from sceneFor() and its shapes
 * from crest(), dune() and paintPhone(). paintLogo() and paintIcon() draw straight onto the
 * caller's painter and restore its state afterwards. Each drawing uses its own fixed coordinate
 * grid and lets the painter's scale fit it to the requested size, so the numbers below are grid
 * units, not pixels. backdropFrame() and logoRect() do the matching placement arithmetic.
 */
#include "LoginArt.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace {

// The colours of one backdrop. sceneFor() fills this by position, so a field added or moved here
// must be added or moved in both of its lists. dunes runs from the farthest to the nearest.
struct Scene
{
    QColor skyTop, skyLow, glow, star, orb, orbHalo;
    QColor dunes[3];
    QColor rim;
    QColor body, bezel, screenTop, screenLow, ui, halo;
};

Scene sceneFor(bool night)
{
    if (night) {
        return {QColor(9, 13, 22),
                QColor(34, 28, 34),
                QColor(232, 163, 61, 70),
                QColor(255, 240, 210),
                QColor(255, 226, 170),
                QColor(255, 200, 120, 60),
                {QColor(44, 37, 42), QColor(30, 26, 31), QColor(17, 16, 22)},
                QColor(240, 192, 96, 150),
                QColor(24, 28, 38),
                QColor(70, 62, 54),
                QColor(240, 192, 96),
                QColor(150, 92, 30),
                QColor(255, 246, 232, 150),
                QColor(240, 180, 80, 90)};
    }
    // The day star colour is fully transparent, which makes backdrop() skip the stars.
    return {QColor(252, 242, 222),
            QColor(246, 222, 184),
            QColor(255, 190, 100, 90),
            QColor(0, 0, 0, 0),
            QColor(255, 206, 120),
            QColor(255, 190, 90, 80),
            {QColor(238, 206, 160), QColor(226, 184, 128), QColor(208, 156, 98)},
            QColor(255, 246, 226, 200),
            QColor(255, 252, 246),
            QColor(222, 200, 170),
            QColor(255, 214, 150),
            QColor(236, 134, 34),
            QColor(255, 255, 255, 170),
            QColor(232, 135, 30, 60)};
}

// The crest line of one dune: from the left edge, over its crest, to the right edge.
QPainterPath crest(qreal startY, qreal crestX, qreal crestY, qreal endY)
{
    // endY is the height at the left end and startY the height at the right end. crest(560, 1080,
    // 600, 760) runs from (-10, 760) over (1080, 600) to (1610, 560). Both ends lie outside the
    // 1600-wide grid, so the stroked line shows no loose ends.
    QPainterPath path;
    path.moveTo(-10, endY);
    path.cubicTo(400, endY - 40, crestX - 380, crestY + 10, crestX, crestY);
    path.cubicTo(crestX + 260, crestY - 8, 1480, startY - 30, 1610, startY);
    return path;
}

// The dune's body: its crest closed along the bottom.
QPainterPath dune(const QPainterPath &crestLine)
{
    // The closing edges run at 1010 and beyond both sides, just outside the 1600x1000 grid, so
    // they stay out of view.
    QPainterPath path = crestLine;
    path.lineTo(1610, 1010);
    path.lineTo(-10, 1010);
    path.closeSubpath();
    return path;
}

// A phone floating above the dunes: body, screen with a few blocks of "app" content, glow.
void paintPhone(QPainter &p, const Scene &s, QPointF centre, qreal height, qreal angle)
{
    // All measures derive from height, so a phone keeps its proportions at any size. The origin
    // moves to the phone's centre first, which makes the rotation turn it in place; a negative
    // angle tilts it anticlockwise.
    const qreal w = height * 0.5;
    const QRectF bodyRect(-w / 2, -height / 2, w, height);
    p.save();
    p.translate(centre);
    p.rotate(angle);

    QRadialGradient halo(QPointF(0, 0), height * 0.9);
    halo.setColorAt(0.0, s.halo);
    halo.setColorAt(1.0, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(0, 0), height * 0.9, height * 0.9);

    p.setBrush(s.body);
    p.setPen(QPen(s.bezel, 2));
    p.drawPath(ChromePaint::continuousRect(bodyRect, w * 0.16));

    // The bezel is 7% of the width on each side. For height 300 the body is 150 wide, the screen
    // 129x279 and the unit below 25.8.
    const QRectF screen = bodyRect.adjusted(w * 0.07, w * 0.07, -w * 0.07, -w * 0.07);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0, s.screenTop);
    glass.setColorAt(1, s.screenLow);
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawPath(ChromePaint::continuousRect(screen, w * 0.11));

    // A status bar, an app grid and a dock.
    p.setBrush(s.ui);
    const qreal unit = screen.width() / 5.0;
    p.drawRoundedRect(
        QRectF(screen.center().x() - unit * 0.8, screen.top() + unit * 0.3, unit * 1.6, unit * 0.22),
        unit * 0.11, unit * 0.11);
    // Columns start 0.55, 2.0 and 3.45 units from the left and are 0.95 wide, so the last ends at
    // 4.4 of the screen's 5 units and the grid looks centred.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF icon(screen.left() + unit * (0.55 + col * 1.45),
                              screen.top() + unit * (1.1 + row * 1.5), unit * 0.95, unit * 0.95);
            p.drawRoundedRect(icon, unit * 0.24, unit * 0.24);
        }
    }
    p.drawRoundedRect(QRectF(screen.left() + unit * 0.45, screen.bottom() - unit * 1.35,
                             screen.width() - unit * 0.9, unit * 1.0),
                      unit * 0.3, unit * 0.3);
    p.restore();
}

} // namespace

QImage LoginArt::backdrop(bool night, const QSize &size)
{
    // A new QImage has undefined contents; the opaque sky fill below covers all of it, so no
    // separate clearing is needed.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything after this works in 1600x1000 units. A size with other proportions stretches the
    // scene instead of cropping it.
    p.scale(size.width() / qreal(backdropSize.width()), size.height() / qreal(backdropSize.height()));
    const Scene s = sceneFor(night);

    QLinearGradient sky(0, 0, 0, 1000);
    sky.setColorAt(0, s.skyTop);
    // The low colour is reached at y = 750 and continues unchanged below that.
    sky.setColorAt(0.75, s.skyLow);
    p.fillRect(QRectF(0, 0, 1600, 1000), sky);

    QRadialGradient glow(QPointF(1180, 640), 640);
    glow.setColorAt(0, s.glow);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(QRectF(0, 0, 1600, 1000), glow);

    // The same sky every time: a fixed seed.
    if (s.star.alpha() > 0) {
        QRandomGenerator rng(20261001);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 140; ++i) {
            // Stars stay in the upper 560 units, with opacity from 0.25 to 0.85 and radius from
            // 0.6 to 1.9. Each draw advances the generator, so adding or removing one changes all
            // the stars after it.
            const QPointF at(rng.bounded(1600.0), rng.bounded(560.0));
            QColor c = s.star;
            c.setAlphaF(0.25 + rng.bounded(0.6));
            p.setBrush(c);
            const qreal r = 0.6 + rng.bounded(1.3);
            p.drawEllipse(at, r, r);
        }
    }

    // Moon by night, sun by day.
    const QPointF orbAt(1330, 210);
    QRadialGradient halo(orbAt, 190);
    halo.setColorAt(0, s.orbHalo);
    halo.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(orbAt, 190, 190);
    QPainterPath orb;
    orb.addEllipse(orbAt, 52, 52);
    if (night) {
        // A crescent: the disc less a slightly offset one.
        QPainterPath shade;
        // The cut-out sits up and to the right of the disc and reaches past its edge, which leaves
        // the lit sickle at the lower left.
        shade.addEllipse(orbAt + QPointF(22, -14), 46, 46);
        orb = orb.subtracted(shade);
    }
    p.fillPath(orb, s.orb);

    // A faint arc of signal between the phones and the sky: the phones live "in the cloud".
    QPen arcPen(s.rim, 2, Qt::DashLine);
    // Dash lengths count in pen widths: with a pen 2 wide, {2, 6} nominally means 4 units drawn
    // and 12 skipped.
    arcPen.setDashPattern({2, 6});
    p.setPen(arcPen);
    p.setBrush(Qt::NoBrush);
    // The three arcs share the centre (1210, 610) and grow from 620x620 to 860x820. Qt takes
    // angles in sixteenths of a degree, so each runs from 30 to 150 degrees, over the top.
    for (int i = 0; i < 3; ++i)
        p.drawArc(QRectF(900 - i * 60, 300 - i * 50, 620 + i * 120, 620 + i * 100), 30 * 16, 120 * 16);

    const QPainterPath crests[3] = {crest(560, 1080, 600, 760), crest(700, 1250, 700, 850),
                                    crest(860, 900, 830, 930)};
    // Order matters: each dune gets its fill and then its lit crest before the next, nearer dune
    // covers part of both.
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.fillPath(dune(crests[i]), s.dunes[i]);
        // Light catches the crest of each dune.
        p.save();
        // The save and restore around this keep the reduced opacity away from the next dune's fill
        // and from the phones.
        p.setOpacity(0.55);
        p.setPen(QPen(s.rim, i == 2 ? 2.0 : 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(crests[i]);
        p.restore();
    }

    paintPhone(p, s, QPointF(1120, 470), 300, -9);
    paintPhone(p, s, QPointF(1360, 540), 360, 6);
    paintPhone(p, s, QPointF(1000, 690), 220, -16);
    // Painting has to be finished before the image is handed back, because the painter would
    // otherwise still be active on it.
    p.end();
    return image;
}

QRectF LoginArt::backdropFrame(const QSizeF &area)
{
    // The larger ratio fills the area and lets the other dimension overflow. A 1000x1000 area
    // gives scale 1 and x = -600, cutting off the left; a 1600x800 area gives y = -100, cutting
    // top and bottom equally.
    const qreal scale = qMax(area.width() / backdropSize.width(), area.height() / backdropSize.height());
    const QSizeF drawn(backdropSize.width() * scale, backdropSize.height() * scale);
    // Trailing alignment: an image wider than the area loses its left part.
    return {area.width() - drawn.width(), (area.height() - drawn.height()) / 2, drawn.width(),
            drawn.height()};
}

QRectF LoginArt::logoRect(const QRectF &r)
{
    qreal w = r.width();
    qreal h = w / logoAspect;
    // Width is tried first and height takes over when the result is too tall. In a 300x72
    // rectangle the full width would need a height of about 98, so the logo becomes 220x72 with 40
    // free on either side.
    if (h > r.height()) {
        h = r.height();
        w = h * logoAspect;
    }
    return {r.center().x() - w / 2, r.center().y() - h / 2, w, h};
}

void LoginArt::paintLogo(QPainter &p, const QRectF &r, bool night)
{
    const QRectF target = logoRect(r);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(target.topLeft());
    // logoRect() keeps the 220:72 ratio, so both factors agree and the logo, including its font
    // sizes, scales without distortion.
    p.scale(target.width() / 220.0, target.height() / 72.0);

    // The emblem: a gold tile holding a phone with a cloud arc over it.
    const QRectF tile(4, 8, 56, 56);
    QLinearGradient gold(tile.topLeft(), tile.bottomLeft());
    if (night) {
        gold.setColorAt(0, QColor(240, 192, 96));
        gold.setColorAt(1, QColor(184, 125, 40));
    } else {
        gold.setColorAt(0, QColor(255, 173, 51));
        gold.setColorAt(1, QColor(230, 115, 0));
    }
    p.setPen(Qt::NoPen);
    p.fillPath(ChromePaint::continuousRect(tile, 15), gold);
    const QColor ink = night ? QColor(58, 36, 10) : QColor(Qt::white);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ChromePaint::continuousRect(QRectF(21, 22, 22, 34), 5));
    p.drawLine(QPointF(29, 50), QPointF(35, 50));
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(18, 12, 28, 18), 30 * 16, 120 * 16);

    // The word mark and a small line under it.
    QFont word = QvFont::px(30, QFont::Bold);
    word.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(word);
    // The gradient is given in logo coordinates, not relative to the text, so it has to move along
    // if the word's box below moves.
    QLinearGradient wordInk(QPointF(72, 12), QPointF(72, 46));
    if (night) {
        wordInk.setColorAt(0, QColor(250, 214, 140));
        wordInk.setColorAt(1, QColor(212, 163, 74));
    } else {
        wordInk.setColorAt(0, QColor(196, 104, 18));
        wordInk.setColorAt(1, QColor(150, 76, 10));
    }
    // Text is drawn with the pen, so the gradient reaches the letters through the pen's brush.
    p.setPen(QPen(QBrush(wordInk), 1));
    p.drawText(QRectF(70, 6, 150, 42), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Zelqora"));
    QFont sub = QvFont::px(12);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(sub);
    p.setPen(night ? QColor(154, 148, 138) : QColor(139, 126, 106));
    p.drawText(QRectF(72, 46, 148, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("云手机"));
    p.restore();
}

void LoginArt::paintIcon(QPainter &p, const QRectF &r, Icon icon)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(r.topLeft());
    // Icons are laid out on an 18x18 grid; a rectangle that is not square stretches them.
    p.scale(r.width() / 18.0, r.height() / 18.0);
    const QColor gold(212, 163, 74);
    p.setPen(QPen(gold, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (icon == Icon::phone) {
        p.drawRoundedRect(QRectF(4.5, 1.5, 9, 15), 2.2, 2.2);
        p.drawLine(QPointF(7.5, 13.6), QPointF(10.5, 13.6));
    } else {
        // The half ellipse ends at y = 6.3, where the two straight lines pick it up and run to
        // 8.2, slightly into the body that starts at 8, so no gap shows.
        p.drawArc(QRectF(5, 1.8, 8, 9), 0, 180 * 16);
        p.drawLine(QPointF(5, 6.3), QPointF(5, 8.2));
        p.drawLine(QPointF(13, 6.3), QPointF(13, 8.2));
        p.drawRoundedRect(QRectF(3, 8, 12, 8.5), 2, 2);
        p.setBrush(gold);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(9, 12), 1.3, 1.3);
    }
    p.restore();
}
