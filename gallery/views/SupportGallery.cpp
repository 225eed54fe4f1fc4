// The support drawer over the window: a conversation with both sides' text, a file and a
// picture; the drawer while it connects; a staff account's explanation; the picture preview.
// A canned network stands in for the support desk.

#include "CannedReply.h"
#include "GalleryRegistry.h"

#include "api/QvApi.h"
#include "async/Clock.h"
#include "chrome/DuneBackdrop.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "support/CsImageBubble.h"
#include "support/CsPreviewSheet.h"
#include "support/SupportDrawer.h"
#include "support/SupportLog.h"

#include <QBuffer>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cstring>

namespace {

const QString kBase = QStringLiteral("https://gallery.invalid/backend");
const QSize kWindow{1000, 660};

QImage screenPicture()
{
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient wash(0, 0, 320, 200);
    wash.setColorAt(0, QColor(28, 36, 52));
    wash.setColorAt(1, QColor(12, 14, 20));
    p.fillRect(image.rect(), wash);
    p.setPen(QColor(232, 163, 61));
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("云机 #100012 · 黑屏"));
    p.end();
    return image;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QJsonObject msg(qint64 id, const char *role, const QString &body, const QString &fileName = {},
                bool hasFile = false)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("fromRole"), QString::fromLatin1(role)},
            {QStringLiteral("body"), body},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("hasFile"), hasFile},
            {QStringLiteral("kind"), hasFile && fileName.endsWith(QLatin1String(".png"))
                                         ? QStringLiteral("image")
                                         : QStringLiteral("text")}};
}

QByteArray answerFor(const QString &path)
{
    QJsonObject reply{{QStringLiteral("code"), 0}};
    if (path.endsWith(QLatin1String("login"))) {
        reply.insert(QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("token"), QStringLiteral("gallery-token")},
                                 {QStringLiteral("username"), QStringLiteral("demo")}});
    } else if (path.endsWith(QLatin1String("auth.json"))) {
        reply.insert(QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("auths"), QJsonArray{QStringLiteral("deviceops.view")}}});
    } else if (path.endsWith(QLatin1String("cs/poll"))) {
        const QJsonArray messages{
            msg(1, "agent", QStringLiteral("您好，这里是 Zelqora 客服，请问有什么可以帮您？")),
            msg(2, "user", QStringLiteral("云机 #100012 打开后一直黑屏，重启也没用")),
            msg(3, "user", QString(), QStringLiteral("黑屏截图.png"), true),
            msg(4, "agent", QStringLiteral("收到，该机房网络正在排查，预计 10 分钟内恢复。排查说明见附件。")),
            msg(5, "agent", QString(), QStringLiteral("排查说明.txt"), true),
            msg(6, "user", QStringLiteral("好的，谢谢"))};
        reply.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("messages"), messages}});
    } else {
        reply.insert(QStringLiteral("data"), QJsonObject());
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

class CannedDesk : public QNetworkAccessManager
{
public:
    bool hangOpening = false;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *) override
    {
        const QString path = request.url().path();
        if (path.endsWith(QLatin1String("cs/file"))) {
            const bool picture =
                QUrlQuery(request.url()).queryItemValue(QStringLiteral("id")) == QLatin1String("3");
            return new CannedReply(op, request, picture ? pngBytes(screenPicture()) : QByteArray("notes"),
                                   this, picture ? "image/png" : "text/plain");
        }
        const bool hang = hangOpening && path.endsWith(QLatin1String("cs/thread"));
        return new CannedReply(op, request, answerFor(path), this, "application/json", hang);
    }
};

// The drawer over the window's backdrop, for a canned account; it has opened when built.
class SupportScene : public DuneBackdrop
{
public:
    SupportScene(const AppContext &base, Role role, bool connecting)
        : DuneBackdrop(base.theme), m_store(std::make_unique<SessionStore>(
                                        &m_api, SessionStore::Options{&m_secrets, &m_prefs, &m_clock, false}))
    {
        m_network.hangOpening = connecting;
        QCoro::waitFor(m_store->login(role, QStringLiteral("demo"), QStringLiteral("demo123"), kBase));
        AppContext ctx = base;
        ctx.api = &m_api;
        ctx.session = m_store.get();
        m_drawer = new SupportDrawer(ctx, {}, SupportDrawer::Options{&m_clock, nullptr, false}, this);
        resize(kWindow);
        m_drawer->setGeometry(rect());
        // Open for real, off screen, until the conversation and its picture are in.
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        QElapsedTimer waited;
        waited.start();
        while (!settled() && waited.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        DuneBackdrop::resizeEvent(event);
        if (m_drawer)
            m_drawer->setGeometry(rect());
    }

private:
    bool settled() const
    {
        const SupportConversation *chat = m_drawer->conversation();
        if (m_network.hangOpening)
            return true;
        if (chat->booting() || m_drawer->log()->scrolling())
            return false;
        for (CsBubble *b : m_drawer->log()->bubbles()) {
            if (auto *image = qobject_cast<CsImageBubble *>(b); image && image->image().isNull())
                return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QSettings m_settings{m_dir.filePath(QStringLiteral("s.conf")), QSettings::IniFormat};
    LoginPrefs m_prefs{&m_settings};
    MemorySecretStore m_secrets;
    ManualClock m_clock;
    CannedDesk m_network;
    QvApi m_api{&m_network};
    std::unique_ptr<SessionStore> m_store;
    SupportDrawer *m_drawer = nullptr;
};

QWidget *conversation(AppContext &ctx, const QvPalette &)
{
    return new SupportScene(ctx, Role::personal, false);
}

QWidget *connecting(AppContext &ctx, const QvPalette &)
{
    return new SupportScene(ctx, Role::personal, true);
}

QWidget *staff(AppContext &ctx, const QvPalette &)
{
    return new SupportScene(ctx, Role::staff, false);
}

QWidget *preview(AppContext &ctx, const QvPalette &)
{
    auto *backdrop = new DuneBackdrop(ctx.theme);
    auto *layout = new QVBoxLayout(backdrop);
    auto *sheet = new CsPreviewSheet(ctx.theme, screenPicture().scaled(480, 300), {}, {});
    sheet->setWindowFlags(Qt::Widget);
    layout->addWidget(sheet, 0, Qt::AlignCenter);
    return backdrop;
}

[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("support-drawer"), conversation, kWindow),
    GalleryRegistry::add(QStringLiteral("support-booting"), connecting, kWindow),
    GalleryRegistry::add(QStringLiteral("support-staff"), staff, kWindow),
    GalleryRegistry::add(QStringLiteral("support-preview"), preview, {640, 440}),
};

} // namespace
