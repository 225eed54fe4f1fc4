/*
 * Builds a signed-in shell on top of prepared network answers. The constructor signs in through
 * the ordinary client and session store, whose requests end in a network class that chooses a
 * reply by the end of the URL path. It then places both in a copy of the caller's context, creates
 * the shell with it and runs the event loop for a few rounds so that the avatar can arrive. The
 * shell works on objects held in Parts, so it has to be destroyed before them.
 */
#include "CannedReply.h"
#include "ShellFixture.h"

#include "api/QvApi.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "shell/ShellView.h"

#include <QBuffer>
#include <QCoroTask>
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

#include <cstring>

namespace {

const QString kBase = QStringLiteral("https://gallery.invalid/backend");

QByteArray avatarPicture()
{
    QImage image(176, 176, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient wash(0, 0, 176, 176);
    wash.setColorAt(0, QColor(255, 214, 120));
    wash.setColorAt(1, QColor(194, 120, 42));
    p.fillRect(image.rect(), wash);
    p.setPen(QColor(40, 30, 20));
    QFont font;
    font.setPixelSize(96);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("演"));
    // Painting has to be finished before the image is encoded. The buffer then writes straight
    // into the byte array, so the array is complete once save() returns.
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return out;
}

// Paths are matched by their ending, so the prefix in kBase plays no part: /backend/client/login
// matches "client/login". An unlisted path gets the same success code with an empty list.
QByteArray answerFor(const QString &path)
{
    QJsonObject reply{{QStringLiteral("code"), 200}};
    if (path.endsWith(QLatin1String("client/login"))) {
        reply.insert(QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("token"), QStringLiteral("gallery-token")},
                                 {QStringLiteral("username"), QStringLiteral("demo")}});
    } else if (path.endsWith(QLatin1String("client/device_list"))) {
        QJsonArray rows;
        // Gives ids 100001 to 100012, with names numbered 1 to 12.
        for (int i = 0; i < 12; ++i)
            rows.append(QJsonObject{{QStringLiteral("id"), 100001 + i},
                                    {QStringLiteral("name"), QStringLiteral("云机 %1").arg(i + 1)}});
        reply.insert(QStringLiteral("data"), rows);
        reply.insert(QStringLiteral("count"), rows.size());
    } else if (path.endsWith(QLatin1String("checklogin.json"))) {
        reply.insert(QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("nickname"), QStringLiteral("演示用户")},
                                 {QStringLiteral("mobile"), QStringLiteral("13800138000")},
                                 {QStringLiteral("avatarUrl"), QStringLiteral("/backend/avatar.jpg?v=1")}});
    } else {
        reply.insert(QStringLiteral("data"), QJsonArray());
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

class CannedNetwork : public QNetworkAccessManager
{
protected:
    // QNetworkAccessManager sends its requests through this method, so overriding it keeps them
    // off the network. The request body is ignored, so any name and password sign in.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *) override
    {
        // path() leaves out the query, so the avatar address ending in "avatar.jpg?v=1" still
        // matches "avatar.jpg".
        const QString path = request.url().path();
        if (path.endsWith(QLatin1String("avatar.jpg")))
            return new CannedReply(op, request, avatarPicture(), this, "image/jpeg");
        return new CannedReply(op, request, answerFor(path), this);
    }
};

} // namespace

// Members are built in the order declared and several take a pointer to an earlier one: settings
// needs dir, prefs needs settings, api needs network. Reordering them would hand out pointers to
// objects not yet built.
struct ShellFixture::Parts
{
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("p.conf")), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    CannedNetwork network;
    QvApi api{&network};
    std::unique_ptr<SessionStore> store;
};

ShellFixture::ShellFixture(const AppContext &base) : m_parts(std::make_unique<Parts>())
{
    m_parts->store = std::make_unique<SessionStore>(
        &m_parts->api, SessionStore::Options{&m_parts->secrets, &m_parts->prefs, nullptr, false});
    // waitFor() runs an event loop until the login is done, so the shell below starts with a
    // finished sign-in.
    QCoro::waitFor(
        m_parts->store->login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"), kBase));
    AppContext ctx = base;
    ctx.api = &m_parts->api;
    ctx.session = m_parts->store.get();
    m_shell = new ShellView(ctx, this);
    // The avatar arrives from the canned network a moment later.
    for (int i = 0; i < 5 && m_shell->avatarImage().isNull(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

ShellFixture::~ShellFixture()
{
    // The shell must go first. Left to QWidget's destructor, it would be deleted only after
    // m_parts, and so outlive its client and session.
    delete m_shell;
}

void ShellFixture::resizeEvent(QResizeEvent *)
{
    // A hidden widget gets its resize event only once it is shown or grabbed, when the constructor
    // has already set m_shell.
    m_shell->setGeometry(rect());
}
