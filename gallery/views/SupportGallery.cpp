// The support drawer over the window: a conversation with both sides' text, a file and a
// picture; one whose newest message is the desk's picture, loaded after the log scrolled down;
// the drawer while it connects; a staff account's explanation; the picture preview.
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
// Serves both as the registered size and as the size a scene takes while it loads. Pictures load
// as they come into view, so a larger registered size could uncover one that was never waited for.
const QSize kWindow{1000, 660};

// A picture with one line of text on a diagonal wash, as a phone's screen would show it.
QImage captioned(QSize size, QColor from, QColor to, QColor ink, int px, const QString &text)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient wash(0, 0, size.width(), size.height());
    wash.setColorAt(0, from);
    wash.setColorAt(1, to);
    p.fillRect(image.rect(), wash);
    p.setPen(ink);
    QFont font;
    font.setPixelSize(px);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    // The painter is closed by hand so that it is no longer active on the image when the image is
    // returned.
    p.end();
    return image;
}

QImage screenPicture()
{
    // The same picture serves as the attachment of message 3 and, enlarged, as the content of the
    // preview sheet.
    return captioned({320, 200}, QColor(28, 36, 52), QColor(12, 14, 20), QColor(232, 163, 61), 22,
                     QStringLiteral("云机 #100012 · 黑屏"));
}

// A tall phone screenshot, as the desk sends one.
QImage phonePicture()
{
    return captioned({270, 480}, QColor(40, 70, 110), QColor(14, 20, 32), QColor(0, 229, 200), 20,
                     QStringLiteral("网络已恢复"));
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray out;
    // The buffer only refers to the byte array, so the array must outlive it; what save() writes
    // lands there directly.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The kind is derived, not passed: it is "image" only for a file whose name ends in a lower-case
// ".png". Message 3 with its .png becomes an image, while message 5 with its .txt stays "text"
// although it has a file.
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

// Chooses the JSON by the end of the path and keeps no state, so equal requests get equal answers.
// A path that is not listed still gets the success code, with an empty object as its data.
QByteArray answerFor(const QString &path, bool pictureLast)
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
        // Each poll returns the whole conversation again with the same ids, so only the ids can
        // tell the receiver which messages it already has.
        QJsonArray messages{
            msg(1, "agent", QStringLiteral("您好，这里是 Zelqora 客服，请问有什么可以帮您？")),
            msg(2, "user", QStringLiteral("云机 #100012 打开后一直黑屏，重启也没用")),
            msg(3, "user", QString(), QStringLiteral("黑屏截图.png"), true),
            msg(4, "agent", QStringLiteral("收到，该机房网络正在排查，预计 10 分钟内恢复。排查说明见附件。")),
            msg(5, "agent", QString(), QStringLiteral("排查说明.txt"), true),
            msg(6, "user", QStringLiteral("好的，谢谢"))};
        // The desk's picture has to come last, since settled() waits for the newest bubble's
        // picture even if its loading has not begun. Its id 8 is the one createRequest() answers
        // with the tall screenshot.
        if (pictureLast) {
            messages.append(msg(7, "agent", QStringLiteral("已恢复，这是现在的画面。")));
            messages.append(msg(8, "agent", QString(), QStringLiteral("现在的画面.png"), true));
        }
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
    bool pictureLast = false;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *) override
    {
        const QString path = request.url().path();
        // File requests are answered before answerFor() is asked, because they return raw bytes
        // and not JSON. The ids are those of the messages: 3 and 8 are pictures, and any other id,
        // such as 5, gets a short text.
        if (path.endsWith(QLatin1String("cs/file"))) {
            const QString id = QUrlQuery(request.url()).queryItemValue(QStringLiteral("id"));
            if (id == QLatin1String("3"))
                return new CannedReply(op, request, pngBytes(screenPicture()), this, "image/png");
            if (id == QLatin1String("8"))
                return new CannedReply(op, request, pngBytes(phonePicture()), this, "image/png");
            return new CannedReply(op, request, QByteArray("notes"), this, "text/plain");
        }
        // Only the request that opens the thread may hang. The sign-in has to be answered even
        // then, because the constructor of SupportScene waits for it with no time limit.
        const bool hang = hangOpening && path.endsWith(QLatin1String("cs/thread"));
        return new CannedReply(op, request, answerFor(path, pictureLast), this, "application/json", hang);
    }
};

// The drawer over the window's backdrop, for a canned account; it has opened when built.
class SupportScene : public DuneBackdrop
{
public:
    // The store is built from pointers to the secrets, preferences, clock and client. They are
    // valid here because members are initialised in the order declared in the class, and m_store
    // comes after all four.
    SupportScene(const AppContext &base, Role role, bool connecting, bool pictureLast = false)
        : DuneBackdrop(base.theme), m_store(std::make_unique<SessionStore>(
                                        &m_api, SessionStore::Options{&m_secrets, &m_prefs, &m_clock, false}))
    {
        // Both switches are set before the sign-in, the first moment at which the network has to
        // answer anything.
        m_network.hangOpening = connecting;
        m_network.pictureLast = pictureLast;
        QCoro::waitFor(m_store->login(role, QStringLiteral("demo"), QStringLiteral("demo123"), kBase));
        AppContext ctx = base;
        ctx.api = &m_api;
        ctx.session = m_store.get();
        m_drawer = new SupportDrawer(ctx, {}, SupportDrawer::Options{&m_clock, nullptr, false}, this);
        resize(kWindow);
        // The scene is still hidden, so its resize event has not been delivered yet; the drawer is
        // given its place by hand.
        m_drawer->setGeometry(rect());
        // Open for real, off screen, until the conversation and its picture are in.
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        QElapsedTimer waited;
        waited.start();
        // The wait runs on real time and ends after 3 seconds at the latest, when the scene is
        // shown as far as it has come. Nothing here moves m_clock forward, so waiting does not
        // make time pass for the drawer.
        while (!settled() && waited.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        DuneBackdrop::resizeEvent(event);
        // The drawer is created late in the constructor, so a resize that came earlier would find
        // the pointer null.
        if (m_drawer)
            m_drawer->setGeometry(rect());
    }

private:
    bool settled() const
    {
        const SupportConversation *chat = m_drawer->conversation();
        // This test comes first because an opening that hangs would never finish booting, and the
        // constructor would sit out its full 3 seconds.
        if (m_network.hangOpening)
            return true;
        // While the log is still scrolling, further pictures can come into view and begin to load,
        // so it is too early to judge the bubbles.
        if (chat->booting() || m_drawer->log()->scrolling())
            return false;
        // Pictures load as they come into view: those begun, and the newest one, must be in.
        const QList<CsBubble *> &bubbles = m_drawer->log()->bubbles();
        for (CsBubble *b : bubbles) {
            auto *image = qobject_cast<CsImageBubble *>(b);
            // The cast gives null for bubbles that are not pictures, which skips them. When
            // message 8 is the newest, its picture must be in whether or not loading has begun;
            // the picture of message 3 counts only once its loading has started. last() is safe to
            // call here, as the loop body runs only for a non-empty list.
            if (image && (image->loadStarted() || b == bubbles.last()) && image->image().isNull())
                return false;
        }
        return true;
    }

    // The order of these members matters: each one that takes a pointer or a path gets it from a
    // member above it. The temporary directory comes first, so the settings file has a place to
    // live and stays apart from the user's own settings.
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

QWidget *pictureLast(AppContext &ctx, const QvPalette &)
{
    return new SupportScene(ctx, Role::personal, false, true);
}

// With the opening held back, settled() is true at once, so the constructor's waiting loop does
// not run at all.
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
    // 320 x 200 and 480 x 300 have the same ratio of 1.6, so scaled(), which ignores proportions
    // by default, does not distort the picture.
    auto *sheet = new CsPreviewSheet(ctx.theme, screenPicture().scaled(480, 300), {}, {});
    // Clears the window flags so that the sheet becomes an ordinary child, drawn inside the
    // backdrop instead of opening as a window of its own.
    sheet->setWindowFlags(Qt::Widget);
    layout->addWidget(sheet, 0, Qt::AlignCenter);
    return backdrop;
}

// Initialisers within one source file run from top to bottom, so kWindow, defined above, already
// has its value here.
[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("support-drawer"), conversation, kWindow),
    GalleryRegistry::add(QStringLiteral("support-picture-last"), pictureLast, kWindow),
    GalleryRegistry::add(QStringLiteral("support-booting"), connecting, kWindow),
    GalleryRegistry::add(QStringLiteral("support-staff"), staff, kWindow),
    GalleryRegistry::add(QStringLiteral("support-preview"), preview, {640, 440}),
};

} // namespace
