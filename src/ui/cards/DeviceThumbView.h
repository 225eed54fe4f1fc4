#pragma once

#include "async/CancelToken.h"
#include "common/AppContext.h"

#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class DesktopThumbModel;
class DeviceIdIndex;

// The picture of one phone inside a card's preview well. Owns one thumbnail model and restarts it
// whenever "<id>-<token>-<epoch>-<live>" changes (sign-in, thumbnail epoch, live flag, a recycled
// view given another phone); stops it when signed out or destroyed. Being hidden stops nothing;
// being out of view (setInView, told by a scrolling wall) makes a live view still: its live slot
// goes back for the cards in view, and the picture it had stays.
// Shows, first match winning: the maintenance hold, the picture, the confirmed-probe notice,
// the empty placeholder. Draws no background of its own.
class DeviceThumbView : public QWidget
{
    Q_OBJECT
public:
    enum class Shows { hold, picture, probe, placeholder };

    DeviceThumbView(const AppContext &ctx, qint64 deviceId, bool live, QWidget *parent = nullptr);
    ~DeviceThumbView() override;

    qint64 deviceId() const { return m_deviceId; }
    void setDeviceId(qint64 id);
    bool live() const { return m_live; }
    void setLive(bool live);
    // Whether the view is in its scroll area's viewport; true unless told otherwise. A live view
    // streams only while in view. Out of view, it keeps the picture it has (stopping its model,
    // nothing fetched) or, having none, shows a still.
    bool inView() const { return m_inView; }
    void setInView(bool inView);
    // Live and in view: what the running start asks for.
    bool streams() const { return m_live && m_inView; }
    // While its wall scrolls, the view starts nothing, so that a fling fetches nothing for the
    // cards it passes; giving a live slot up is never put off. The start it owes follows when the
    // deferral ends.
    bool startsDeferred() const { return m_startsDeferred; }
    void setStartsDeferred(bool deferred);

    // The well's shape in this view's coordinates (pictures are clipped to it); turned = drawn
    // rotated by -90 degrees (a portrait picture filling a landscape well, its top edge on the left).
    void setClipShape(const QPainterPath &shape);
    bool turned() const { return m_turned; }
    void setTurned(bool turned);

    DesktopThumbModel *model() const { return m_model; }
    // The key of the running (or last) start; empty before the first.
    QString taskKey() const { return m_key; }
    QString currentKey() const;
    QString keyFor(bool live) const;
    Shows shows() const;
    // Shows a picture without transparency: every pixel inside the clip shape is covered.
    bool opaquePicture() const;
    // How many times the model was (re)started or stopped by key or sign-in changes.
    int restarts() const { return m_restarts; }

    static inline const QString kHoldText = QStringLiteral("运维维护中，请稍候");
    static inline const QString kProbeText = QStringLiteral("设备维护中，请联系客服。");

    // The picture as painted: aspect-filled, centre-cropped, turned, at device pixels, transparent
    // outside the well's shape. Made once per picture, size and shape, never per paint.
    QImage pictureFrame();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void dropFrame();
    void buildMask(const QSize &px, qreal dpr);
    // The hold, probe or placeholder notice as painted, shared by the views of one size and look:
    // a scrolling wall repaints every card's notice at each step.
    QImage noticeFrame(Shows what);
    void paintNotice(QPainter &p, Shows what);
    void scheduleSync();
    void sync();
    void stopModel();
    bool probeConfirmed() const;

    AppContext m_ctx;
    qint64 m_deviceId;
    bool m_live;
    bool m_inView = true;
    bool m_startsDeferred = false;
    QPainterPath m_clip;
    size_t m_clipHash = 0; // of m_clip's points, naming it in the notice cache
    QImage m_frame;         // pictureFrame()'s result
    qint64 m_frameOf = 0;   // cacheKey of the picture it was made from
    QImage m_mask;          // the clip's coverage (Alpha8) at m_frame's size; null: no clip
    // Per mask row, the columns [first, last) not fully covered; rows fully covered are empty.
    QList<QPair<int, int>> m_maskRows;
    qreal m_frameDpr = 0;
    bool m_turned = false;
    DesktopThumbModel *m_model = nullptr;
    DeviceIdIndex *m_index = nullptr;
    QString m_key;
    bool m_syncQueued = false;
    int m_restarts = 0;
    CancelToken m_task; // the running start's; cancelled when the key changes
};
