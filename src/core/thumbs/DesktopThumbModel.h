#pragma once

#include "async/CancelToken.h"
#include "models/Ticket.h"
#include "thumbs/StillDecode.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

class Clock;
class LiveThumbSlots;
class MjpegThumbLoader;
class QvApi;

// What one device thumbnail shows and keeps fresh: the maintenance hold, the cached still, a
// fetched still, or live MJPEG frames. Stills pass the client's gate of 3, live streams the 20
// live slots. Every start is named by "<id>-<token>-<epoch>-<live>"; background steps compare it
// after each wait, so superseded work never acts. Main thread only.
class DesktopThumbModel : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        QvApi *api = nullptr;            // null: QvApi::shared()
        LiveThumbSlots *liveSlots = nullptr; // null: LiveThumbSlots::shared()
        Clock *clock = nullptr;          // null: the system clock (waits of 0.8, 8 and 50 s)
        StillDecode::Decoder stillDecode; // null: MjpegParser::decode; runs off the main thread
    };

    explicit DesktopThumbModel(QObject *parent = nullptr);
    DesktopThumbModel(Services services, QObject *parent = nullptr);
    ~DesktopThumbModel() override;

    const QImage &image() const { return m_image; }
    quint64 frameSeq() const { return m_frameSeq; }
    bool privacyHold() const { return m_privacyHold; }
    QString startedFor() const { return m_startedFor; }
    MjpegThumbLoader *loader() const { return m_loader; }

    static QString startKey(qint64 deviceId, const QString &token, qint64 epoch, bool live);

    // Settles its own steps (hold, still, live slot and loader) and returns; the soft still, the
    // hold poll and the address refresh run on. A cancelled `task` (the view's start was
    // superseded) ends the waiting live path.
    QCoro::Task<> start(Ticket ticket, qint64 deviceId, qint64 epoch, bool live, CancelToken task = {});
    // Ends whatever runs and frees the live slot; the last picture stays.
    void stop();

    // Fixture data for the gallery: a picture and the hold flag, without any request.
    void showFixture(const QImage &image, bool hold = false)
    {
        setImage(image);
        setHold(hold);
    }

    static constexpr qint64 kSoftStillMs = 800;
    static constexpr qint64 kHoldPollMs = 8000;
    static constexpr qint64 kRefreshMs = 50000;

signals:
    void imageChanged();
    void frameSeqChanged(quint64 seq);
    void privacyHoldChanged(bool held);

private:
    // One still through the client's gate; a cancelled `cancel` (the start was stopped) gives a
    // slot it is granted straight back and fetches nothing.
    QCoro::Task<> loadStill(Ticket ticket, qint64 deviceId, bool allowReplace, CancelToken cancel);
    QCoro::Task<> softStill(Ticket ticket, qint64 deviceId, CancelToken token);
    QCoro::Task<> holdPoll(Ticket ticket, qint64 deviceId, qint64 epoch, bool live, QString key, CancelToken token);
    QCoro::Task<> refresh(Ticket ticket, qint64 deviceId, QString key, CancelToken token);
    // A hold noticed after a fetch: notice shown, picture cleared, and polled until it ends.
    bool holdAfterFetch(const Ticket &ticket, qint64 deviceId, qint64 epoch, bool live, const QString &key);
    void enterHold(const Ticket &ticket, qint64 deviceId, qint64 epoch, bool live, const QString &key);
    void applyFrame(const QByteArray &jpeg, const QImage &image);
    void setImage(const QImage &image);
    void setHold(bool held);

    QPointer<QvApi> m_api;
    LiveThumbSlots *m_slots;
    Clock *m_clock;
    StillDecode::Decoder m_stillDecode;
    QImage m_image;
    quint64 m_frameSeq = 0;
    bool m_privacyHold = false;
    MjpegThumbLoader *m_loader = nullptr;
    CancelToken m_background; // soft still or hold poll of the running start
    CancelToken m_refresh;    // the running start's address refresh
    CancelToken m_stills;     // the running start's still fetches and decodes
    QString m_startedFor;
    quint64 m_stops = 0; // stop() calls so far: a start that sees this change was ended
};
