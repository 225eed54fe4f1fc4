#pragma once

#include "api/ApiError.h"
#include "api/ThumbSlotGate.h"
#include "async/Clock.h"
#include "async/CancelToken.h"
#include "models/DeviceItem.h"
#include "models/Ticket.h"
#include "models/UserFlags.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSize>
#include <optional>

class QNetworkAccessManager;

// How a stored ticket fared with the server: the caller keeps a ticket it could not check.
enum class TicketCheck {
    Valid,      // the server confirmed it
    Refused,    // the server answered, and not positively
    Unreachable // no answer about the ticket (transport failure, a body that is not a JSON object)
};

// The business-server client. Every operation is a coroutine that returns its result or throws
// ApiError, TransportError or JsonError (operations documented as "never raise" excepted).
// Lives on the GUI thread; any number of requests may be in flight.
class QvApi : public QObject
{
    Q_OBJECT
public:
    using Fields = QMap<QString, QString>;

    // session: the long-lived manager business requests run on; null creates one owned here.
    explicit QvApi(QNetworkAccessManager *session = nullptr, QObject *parent = nullptr);
    ~QvApi() override;

    // The process-wide client, built on first use.
    static QvApi *shared();

    QNetworkAccessManager *session() const { return m_session; }
    // Inactivity limit of one request; tests shorten it.
    int requestTimeoutMs() const { return m_requestTimeoutMs; }
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }

    // ---- request machinery (QvApiRequest.cpp)

    // base + "/" + path, each trimmed of "/" (the base also of white space); throws ApiError
    // "坏的 API 地址" when the result is no usable address.
    static QUrl url(const QString &apiBase, const QString &path);
    // A base address as tickets keep it: trimmed of white space, then of "/" at both ends.
    static QString normalizedBase(const QString &apiBase);
    // url() with the query replaced by the given items; an empty map keeps the path's own query.
    static QUrl queryUrl(const QString &apiBase, const QString &path, const Fields &query);
    // "Accept", and with a non-empty token the "token" and "Authorization: Bearer" headers.
    static void applyAuth(QNetworkRequest &request, const std::optional<QString> &token);
    // Percent-encoding of form names and values: letters, digits and !$'()*,-./:;?@_~ stay.
    static QByteArray percentEncode(const QString &text);
    // The form body; a present token (even empty) is added as the "token" field unless the
    // caller gave one.
    static QByteArray formBody(Fields fields, const std::optional<QString> &token);
    // Judges a reply body and its HTTP status (-1 when none); returns the reply object or throws.
    static QJsonObject judge(int status, const QByteArray &body);

    // A request to url with the client's time-out and the default cache policy, no headers yet.
    QNetworkRequest makeRequest(const QUrl &url) const;

    QCoro::Task<QJsonObject> get(QString apiBase, QString path, std::optional<QString> token,
                                 Fields query = {}, CancelToken cancel = {});
    QCoro::Task<QJsonObject> formRequest(QByteArray method, QString apiBase, QString path, Fields fields,
                                         std::optional<QString> token, CancelToken cancel = {});
    // Performs a prepared request and judges its reply. Cancelling aborts it (TransportError).
    QCoro::Task<QJsonObject> send(QNetworkRequest request, QByteArray method, QByteArray body,
                                  CancelToken cancel = {});
    // POST with the ticket; a reply that is not positive throws "msg" or "操作失败".
    QCoro::Task<> postOk(Ticket ticket, QString path, Fields fields, CancelToken cancel = {});
    // POST of a device command ("sbid" copied from "id"); not positive throws errMsg or "操作失败".
    QCoro::Task<> deviceForm(Ticket ticket, QString path, Fields fields, CancelToken cancel = {});

    // ---- sign-in, ticket check, rights, sign-out, profile flags (QvApiAuth.cpp)

    QCoro::Task<Ticket> loginPersonal(QString apiBase, QString username, QString password);
    QCoro::Task<Ticket> loginStaff(QString apiBase, QString username, QString password);
    // Never throws.
    QCoro::Task<TicketCheck> checkTicket(Ticket ticket);
    // Never throws; true only when checkTicket() is Valid.
    QCoro::Task<bool> restoreOk(Ticket ticket);
    QCoro::Task<bool> staffHasDeviceOps(Ticket ticket);
    // Never throws; the reply is ignored.
    QCoro::Task<> logout(Ticket ticket);
    // Never throws; the neutral flags when the profile cannot be read.
    QCoro::Task<UserFlags> userFlags(Ticket ticket);

    // ---- device list (QvApiDevices.cpp)

    // Every phone of the account, page after page (200 a page, at most 50 pages).
    QCoro::Task<QList<DeviceItem>> listDevices(Ticket ticket);

    // ---- account: SMS codes, registration, reset, profile edits (QvApiAccount.cpp)

    // ---- customer folders (QvApiFolders.cpp)

    // ---- staff work groups and maintenance (QvApiStaff.cpp)

    // ---- streams (QvApiStreams.cpp)

    // ---- device commands, remarks, grants (QvApiCommands.cpp)

    // ---- apps and packages (QvApiApps.cpp)

    // ---- thumbnails, screenshots, avatar (QvApiThumbs.cpp)

    // Learns the thumbnail gateway and scale once (until resetThumbState) from the stream
    // configuration; a failed configuration leaves the fallback "http://<api host>:60009".
    // Never throws.
    QCoro::Task<> ensureThumbGateway(Ticket ticket);
    void commitThumbGateway(const QString &raw, const QString &scale, const Ticket &ticket);
    static QString normalizeThumbGateway(const QString &raw, const Ticket &ticket);
    std::optional<QString> thumbGateway() const;
    QString thumbScale() const;
    // Asks the business server to sign a media address; empty when none was issued. Updates the
    // privacy hold of customer accounts. Never throws.
    QCoro::Task<QString> signedPath(Ticket ticket, QString path, Fields fields);
    // A complete http(s) address as it stands, else base + path ("/backend" dropped from the path).
    static std::optional<QUrl> joinMedia(const QString &base, const QString &path);
    // A customer's phone under maintenance shows no picture and opens no window for 45 s.
    void markPrivacyHold(qint64 deviceId, bool held);
    bool isPrivacyHeld(qint64 deviceId); // any thread
    // Time source of the hold and of screenshot file names; tests inject a ManualClock.
    void setThumbClock(Clock *clock);

    // Still thumbnails. Callers hold a slot of thumbSlots() around fetchThumbBytes and check the
    // privacy hold themselves. Never throw.
    QCoro::Task<std::optional<QByteArray>> fetchThumbBytes(Ticket ticket, qint64 sbid, CancelToken cancel = {});
    QCoro::Task<std::optional<QByteArray>> jpegGet(QUrl url, bool rejectPlaceholder, CancelToken cancel = {});
    static bool isRealJpeg(QByteArrayView bytes);
    static std::optional<QSize> jpegPixelSize(QByteArrayView bytes);
    std::optional<QByteArray> cachedThumb(qint64 sbid) const;
    void invalidateThumb(qint64 sbid);
    void resetThumbState();
    QCoro::Task<std::optional<QUrl>> thumbLiveUrl(Ticket ticket, qint64 sbid);
    ThumbSlotGate &thumbSlots() { return m_thumbSlots; }
    // Limits of one image fetch: inactivity (8 s) and overall (12 s); tests shorten them.
    void setThumbTimeouts(int transferMs, int overallMs);

    // Screenshots (QvApiThumbsMedia.cpp): the full-size picture, cached as the phone's still and
    // written under <pictures>/Zelqora/截图; returns the file's URL.
    QCoro::Task<QUrl> saveSnapshot(Ticket ticket, qint64 sbid);
    QCoro::Task<QByteArray> snapBytes(QUrl url);
    // Where screenshots go; empty (the default) means the platform's pictures folder.
    void setPicturesFolder(const QString &dir) { m_picturesFolder = dir; }

    // Avatar (QvApiThumbsMedia.cpp): upload returns the new signed address; download never throws.
    QCoro::Task<QString> uploadAvatar(Ticket ticket, QByteArray jpeg);
    QCoro::Task<std::optional<QByteArray>> avatarBytes(Ticket ticket, QString raw);

    // ---- commerce and redeem codes (QvApiCommerce.cpp)

    // ---- support chat (QvApiSupport.cpp)

private:
    // What an operation throws when the client went away while it waited.
    static TransportError goneError();

    // ---- private state: request machinery
    QNetworkAccessManager *m_session = nullptr;
    int m_requestTimeoutMs = 60000;

    // ---- private state: account

    // ---- private state: folders

    // ---- private state: staff

    // ---- private state: streams

    // ---- private state: commands

    // ---- private state: apps

    // ---- private state: thumbnails
    QNetworkAccessManager *thumbSession();
    QNetworkAccessManager *m_thumbSession = nullptr; // image fetches only; made on first use
    int m_thumbTransferMs = 8000;
    int m_thumbOverallMs = 12000;
    // Guards the four fields below; held for the field access only, never across a request.
    mutable QMutex m_thumbLock;
    std::optional<QString> m_thumbGw;
    QString m_thumbScale = QStringLiteral("15");
    QHash<qint64, QByteArray> m_thumbCache;          // last accepted still per phone
    QHash<qint64, QDateTime> m_privacyHoldUntil;
    ThumbSlotGate m_thumbSlots{3};
    Clock *m_thumbClock = Clock::system();
    QString m_picturesFolder;

    // ---- private state: commerce

    // ---- private state: support
};
