#pragma once

#include "cards/DeviceCardAction.h"
#include "common/AppContext.h"
#include "models/DeviceItem.h"

#include <QDate>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

class DevicePhoneCard;
class DeviceThumbView;

// The upper part of a device card: the phone's thumbnail with dimming, bottom shade, status pills,
// lease tip and (wall cards) the "更多操作" button. Reads everything from its card; a click
// anywhere but on the button opens the phone.
class PreviewWell : public QWidget
{
    Q_OBJECT
public:
    PreviewWell(const AppContext &ctx, DevicePhoneCard *card);

    DeviceThumbView *thumb() const { return m_thumb; }
    // Height for a width, by the style's ratio (9:16, or 16:9 for landscape wall cards).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    qreal aspect() const; // width / height
    qreal cornerRadius() const;

    // Re-reads the card's inputs (device, selection, style, orientation, casting).
    void refresh();

    // Hit zone of the "更多操作" button in well coordinates (empty on home cards).
    QRect moreButtonRect() const;
    // Texts drawn over the picture, for tests: the pills and the lease tip.
    QStringList pillTexts() const;
    QString tipText() const;
    // Where the well paints opaquely whatever it shows (all but its rounded corners), in well
    // coordinates: what lies beneath there never shows.
    QRegion solidRegion() const;
    // What the overlay's look depends on; the overlay redraws its cached picture when it changes.
    QString overlayKey() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class Overlay;
    friend class Overlay;
    void layoutThumb();
    QPainterPath clipShape() const;
    void paintOverlay(QPainter &p);

    AppContext m_ctx;
    DevicePhoneCard *m_card;
    DeviceThumbView *m_thumb;
    Overlay *m_overlay;
    bool m_pressed = false;
    // clipShape()'s last answer and what it was made from.
    mutable QPainterPath m_shape;
    mutable QRectF m_shapeFace;
    mutable QSize m_shapeSize;
    mutable int m_shapeStyle = -1;
    // The well's shape filled with the preview colour, kept while shape and colour stay.
    QPixmap m_bg;
    QPainterPath m_bgShape;
    QRgb m_bgColor = 0;
    // The lease tip of the last (expiry, day) asked for: reading it costs a date parse.
    mutable QString m_tipExpire;
    mutable QDate m_tipDay;
    mutable QString m_tip;
};
