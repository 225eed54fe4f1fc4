// The support desk: one chat thread per customer, text messages, file uploads (read strictly, byte
// for byte) and the stored files. The desk answers every message the customer sends after a
// configurable delay.
//
//   cs/thread  POST  opens the thread (the desk greets once) -> {"ok":true,"data":{...}}
//   cs/poll    POST  after_id -> {"code":0,"data":{"messages":[messages with a larger id]}}
//   cs/send    POST  body -> {"code":0,"data":message}; blank or over 2000 characters refused
//   cs/upload  POST  multipart, one part "file" (UploadBody) -> {"code":0,"data":message}; 400 for a
//                    malformed body, 413 over 5,242,880 bytes
//   cs/file    GET   id -> the stored bytes with the part's content type; 404 otherwise
//
// Control: POST /_sim/support/config {"replyDelayMs":N (default 800),"pollScrambled":bool}, POST
// /_sim/support/say {"account","body","fileName","contentType","data" (Base64)} (a desk message,
// with an attachment when "data" is given, or with a generated one of "size" bytes, announced by
// its length and streamed as the client reads), GET /_sim/support/lastUpload ({"contentType","body"
// as Base64,"error"} of the last upload, accepted or not). "pollScrambled" answers polls with
// their messages in reverse order and the first of them once more at the end.
#include "backend/Backend.h"
#include "backend/UploadBody.h"
#include "core/HostileReply.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>

namespace {
constexpr qsizetype kUploadLimit = 5'242'880;
constexpr int kBodyLimit = 2000;
constexpr int kDefaultReplyDelayMs = 800;

struct Message
{
    qint64 id = 0;
    QString owner; // the customer whose thread holds it
    QString fromRole; // "user" for the customer, "agent" for the desk
    QString fromName;
    QString kind; // "text", "image" or "file"
    QString body;
    QString fileName;
    QByteArray file;
    QByteArray fileType;
    QString createdAt;
    qint64 generatedSize = 0; // a large file made up when fetched (HostileReply::huge), not stored
};

QJsonObject refuse(const QString &msg)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}};
}

class SupportModule : public SimModule
{
public:
    void install(SimContext &ctx) override;
    void reset() override
    {
        ++m_generation; // answers still scheduled belong to the old world
        m_messages.clear();
        m_threads.clear();
        m_nextId = 1;
        m_replyDelayMs = kDefaultReplyDelayMs;
        m_pollScrambled = false;
        m_lastUpload = {};
    }

private:
    QJsonObject openThread(const Account &account);
    QJsonObject poll(const HttpRequest &request, const Account &account) const;
    QJsonObject sendText(const HttpRequest &request, const Account &account);
    // The customer of a raw support request, or nullptr once the refusal is sent: no live session
    // is refused with refusedStatus, a staff session is answered as an unknown path (the staff
    // server has no support desk), as the wrapped routes do.
    const Account *customer(const HttpRequest &request, const ResponderPtr &responder, int refusedStatus) const;
    void upload(const HttpRequest &request, const ResponderPtr &responder);
    void serveFile(const HttpRequest &request, const ResponderPtr &responder);
    Message &append(Message message);
    void answerLater(const QString &owner, const QString &text);
    static QJsonObject json(const Message &m);
    void installControl(SimContext &ctx);

    World *m_world = nullptr;
    QObject *m_owner = nullptr;
    QList<Message> m_messages;
    QSet<QString> m_threads;
    qint64 m_nextId = 1;
    int m_replyDelayMs = kDefaultReplyDelayMs;
    bool m_pollScrambled = false;
    quint64 m_generation = 0;
    QJsonObject m_lastUpload;
};

void SupportModule::install(SimContext &ctx)
{
    m_world = &ctx.world;
    m_owner = ctx.owner;
    using Backend::Family;
    ctx.api.post(QStringLiteral("cs/thread"),
                 Backend::signedIn(ctx.world, Family::Customer, [this](const HttpRequest &, Account &a) { return openThread(a); }));
    ctx.api.post(QStringLiteral("cs/poll"),
                 Backend::signedIn(ctx.world, Family::Customer, [this](const HttpRequest &r, Account &a) { return poll(r, a); }));
    ctx.api.post(QStringLiteral("cs/send"),
                 Backend::signedIn(ctx.world, Family::Customer, [this](const HttpRequest &r, Account &a) { return sendText(r, a); }));
    ctx.api.handle(QStringLiteral("POST"), QStringLiteral("cs/upload"),
                   [this](const HttpRequest &r, const ResponderPtr &p) { upload(r, p); });
    ctx.api.handle(QStringLiteral("GET"), QStringLiteral("cs/file"),
                   [this](const HttpRequest &r, const ResponderPtr &p) { serveFile(r, p); });
    installControl(ctx);
}

Message &SupportModule::append(Message message)
{
    message.id = m_nextId++;
    message.createdAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_messages.append(std::move(message));
    return m_messages.last();
}

void SupportModule::answerLater(const QString &owner, const QString &text)
{
    const auto answer = [this, owner, text, generation = m_generation] {
        if (generation != m_generation)
            return;
        append({0, owner, QStringLiteral("agent"), QStringLiteral("客服"), QStringLiteral("text"), text});
    };
    if (m_replyDelayMs <= 0)
        answer();
    else
        QTimer::singleShot(m_replyDelayMs, m_owner, answer);
}

QJsonObject SupportModule::json(const Message &m)
{
    QJsonObject o{{QStringLiteral("id"), m.id},
                  {QStringLiteral("fromRole"), m.fromRole},
                  {QStringLiteral("fromName"), m.fromName},
                  {QStringLiteral("kind"), m.kind},
                  {QStringLiteral("body"), m.body},
                  {QStringLiteral("hasFile"), !m.file.isEmpty() || m.generatedSize > 0},
                  {QStringLiteral("createdAt"), m.createdAt}};
    if (!m.fileName.isEmpty())
        o.insert(QStringLiteral("fileName"), m.fileName);
    return o;
}

QJsonObject SupportModule::openThread(const Account &account)
{
    if (!m_threads.contains(account.username)) {
        m_threads.insert(account.username);
        append({0, account.username, QStringLiteral("agent"), QStringLiteral("客服"), QStringLiteral("text"),
                QStringLiteral("您好，这里是 Zelqora 客服，请问有什么可以帮您？")});
    }
    return Backend::ok(QJsonObject{{QStringLiteral("threadId"), account.username}, {QStringLiteral("title"), QStringLiteral("在线客服")}});
}

QJsonObject SupportModule::poll(const HttpRequest &request, const Account &account) const
{
    bool ok = false;
    const qint64 after = request.field(QStringLiteral("after_id")).toLongLong(&ok);
    if (!ok)
        return refuse(QStringLiteral("参数错误"));
    QJsonArray list;
    for (const Message &m : m_messages) {
        if (m.owner == account.username && m.id > after)
            list.append(json(m));
    }
    if (m_pollScrambled && !list.isEmpty()) {
        QJsonArray scrambled;
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            scrambled.append(list.at(i));
        scrambled.append(list.last());
        list = scrambled;
    }
    return {{QStringLiteral("code"), 0}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("messages"), list}}}};
}

QJsonObject SupportModule::sendText(const HttpRequest &request, const Account &account)
{
    const QString body = request.field(QStringLiteral("body"));
    if (body.trimmed().isEmpty())
        return refuse(QStringLiteral("消息不能为空"));
    if (body.size() > kBodyLimit)
        return refuse(QStringLiteral("消息太长"));
    const QString name = account.nickname.isEmpty() ? account.username : account.nickname;
    const Message &stored = append({0, account.username, QStringLiteral("user"), name, QStringLiteral("text"), body});
    const QJsonObject reply{{QStringLiteral("code"), 0}, {QStringLiteral("data"), json(stored)}};
    answerLater(account.username, QStringLiteral("已收到：") + body.left(30) + QStringLiteral("，客服正在处理。"));
    return reply;
}

const Account *SupportModule::customer(const HttpRequest &request, const ResponderPtr &responder,
                                       int refusedStatus) const
{
    const Account *account = Backend::authenticate(request, *m_world);
    if (!account) {
        responder->send(HttpReply::json(Backend::refused(), refusedStatus));
        return nullptr;
    }
    if (account->role != AccountRole::Customer) {
        responder->send(Router::unknownPath());
        return nullptr;
    }
    return account;
}

void SupportModule::upload(const HttpRequest &request, const ResponderPtr &responder)
{
    const Account *account = customer(request, responder, 200);
    if (!account)
        return;
    UploadBody part;
    const QString error = UploadBody::read(request.header("Content-Type"), request.body, part);
    m_lastUpload = {{QStringLiteral("contentType"), QString::fromLatin1(request.header("Content-Type"))},
                    {QStringLiteral("body"), QString::fromLatin1(request.body.toBase64())},
                    {QStringLiteral("error"), error}};
    if (!error.isEmpty()) {
        responder->send(HttpReply::json(Backend::fail(QStringLiteral("上传格式错误：") + error), 400));
        return;
    }
    if (part.fieldName != "file") {
        responder->send(HttpReply::json(Backend::fail(QStringLiteral("缺少文件")), 400));
        return;
    }
    if (part.content.size() > kUploadLimit) {
        responder->send(HttpReply::json(Backend::fail(QStringLiteral("文件超过 5MB")), 413));
        return;
    }
    if (part.content.isEmpty()) {
        responder->send(HttpReply::json(Backend::fail(QStringLiteral("文件为空")), 400));
        return;
    }
    Message m;
    m.owner = account->username;
    m.fromRole = QStringLiteral("user");
    m.fromName = account->nickname.isEmpty() ? account->username : account->nickname;
    m.kind = part.contentType.startsWith("image/") ? QStringLiteral("image") : QStringLiteral("file");
    m.fileName = QString::fromUtf8(part.fileName);
    m.file = part.content;
    m.fileType = part.contentType;
    const QString fileName = m.fileName;
    responder->send(HttpReply::json({{QStringLiteral("code"), 0}, {QStringLiteral("data"), json(append(std::move(m)))}}));
    answerLater(account->username, QStringLiteral("已收到文件 ") + fileName);
}

void SupportModule::serveFile(const HttpRequest &request, const ResponderPtr &responder)
{
    const Account *account = customer(request, responder, 401);
    if (!account)
        return;
    bool ok = false;
    const qint64 id = request.queryValue(QStringLiteral("id")).toLongLong(&ok);
    for (const Message &m : m_messages) {
        if (ok && m.id == id && m.owner == account->username && m.generatedSize > 0) {
            HostileReply::huge(responder, m.generatedSize, true);
            return;
        }
        if (ok && m.id == id && m.owner == account->username && !m.file.isEmpty()) {
            HttpReply reply;
            reply.contentType = m.fileType;
            reply.body = m.file;
            responder->send(reply);
            return;
        }
    }
    responder->send(HttpReply::json(Backend::fail(QStringLiteral("文件不存在")), 404));
}

void SupportModule::installControl(SimContext &ctx)
{
    const auto done = [] { return QJsonObject{{QStringLiteral("ok"), true}}; };
    ctx.control.post(QStringLiteral("/_sim/support/config"), [this, done](const HttpRequest &request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.contains(QStringLiteral("replyDelayMs")))
            m_replyDelayMs = qMax(0, body.value(QStringLiteral("replyDelayMs")).toInt());
        if (body.contains(QStringLiteral("pollScrambled")))
            m_pollScrambled = body.value(QStringLiteral("pollScrambled")).toBool();
        return done();
    });
    // A message from the desk, as if an agent typed it.
    ctx.control.post(QStringLiteral("/_sim/support/say"), [this](const HttpRequest &request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        Message m;
        m.owner = body.value(QStringLiteral("account")).toString(QStringLiteral("demo"));
        m.fromRole = QStringLiteral("agent");
        m.fromName = QStringLiteral("客服");
        m.kind = QStringLiteral("text");
        m.body = body.value(QStringLiteral("body")).toString();
        if (body.contains(QStringLiteral("data"))) {
            // Any name and type the desk likes, so clients meet hostile names and bad pictures.
            m.file = QByteArray::fromBase64(body.value(QStringLiteral("data")).toString().toLatin1());
            m.fileName = body.value(QStringLiteral("fileName")).toString();
            m.fileType = body.value(QStringLiteral("contentType")).toString(QStringLiteral("application/octet-stream")).toLatin1();
            m.kind = m.fileType.startsWith("image/") ? QStringLiteral("image") : QStringLiteral("file");
        } else if (body.contains(QStringLiteral("size"))) {
            m.generatedSize = qMax<qint64>(1, body.value(QStringLiteral("size")).toInteger());
            m.fileName = body.value(QStringLiteral("fileName")).toString();
            m.kind = QStringLiteral("file");
        }
        const qint64 id = append(std::move(m)).id;
        return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("id"), id}};
    });
    ctx.control.get(QStringLiteral("/_sim/support/lastUpload"), [this](const HttpRequest &) { return m_lastUpload; });
}
} // namespace

SIM_REGISTER_MODULE(SupportModule)
