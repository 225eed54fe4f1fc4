#pragma once

#include "api/ApiError.h"
#include "api/ThumbSlotGate.h"
#include "async/Clock.h"
#include "async/CancelToken.h"
#include "models/DeviceItem.h"
#include "models/Ticket.h"
#include "models/UserFlags.h"
#include "models/DeviceAppItem.h"
#include "models/DeviceGroup.h"
#include "models/OpsWorkGroup.h"
#include "models/ShelfPkg.h"
#include "models/StreamOpen.h"
#include "models/CsMsg.h"
#include "models/PayOutcome.h"
#include "models/Product.h"
#include "models/RedeemCard.h"

#include <QByteArray>
#include <QImage>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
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
    Refused,    // the server judged the ticket: its reply was not positive
    Unreachable // no answer about the ticket (transport failure, a server error status of 500
                // or more, a body that is not a JSON object)
};

// The verdict with the failure's own text, so a caller can show why a ticket went unchecked.
struct TicketCheckResult
{
    TicketCheck check = TicketCheck::Unreachable;
    QString errorText;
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
    // A reply as it came, before judge(): its HTTP status (-1 when none) and body.
    struct RawReply
    {
        int status = -1;
        QByteArray body;
    };
    // send() without the judging: transport failures throw, every reply with a status returns.
    QCoro::Task<RawReply> transfer(QNetworkRequest request, QByteArray method, QByteArray body,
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
    QCoro::Task<TicketCheckResult> checkTicketWithText(Ticket ticket);
    // Never throws; true only when checkTicket() is Valid.
    QCoro::Task<bool> restoreOk(Ticket ticket);
    QCoro::Task<bool> staffHasDeviceOps(Ticket ticket);
    // Never throws; the reply is ignored.
    QCoro::Task<> logout(Ticket ticket);
    // Never throws; the neutral flags when the profile cannot be read.
    QCoro::Task<UserFlags> userFlags(Ticket ticket);

    // ---- device list (QvApiDevices.cpp)

    struct DeviceListing
    {
        QList<DeviceItem> devices;
        // The fetch stopped at its page limit while the server had, or may have had, more:
        // the last page was full and the total was unknown or not yet reached.
        bool capped = false;
    };
    // Every phone of the account, page after page (200 a page, at most 50 pages), and whether
    // the page limit cut the list short.
    QCoro::Task<DeviceListing> listDevicesUpToCap(Ticket ticket);
    // The phones alone.
    QCoro::Task<QList<DeviceItem>> listDevices(Ticket ticket);

    // ---- account: SMS codes, registration, reset, profile edits (QvApiAccount.cpp)

    // A picture challenge fetched before an SMS code is requested: the user types its answer.
    struct SmsCaptcha
    {
        QString uuid;  // handle sent back with the answer
        QImage image;  // null when the reply carried no readable picture
    };
    // The answer to an SMS code request: uuid is the whole handle to pass as telUuid.
    struct SmsCodeSent
    {
        QString uuid;
        QString stub;
    };
    // Positive envelope, else throws "msg" when it is text (even empty), else the fallback.
    static void requireEnvelope(const QJsonObject &reply, const QString &fallback);
    // Reads the handle (and its third "|" piece) from a positive code reply.
    static SmsCodeSent smsCodeSent(const QJsonObject &reply);

    // None of these sends a token. fetchCaptcha is GET "auth/code".
    QCoro::Task<SmsCaptcha> fetchCaptcha(QString apiBase);
    // Throws "请填写图形验证码" before any request when the answer is blank.
    QCoro::Task<SmsCodeSent> sendSms(QString apiBase, QString tel, QString type, QString captchaUuid,
                                     QString captchaCode);
    QCoro::Task<Ticket> loginSms(QString apiBase, QString tel, QString telUuid, QString telCode);
    // ("register" is a C++ keyword.)
    QCoro::Task<> registerAccount(QString apiBase, QString tel, QString password, QString nick, QString telUuid,
                                  QString telCode);
    QCoro::Task<> forget(QString apiBase, QString tel, QString password, QString telUuid, QString telCode);
    QCoro::Task<> setNickname(Ticket ticket, QString nick);
    // fields as the caller gives them ("oldpass", "newpass").
    QCoro::Task<> setPassword(Ticket ticket, Fields fields);

    // ---- customer folders (QvApiFolders.cpp)

    // The unfiled folder (id 0) first, then the reply's folders with an id above 0.
    static QList<DeviceGroup> parseDeviceGroups(const QJsonObject &reply);
    // Never throws: staff get an empty list, a failed request the unfiled folder alone.
    QCoro::Task<QList<DeviceGroup>> listDeviceGroups(Ticket ticket);
    QCoro::Task<> createDeviceGroup(Ticket ticket, QString name);
    QCoro::Task<> renameDeviceGroup(Ticket ticket, qint64 groupId, QString name);
    QCoro::Task<> moveDeviceGroup(Ticket ticket, qint64 deviceId, qint64 groupId);
    QCoro::Task<> deleteDeviceGroup(Ticket ticket, qint64 groupId);

    // ---- staff work groups and maintenance (QvApiStaff.cpp)

    // Ids in the given order, decimal, joined by "," (no filtering).
    static QString joinIds(const QList<qint64> &ids);
    static QList<OpsWorkGroup> parseOpsGroups(const QJsonObject &reply);
    // The one line a network query shows, from a positive reply for askedCount phones.
    static QString networkSummary(const QJsonObject &reply, qsizetype askedCount);
    // The ids initialisation sends: at least 1, no repeats, ascending.
    static QList<qint64> initIds(QList<qint64> ids);

    // Never throws: customers and failed requests get an empty list.
    QCoro::Task<QList<OpsWorkGroup>> listOpsGroups(Ticket ticket);
    QCoro::Task<> createOpsGroup(Ticket ticket, QString name);
    QCoro::Task<> moveOpsGroup(Ticket ticket, QList<qint64> deviceIds, qint64 groupId);
    QCoro::Task<> setOpsState(Ticket ticket, QList<qint64> deviceIds, int state);
    // incoming empty: the server picks phones of the same model.
    QCoro::Task<> adminSwitch(Ticket ticket, QString user, QList<qint64> outgoing, QList<qint64> incoming);
    QCoro::Task<QString> queryNetwork(Ticket ticket, QList<qint64> ids);
    // Both roles; returns the server's text or a summary.
    QCoro::Task<QString> initDevices(Ticket ticket, QList<qint64> deviceIds);

    // ---- streams (QvApiStreams.cpp)

    // The media address and token of a positive start reply; throws when unusable.
    static StreamOpen streamOpenFrom(const QJsonObject &reply);
    // Customers: a refusal mentioning "维护" holds the phone, an accepted start clears the hold.
    QCoro::Task<StreamOpen> startStream(Ticket ticket, qint64 deviceId, CancelToken cancel = {});
    // Never throws.
    QCoro::Task<> stopStream(Ticket ticket, qint64 deviceId, CancelToken cancel = {});
    QCoro::Task<> home(Ticket ticket, qint64 deviceId, CancelToken cancel = {});

    // ---- device commands, remarks, grants (QvApiCommands.cpp)

    // The trimmed remark; throws "名称不能为空" or "名称最多 40 字" (user-perceived characters).
    static QString checkedRemark(const QString &name);
    // A control action (see CtrlPaths) on one phone; home and initialisation use their own calls.
    QCoro::Task<> runCtrl(Ticket ticket, QString action, qint64 deviceId);
    QCoro::Task<> setDeviceRemark(Ticket ticket, qint64 deviceId, QString name);
    QCoro::Task<> authTo(Ticket ticket, QList<qint64> deviceIds, QString user, int hours);
    // asSharee: the caller received the grant and gives it back.
    QCoro::Task<> authBack(Ticket ticket, QList<qint64> deviceIds, bool asSharee);
    QCoro::Task<> moveTo(Ticket ticket, QList<qint64> deviceIds, QString user);

    // ---- apps and packages (QvApiApps.cpp)

    static QList<DeviceAppItem> parseDeviceApps(const QJsonObject &reply);
    static QList<ShelfPkg> parsePkgs(const QJsonObject &reply);
    // Icon addresses from "data"."urls": relative ones joined to apiBase; only http(s) kept.
    static QMap<QString, QUrl> parseIconUrls(const QJsonObject &reply, const QString &apiBase);
    // ".ipa" keys (any case) install as apps, everything else as plug-ins.
    static QString installPath(Role role, const QString &objectKey);

    QCoro::Task<QList<DeviceAppItem>> listDeviceApps(Ticket ticket, qint64 deviceId);
    // Never throws: failures give an empty map.
    QCoro::Task<QMap<QString, QUrl>> appIconUrls(Ticket ticket, qint64 deviceId, QStringList bundles);
    QCoro::Task<> runApp(Ticket ticket, qint64 deviceId, QString bundle);
    QCoro::Task<> uninstallApp(Ticket ticket, qint64 deviceId, QString bundle);
    QCoro::Task<QList<ShelfPkg>> listPkgs(Ticket ticket, QString shelf);
    QCoro::Task<> installPkg(Ticket ticket, qint64 deviceId, QString objectKey);

    // ---- thumbnails, screenshots, avatar (QvApiThumbs.cpp)

    // Learns the thumbnail gateway and scale once (until resetThumbState) from the stream
    // configuration; a failed configuration leaves the fallback "http://<api host>:60009".
    // Never throws.
    QCoro::Task<> ensureThumbGateway(Ticket ticket);
    void commitThumbGateway(const QString &raw, const QString &scale, const Ticket &ticket);
    static QString normalizeThumbGateway(const QString &raw, const Ticket &ticket);
    std::optional<QString> thumbGateway() const;
    QString thumbScale() const;
    // Asks the business server to sign a media address; empty when none was issued or cancelled.
    // Updates the privacy hold of customer accounts. Never throws.
    QCoro::Task<QString> signedPath(Ticket ticket, QString path, Fields fields, CancelToken cancel = {});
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

    // A price quote: the total and one unit's price as CatalogUi::money texts, empty when unknown.
    struct Quote
    {
        QString amount;
        QString unit;
    };

    // The catalogue in reply order. Rows without an id or lease days and test rows are dropped;
    // switch products (proDays 0 or less) stay, the shelves sort them out (CatalogUi::forShelf).
    QCoro::Task<QList<Product>> products(Ticket ticket);
    // Never throws; empty texts when the server gives no quote. Units below 1 are asked as 1.
    QCoro::Task<Quote> productQuote(Ticket ticket, QString pid, qint64 nums);
    // Places an order; extra fields (e.g. "sbids") win over the built-in ones. Throws what the
    // request throws; every reply that gets through becomes a PayOutcome.
    QCoro::Task<PayOutcome> payCheckout(Ticket ticket, QString pid, qint64 nums, QString type, Fields extra = {});
    // Never throws: a failed (or cancelled) request reads as not yet arrived.
    QCoro::Task<bool> orderArrived(Ticket ticket, QString orderId, CancelToken cancel = {});
    // Redeem codes. Both answer "ok" or the text to show and never throw; redeem() without a
    // phone id checks the codes first.
    QCoro::Task<QString> checkRedeem(Ticket ticket, QString card);
    QCoro::Task<QString> redeem(Ticket ticket, QString card, QString sbid);
    // The first page (50) of the account's codes; state 0 for all. Never throws.
    QCoro::Task<QList<RedeemCard>> listRedeemCards(Ticket ticket, qint64 state);

    // The pure readers behind the operations above.
    static std::optional<Product> productFromRow(const QJsonObject &row);
    static QList<Product> productsOf(const QJsonObject &reply);
    static Quote quoteOf(const QJsonObject &reply);
    static Fields checkoutFields(const QString &pid, qint64 nums, const QString &type, const Fields &extra);
    static PayOutcome payOutcomeOf(const QJsonObject &reply, const QString &type);
    static QString payUrlOf(const QJsonObject &reply);
    static bool arrivedOf(const QJsonObject &reply);
    static QString redeemResultOf(const QJsonObject &reply, const QString &fallback);
    static std::optional<RedeemCard> redeemCardFromRow(const QJsonObject &row);

    // ---- support chat (QvApiSupport.cpp)

    struct CsPoll
    {
        bool ok = false; // the server answered with a good envelope
        QList<CsMsg> messages;
    };
    // Outcome of a send or upload: the stored message, or the text to show.
    struct CsPosted
    {
        QString err;
        std::optional<CsMsg> msg;
    };
    struct CsFile
    {
        QByteArray bytes;
        QString contentType; // empty when the server named none
    };
    static constexpr qsizetype csUploadLimit = 5242880;
    // What an upload over the limit is refused with.
    static inline const QString csTooLargeText = QStringLiteral("文件太大");

    // None of the four throws; each result carries its failure.
    QCoro::Task<CsPoll> csPoll(Ticket ticket, qint64 afterId);
    QCoro::Task<CsPosted> csSend(Ticket ticket, QString body);
    // Files over csUploadLimit are refused before anything is sent.
    QCoro::Task<CsPosted> csUpload(Ticket ticket, QString filename, QByteArray bytes);
    // An attachment's bytes in memory, for a picture shown in the chat (bounded by
    // ReplyLimit::kSupportFileBytes).
    QCoro::Task<std::optional<CsFile>> csFile(Ticket ticket, qint64 id);

    // How saving an attachment to a file ended.
    enum class CsSaved
    {
        saved,     // the whole file is at the path
        failed,    // no usable answer (bad address, transfer failed, status outside 200..299, no bytes)
        tooLarge,  // the file is larger than the bound
        unwritable // the path could not be written
    };
    // The desk sends more than users may upload: log archives, app packages and short screen
    // recordings besides pictures. 512 MiB holds any of those; the bytes go to disk as they come,
    // so the bound costs no memory.
    static constexpr qint64 csDownloadLimit = qint64(512) << 20;
    // Fetches an attachment (as csFile does) straight into the file at path. The file replaces
    // what was there only once complete; any other outcome leaves the path as it was.
    QCoro::Task<CsSaved> csSaveFile(Ticket ticket, qint64 id, QString path,
                                    qint64 maxBytes = csDownloadLimit);

    static std::optional<CsMsg> parseCsMsg(const QJsonValue &value);
    static QList<CsMsg> parseCsMessages(const QJsonValue &value);
    // A send or upload reply; statusOk is false for an upload answered outside 200..299.
    static CsPosted csPostedOf(const QJsonObject &reply, bool statusOk, const QString &fallback);
    static QByteArray csUploadType(const QString &fileName);

signals:
    // A request made with this token was answered "not signed in" (the envelope's code 401 with a
    // status below 500): the ticket is dead at the server. Emitted while the request's caller is
    // still suspended, so receivers connect with Qt::QueuedConnection.
    void ticketRefused(const QString &token, const QString &message);

private:
    std::optional<QNetworkRequest> csFileRequest(const Ticket &ticket, qint64 id) const;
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
    static Fields appFields(qint64 deviceId, const QString &bundle);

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
