#pragma once

#include "CastGeometry.h"
#include "CastGridRequest.h"
#include "cast/DualCastPorts.h"
#include "models/DeviceItem.h"
#include "models/Ticket.h"

#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CastWindowPort;

// A modal question or notice of the window registry.
struct CastAlert
{
    QString message;
    QString informative;
    QStringList buttons; // first = default
};

// The one registry of phone windows: admits, arranges, mirrors touches across and closes them,
// and publishes which phones are open. GUI thread only.
class CastWindowManager : public QObject, public CastTouchMirror
{
    Q_OBJECT
    Q_PROPERTY(bool syncOn READ syncOn NOTIFY syncOnChanged)
    Q_PROPERTY(QString groupInfo READ groupInfo NOTIFY groupInfoChanged)
public:
    static constexpr int kMaxWindows = 30;

    // Created on first use, kept for the whole process.
    static CastWindowManager *shared();

    // Published state.
    const QSet<qint64> &openIds() const { return m_openIds; }
    bool syncOn() const override { return m_syncOn; }
    // "" while synchronisation is off, else "窗口同步 · <n>" ("窗口同步" with no window open).
    QString groupInfo() const { return m_groupInfo; }
    // The list previous/next is resolved against; replaced by every opening given a non-empty one.
    const QList<DeviceItem> &deviceDirectory() const { return m_directory; }

    // Opens the phone's window, or fronts the one already open; null when refused (maintenance
    // hold, 30 windows), after telling the user why.
    CastWindowPort *openReturning(const Ticket &ticket, const DeviceItem &device,
                                  const QList<DeviceItem> &directory, bool skipPrivacyConfirm = false);
    // Opens the devices as compact windows in a cols × rows grid and hands the text to show to
    // request.done. Rows and columns that cannot hold a window's smallest frame on the screen are
    // left out, and the text names the grid that is left (the columns chosen and the rows the
    // screen holds, when the screen is wide enough for the columns), however few phones fill it.
    // When phones were left out the text is also shown in an alert over the new windows. A staff
    // grid with a leased phone asks first and goes on from the answer (see CastGridRequest).
    void openGrid(CastGridRequest request);
    // How many cells a cols × rows grid has on the screen as it is now: the most openGrid places.
    // Without a screen, the grid as asked (clamped as openGrid clamps it).
    int gridCapacity(int cols, int rows) const;
    // Returns the text to show.
    QString toggleSync();
    void setSync(bool on);
    // Hands text to the session of every other registered phone while synchronisation is on.
    void mirrorTouch(qint64 fromDeviceId, const QString &text) override;
    // Closes every window; openIds is empty on return, castClosed follows per window.
    void closeAll();
    // Arranges every window over the screen's available area.
    void tile();
    // Closes the window of from and opens the phone delta places away in the directory.
    void switchAdjacent(qint64 from, int delta, const Ticket &ticket);

    // Registered windows in registration order (the order tile uses).
    QList<qint64> controllerIds() const;
    CastWindowPort *controller(qint64 deviceId) const;

    // Seams; a null function restores the default.
    using WindowFactory = std::function<CastWindowPort *(const Ticket &ticket, const DeviceItem &device)>;
    using ScreenProvider = std::function<std::optional<QRect>()>; // available geometry, or none
    // Shows the alert and never waits for it: answered (if set) later gets the index of the button
    // pressed, -1 for none. The default runner blocks the other windows while the alert is up and
    // closes it unanswered once owner (if set) has gone.
    using AlertRunner =
        std::function<void(const CastAlert &alert, QObject *owner, std::function<void(int)> answered)>;
    using PrivacyCheck = std::function<bool(qint64 deviceId)>;
    using FrameMargins = std::function<QMargins()>; // the window manager's frame around a window
    void setWindowFactory(WindowFactory factory);
    void setScreenProvider(ScreenProvider provider);
    void setAlertRunner(AlertRunner runner);
    void setPrivacyCheck(PrivacyCheck check);
    void setFrameMargins(FrameMargins margins);

signals:
    void openIdsChanged(const QSet<qint64> &ids);
    void syncOnChanged(bool on);
    void groupInfoChanged(const QString &text);

private:
    CastWindowManager();
    ~CastWindowManager() override;

    bool confirmPrivacyGate(const Ticket &ticket, const DeviceItem &device);
    void refreshGroupInfo();
    void setOpenIds(QSet<qint64> ids);
    // Takes the window out of the registry at once; its clean-up still follows its close.
    CastWindowPort *unregister(qint64 deviceId);
    void scheduleCleanup(qint64 deviceId, CastWindowPort *window);
    void cleanup(qint64 deviceId, CastWindowPort *window);
    std::optional<QRect> screen() const;
    void alert(const CastAlert &a, QObject *owner = nullptr, std::function<void(int)> answered = {}) const;
    CastGeometry::GridCells gridCells(const QRect &area, int cols, int rows) const;
    // The grid itself, once nothing more is to be asked.
    void placeGrid(const CastGridRequest &request);

    QSet<qint64> m_openIds;
    bool m_syncOn = false;
    QString m_groupInfo;
    QList<DeviceItem> m_directory;
    std::vector<std::pair<qint64, CastWindowPort *>> m_controllers;
    std::vector<CastWindowPort *> m_closing; // out of the registry, clean-up pending

    WindowFactory m_factory;
    ScreenProvider m_screen;
    AlertRunner m_alert;
    PrivacyCheck m_privacyHeld;
    FrameMargins m_frameMargins;
};
