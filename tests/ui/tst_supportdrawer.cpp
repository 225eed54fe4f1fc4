// The support drawer offscreen against zelqora-sim, with the poll clock moved by hand and the
// clipboard, file picker and save dialog scripted: opening, polling, sending, the desk-message
// race, staff accounts, uploads and downloads.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "sheets/SheetButton.h"
#include "support/CsBubbles.h"
#include "support/CsImageBubble.h"
#include "support/CsPreviewSheet.h"
#include "support/SupportComposer.h"
#include "support/SupportDesktop.h"
#include "support/SupportDrawer.h"
#include "support/SupportHeader.h"
#include "support/SupportLog.h"
#include "theme/ThemeStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Longest wait in milliseconds for the QTRY macros. They return as soon as their condition holds,
// so a passing test does not pay for it; only a condition that never comes true takes the full ten
// seconds.
constexpr int kWait = 10000;

// Handler that was active before quietHandler took over; null until initTestCase runs.
QtMessageHandler previousHandler = nullptr;
// Drops the notes that Qt's offscreen platform prints about window features it lacks, matched by
// their opening words, and hands everything else on so that real warnings still show up. With no
// previous handler the message ends here.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// The desktop as a test scripts it. Dialog answers arrive from the event loop, like a real
// dialog's.
class ScriptedDesktop : public SupportDesktop
{
public:
    // Stays as set for later pastes too, so a test that moves on to another kind of content first
    // assigns an empty offer; otherwise the old picture or addresses would still be there.
    ClipboardOffer offer;
    QString pickPath; // empty: the picker is cancelled
    // Counts the times a picker was opened, cancelled ones included.
    int picks = 0;
    QString savePath; // empty: the save dialog is cancelled
    // File names suggested to the save dialog, one entry per dialog and in order, cancelled
    // dialogs included. Comparing the whole list therefore also proves how many dialogs were
    // opened.
    QStringList proposed;

    ClipboardOffer clipboard() override { return offer; }
    // The scripted path is copied at the call, so changing pickPath afterwards affects only the
    // next picker. The chosen callback runs only for a non-empty path; closed runs in both cases
    // and after it, which is how the caller learns that a cancelled picker has gone.
    void pickFile(QWidget *, QObject *context, std::function<void(const QString &)> chosen,
                  std::function<void()> closed) override
    {
        ++picks;
        const QString path = pickPath;
        // With a context object Qt drops the call if that object is destroyed first, so a dialog
        // answer cannot reach an owner that went away in the meantime.
        QTimer::singleShot(0, context, [path, chosen, closed] {
            if (!path.isEmpty())
                chosen(path);
            closed();
        });
    }
    // Unlike pickFile there is no separate closing callback: a cancelled dialog is reported as an
    // empty path. desktopDialogsOpenInTheUsersFolders checks that the real desktop keeps the same
    // convention.
    void chooseSaveTarget(QWidget *, QObject *context, const QString &proposedName,
                          std::function<void(const QString &)> chosen) override
    {
        proposed.append(proposedName);
        const QString path = savePath;
        QTimer::singleShot(0, context, [path, chosen] { chosen(path); });
    }
};

// Everything one test needs around a drawer: settings, sign-in, clocks, scripted desktop and the
// drawer itself. The usual path is signIn(), then open(), then tick() for each poll. Members are
// built in declaration order and later ones take pointers to earlier ones, so the order matters:
// settings needs dir, theme needs settings and storeClock, and the drawer comes after all it
// points to.
struct Rig
{
    // Holds the settings file, so a test neither reads nor changes the user's own. It must stay
    // ahead of settings, whose initializer asks it for a path, and it is removed after settings
    // has been destroyed.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"z.conf"_s), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    // Kept apart from the drawer's clock: advancing time for a poll does not move time for the
    // session store or the theme.
    ManualClock storeClock;
    // The drawer's time, standing still until a test moves it. It drives the poll timer and starts
    // at a fixed instant, so results do not depend on the day of the run.
    ManualClock clock{QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc())};
    ThemeStore theme{&settings, &storeClock};
    QvApi api;
    std::unique_ptr<SessionStore> store;
    ScriptedDesktop desktop;
    std::unique_ptr<SupportDrawer> drawer;
    // How often the drawer asked to be closed. The callback only counts; the drawer stays open, so
    // one test can trigger several requests.
    int closes = 0;

    Rig()
    {
        store =
            std::make_unique<SessionStore>(&api, SessionStore::Options{&secrets, &prefs, &storeClock, false});
    }
    // Ends the drawer while every other member is still alive, since it was given pointers to the
    // clock, desktop, theme, session and api.
    ~Rig() { drawer.reset(); }

    // Runs the event loop until the login coroutine has finished. Success is read from the store,
    // as the presence of a ticket, not from what login() returns. Call it before open() for the
    // drawer to start with the account signed in.
    bool signIn(Role role, const QString &user, const QString &password, const QString &base)
    {
        QCoro::waitFor(store->login(role, user, password, base));
        return store->ticket().has_value();
    }
    // Starts a new drawer on the same session. The returned pointer, and anything taken from that
    // drawer such as its log or bubbles, is valid only until the next open() or until the drawer
    // is reset.
    SupportDrawer *open()
    {
        // The old drawer goes first, so two of them never wait on the same clock and one tick()
        // cannot trigger polls from both.
        drawer.reset();
        AppContext ctx;
        ctx.api = &api;
        ctx.theme = &theme;
        ctx.session = store.get();
        drawer = std::make_unique<SupportDrawer>(
            ctx, [this] { ++closes; }, SupportDrawer::Options{&clock, &desktop, false});
        // A fixed size that the tests rely on: the expected panel position and the points clicked
        // in closeButtonAndBackdrop are worked out from 1180 by 740.
        drawer->resize(1180, 740);
        drawer->show();
        return drawer.get();
    }
    // Needs an open drawer, as do field(), listed() and tests that reach through drawer directly.
    SupportConversation *chat() const { return drawer->conversation(); }
    CsComposerField *field() const { return drawer->composer()->field(); }
    // Ids in the conversation's own order, neither sorted nor stripped of repeats, so one
    // comparison checks content, order and duplicates together.
    QList<qint64> listed() const
    {
        QList<qint64> ids;
        for (const CsMsg &m : chat()->messages())
            ids.append(m.id);
        return ids;
    }
    // Lets the 5-second poll timer fire once (after it is waiting again).
    void tick()
    {
        // Advancing the clock while nobody waits on it would wake nothing and the poll would be
        // missed. This only sets the poll going: its reply arrives later through the event loop,
        // so callers wait for an effect of it before they compare.
        QTRY_VERIFY_WITH_TIMEOUT(clock.sleepers() > 0, kWait);
        clock.advance(SupportConversation::kPollMs);
    }
};

// Refuses a null or hidden widget and names it in the failure. The check returns only from this
// helper, so the calling test carries on with its next line and usually fails there as well.
void click(QWidget *w)
{
    QVERIFY2(w && w->isVisible(), w ? qPrintable(w->objectName()) : "null widget");
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A picture in one flat colour, encoded in memory. PNG is lossless, so a pixel read back after
// download and decoding can be compared exactly.
QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// False when the file cannot be opened or is written only in part. The file is closed, and so
// flushed, on return; the drawer can read it right after.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array, so callers first wait until the
// file exists.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// One simulator process serves the whole class, while each test brings its own Rig where it needs
// a drawer. A test scripts the desk through say(), setFault() or the simulator's config, drives
// the drawer by clicks, keys and ticks, and then checks both the widgets and the requests the
// simulator logged. init() puts the simulator back before each test, so tests do not see one
// another's messages.
class TestSupportDrawer : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{u"--devices"_s, u"12"_s}};

    // Support requests since the log was cleared, as (path, fields, parts).
    QList<QJsonObject> cs(const QString &path = {})
    {
        // Keeps the simulator's log order, which the opening test relies on. Only paths under cs/
        // count, so sign-in and other traffic cannot disturb the counts; an empty path argument
        // selects all support requests.
        QList<QJsonObject> out;
        for (const QJsonValue &v : m_sim.log()) {
            const QString p = v[QLatin1String("path")].toString();
            if (p.startsWith(QLatin1String("cs/")) && (path.isEmpty() || p == path))
                out.append(v.toObject());
        }
        return out;
    }
    // The file part of the first upload since the log was cleared.
    QJsonObject uploadedPart()
    {
        // Callers wait until an upload is in the log before asking for its part; without one there
        // is nothing useful to compare.
        return cs(u"cs/upload"_s).value(0)[QLatin1String("parts")].toArray().first().toObject();
    }
    // A missing field reads as an empty string, so a comparison with expected text fails with both
    // values shown.
    static QString field(const QJsonObject &request, const char *name)
    {
        return request.value(QLatin1String("fields")).toObject().value(QLatin1String(name)).toString();
    }
    // Writes a message from the desk into the demo account's thread and returns the id the
    // simulator gave it. Nothing reaches the drawer until it polls.
    qint64 say(const QString &body, const QString &fileName = {}, const QString &type = {},
               const QByteArray &data = {})
    {
        QJsonObject o{{u"account"_s, u"demo"_s}, {u"body"_s, body}};
        // Null means no file at all; an empty but non-null array would still send a file, of zero
        // bytes. The content travels as Base64 because JSON cannot carry raw bytes.
        if (!data.isNull()) {
            o.insert(u"fileName"_s, fileName);
            o.insert(u"contentType"_s, type);
            o.insert(u"data"_s, QString::fromLatin1(data.toBase64()));
        }
        return m_sim.control(u"POST"_s, u"/_sim/support/say"_s, o).value(u"id"_s).toInteger();
    }
    void signInDemo(Rig &rig)
    {
        QVERIFY(rig.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        // Cleared after the login, so the log starts with what the drawer itself sends.
        m_sim.clearLog();
    }
    // A personal account's drawer after its opening.
    void openBooted(Rig &rig)
    {
        signInDemo(rig);
        rig.open();
        // From here the greeting, id 1, is listed and the log holds the two opening requests,
        // cs/thread and cs/poll. They are not cleared: a test that counts requests either includes
        // them or clears the log itself.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->booting(), kWait);
    }
    // A desk message with a file, fetched by one poll; returns its bubble.
    CsBubble *deskFile(Rig &rig, const QString &name, const QString &type, const QByteArray &data)
    {
        const qint64 id = say(QString(), name, type, data);
        rig.tick();
        CsBubble *bubble = nullptr;
        // The QTRY macros leave by a bare return, which does not compile in a function that
        // returns a pointer; the void lambda gives them a place to return from. After a timeout
        // the bubble is still null, so callers have to check it.
        [&] { QTRY_VERIFY_WITH_TIMEOUT((bubble = rig.drawer->log()->bubble(id)), kWait); }();
        return bubble;
    }

    // A desk message with a generated file of size bytes (the stand-in streams it when fetched).
    CsBubble *deskLargeFile(Rig &rig, const QString &name, qint64 size)
    {
        // Sends only a size, no content, so a file of many megabytes costs nothing to set up.
        const QJsonObject o{
            {u"account"_s, u"demo"_s}, {u"body"_s, QString()}, {u"fileName"_s, name}, {u"size"_s, size}};
        const qint64 id = m_sim.control(u"POST"_s, u"/_sim/support/say"_s, o).value(u"id"_s).toInteger();
        rig.tick();
        CsBubble *bubble = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((bubble = rig.drawer->log()->bubble(id)), kWait); }();
        return bubble;
    }

private slots:
    void initTestCase()
    {
        // Keeps the handler that was active, so quietHandler can pass on what it does not drop.
        previousHandler = qInstallMessageHandler(quietHandler);
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    void init()
    {
        // Runs before every test. The delay set below is one hour, far longer than a test lasts,
        // so the only desk messages beyond the greeting are those a test writes with say().
        m_sim.reset();
        // The desk's automatic answers would race the scripted ones.
        m_sim.control(u"POST"_s, u"/_sim/support/config"_s, {{u"replyDelayMs"_s, 3600000}});
    }

    void openingPollingAndSending()
    {
        Rig rig;
        signInDemo(rig);
        SupportDrawer *drawer = rig.open();
        // Read before the event loop has had a chance to deliver a reply, so this is the state
        // between opening and the first answer.
        QCOMPARE(drawer->log()->placeholderText(), u"连接中…"_s);
        // Works out to x 760, y 160, 400 by 560: the panel keeps 20 pixels from the right and
        // bottom edges of the drawer.
        QCOMPARE(drawer->panel()->geometry(), QRect(1180 - 20 - 400, 740 - 20 - 560, 400, 560));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->booting(), kWait);
        const QList<QJsonObject> opening = cs();
        QCOMPARE(opening.size(), 2);
        QCOMPARE(opening[0][QLatin1String("path")].toString(), u"cs/thread"_s);
        QCOMPARE(opening[1][QLatin1String("path")].toString(), u"cs/poll"_s);
        // Asking after id 0 fetches the thread from its start, which is how the greeting arrives.
        QCOMPARE(field(opening[1], "after_id"), u"0"_s);
        // This colour goes with a working link. The other two used in these tests are (232, 163,
        // 61) after a failed request and (139, 148, 163) when the account has no chat.
        QCOMPARE(drawer->header()->markColor(), QColor(0, 229, 200));
        QCOMPARE(drawer->log()->bubbles().size(), 1);
        auto *greeting = qobject_cast<CsTextBubble *>(drawer->log()->bubbles().first());
        QVERIFY(greeting && greeting->text().startsWith(u"您好"_s));
        QVERIFY(!greeting->ownSide());
        QVERIFY(greeting->x() < 100); // the desk's side
        QVERIFY(drawer->log()->placeholderText().isEmpty());
        QVERIFY(drawer->errorLine()->isHidden());

        // A desk message arrives with the next poll, asked after the greeting.
        m_sim.clearLog();
        const qint64 desk = say(u"请问有什么问题？"_s);
        rig.tick();
        QTRY_COMPARE_WITH_TIMEOUT(drawer->log()->bubbles().size(), 2, kWait);
        QCOMPARE(field(cs(u"cs/poll"_s).value(0), "after_id"), u"1"_s);
        QCOMPARE(rig.listed(), QList<qint64>({1, desk}));

        // The body goes trimmed; the field empties on success.
        CsSendButton *send = drawer->composer()->sendButton();
        QVERIFY(!send->isEnabled());
        rig.field()->setText(u"  hi\n"_s);
        QVERIFY(send->isEnabled());
        m_sim.clearLog();
        click(send);
        QTRY_COMPARE_WITH_TIMEOUT(drawer->log()->bubbles().size(), 3, kWait);
        QCOMPARE(field(cs(u"cs/send"_s).value(0), "body"), u"hi"_s);
        QCOMPARE(rig.field()->text(), QString());
        // The text lives both in the field and in the conversation, and both have to empty; a
        // leftover in either could be sent again.
        QCOMPARE(rig.chat()->text(), QString());
        CsBubble *own = drawer->log()->bubbles().last();
        QVERIFY(own->ownSide());
        // QRect::right() is the last column inside the rectangle, not the one after it, hence the
        // extra 1: with a viewport w wide, the bubble's last column is w - pad - 1.
        QCOMPARE(own->geometry().right(), drawer->log()->viewport()->width() - SupportLog::pad - 1);
        QVERIFY(!send->isEnabled());
        // The newest row is scrolled into view.
        QTRY_VERIFY_WITH_TIMEOUT(!drawer->log()->scrolling(), kWait);
        // Compared only after the scroll animation has ended; before that the bar is still on its
        // way.
        QCOMPARE(drawer->log()->verticalScrollBar()->value(), drawer->log()->verticalScrollBar()->maximum());
    }

    void refusedSendAndFailingPoll()
    {
        Rig rig;
        openBooted(rig);
        // Answers the next cs/send with a refusal and its reason. With times set to 1 the fault is
        // used up by that request and later ones are answered normally.
        m_sim.setFault({{u"path"_s, u"cs/send"_s},
                        {u"body"_s, u"{\"ok\":false,\"msg\":\"值班不在线\"}"_s},
                        {u"times"_s, 1}});
        rig.field()->setText(u"  hi\n"_s);
        click(rig.drawer->composer()->sendButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->errorLine()->text(), u"值班不在线"_s, kWait);
        QVERIFY(rig.drawer->errorLine()->isVisible());
        // The draft is kept exactly as typed, untrimmed, so the user can send it again. The mark
        // stays as it was, since a refusal is still an answer from the desk, and no bubble is left
        // for the refused message.
        QCOMPARE(rig.chat()->text(), u"  hi\n"_s);
        QCOMPARE(rig.drawer->header()->markColor(), QColor(0, 229, 200));
        QCOMPARE(rig.drawer->log()->bubbles().size(), 1);

        // A failing poll turns the mark and leaves the send's reason in place.
        m_sim.setFault({{u"path"_s, u"cs/poll"_s}, {u"body"_s, u"{\"ok\":false}"_s}, {u"times"_s, 1}});
        rig.tick();
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->header()->markColor(), QColor(232, 163, 61), kWait);
        QCOMPARE(rig.drawer->errorLine()->text(), u"值班不在线"_s);
        // The expected border is computed from the current palette, so this holds for whichever
        // theme is active.
        QCOMPARE(rig.drawer->borderColor(),
                 SupportDrawer::borderColor(SupportDrawer::Link::drop, rig.theme.palette()));
    }

    void returnTwiceSendsOnce()
    {
        Rig rig;
        openBooted(rig);
        // Holds the reply back for 400 ms, which leaves time to look at the drawer while the send
        // is in flight.
        m_sim.setFault({{u"path"_s, u"cs/send"_s}, {u"delayMs"_s, 400}, {u"times"_s, 1}});
        m_sim.clearLog();
        rig.field()->setFocus();
        QTest::keyClicks(rig.field(), u"hello"_s);
        QTest::keyClick(rig.field(), Qt::Key_Return);
        // Checked with no wait: sending has to be set within the key press itself, before control
        // returns to the event loop, or a quick second Return could get through.
        QVERIFY(rig.chat()->sending());
        QCOMPARE(rig.drawer->composer()->sendButton()->title(), u"…"_s);
        QVERIFY(!rig.field()->isEnabled());
        QVERIFY(!rig.drawer->composer()->plusButton()->isEnabled());
        QTest::keyClick(rig.field(), Qt::Key_Return);
        // Straight calls too: a second send while one is in flight does nothing.
        Async::spawn(rig.chat(), rig.chat()->send());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->sending(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->log()->bubbles().size(), 2, kWait);
        // The log was cleared before typing, so a second send from either the repeated key or the
        // direct call would make this 2.
        QCOMPARE(cs(u"cs/send"_s).size(), 1);
        QCOMPARE(rig.drawer->composer()->sendButton()->title(), u"发送"_s);
    }

    void refusedOpeningThenHistory()
    {
        Rig rig;
        signInDemo(rig);
        // Written before the drawer opens, so it is history by then. The thread request is
        // refused, yet the next regular poll still asks from 0 and brings it in.
        const qint64 earlier = say(u"之前的消息"_s);
        m_sim.setFault({{u"path"_s, u"cs/thread"_s}, {u"body"_s, u"{\"ok\":false}"_s}, {u"times"_s, 1}});
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->booting(), kWait);
        QCOMPARE(rig.drawer->header()->markColor(), QColor(232, 163, 61));
        QVERIFY(rig.drawer->log()->bubbles().isEmpty());
        QCOMPARE(rig.drawer->log()->placeholderText(), u"跟本租户值班打个招呼"_s);
        // A refused opening shows in the mark alone; the error line stays hidden.
        QVERIFY(rig.drawer->errorLine()->isHidden());
        rig.tick();
        QTRY_COMPARE_WITH_TIMEOUT(rig.listed(), QList<qint64>({earlier}), kWait);
        QCOMPARE(field(cs(u"cs/poll"_s).last(), "after_id"), u"0"_s);
        QCOMPARE(rig.drawer->header()->markColor(), QColor(0, 229, 200));
    }

    void reopeningStartsAfresh()
    {
        Rig rig;
        openBooted(rig);
        rig.tick();
        // Two polls: the one that belongs to the opening and the one from this tick.
        QTRY_COMPARE_WITH_TIMEOUT(cs(u"cs/poll"_s).size(), 2, kWait);
        m_sim.clearLog();
        SupportDrawer *again = rig.open();
        QCOMPARE(again->log()->placeholderText(), u"连接中…"_s);
        QVERIFY(again->log()->bubbles().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->booting(), kWait);
        QCOMPARE(cs().size(), 2);
        // The new drawer starts again from 0. Carrying the old position over would leave its empty
        // log without the earlier messages.
        QCOMPARE(field(cs(u"cs/poll"_s).value(0), "after_id"), u"0"_s);
        QCOMPARE(rig.listed(), QList<qint64>({1}));
    }

    void closingMidRequestIsHarmless()
    {
        Rig rig;
        signInDemo(rig);
        m_sim.setFault({{u"path"_s, u"cs/thread"_s}, {u"delayMs"_s, 300}, {u"times"_s, 1}});
        rig.open();
        // The simulator logs the request while its reply is still held back, so the drawer is
        // destroyed in the middle of the exchange.
        QTRY_COMPARE_WITH_TIMEOUT(cs(u"cs/thread"_s).size(), 1, kWait);
        rig.drawer.reset();
        // The opening's reply lands after the drawer went: nothing follows it, and the poll
        // timer ended with the drawer.
        QTest::qWait(600);
        QCOMPARE(cs().size(), 1);
        // tick() would not do here: it waits for a sleeper on the clock, and there should be none
        // left. Advancing directly would wake a leftover timer, whose poll would then appear in
        // the log.
        rig.clock.advance(SupportConversation::kPollMs);
        QTest::qWait(100);
        QCOMPARE(cs().size(), 1);
    }

    void deskMessageRaceLosesNothing()
    {
        Rig rig;
        openBooted(rig);
        // The desk writes just before the user's send, whose reply comes back first.
        const qint64 desk = say(u"先到的客服消息"_s);
        rig.field()->setText(u"我的问题"_s);
        click(rig.drawer->composer()->sendButton());
        // The list has a gap at this point. If the greeting is 1 and the desk message is 2, the
        // user's own message is 3 and the list reads 1, 3.
        QTRY_COMPARE_WITH_TIMEOUT(rig.listed(), QList<qint64>({1, desk + 1}), kWait);
        m_sim.clearLog();
        rig.tick();
        QTRY_COMPARE_WITH_TIMEOUT(rig.listed(), QList<qint64>({1, desk, desk + 1}), kWait);
        // The position for the next poll must not follow the reply to a send. Asking after 3 in
        // the example would skip message 2 for good; asking after 1 returns 2 and 3, of which 3 is
        // already listed and must not be added twice.
        QCOMPARE(field(cs(u"cs/poll"_s).value(0), "after_id"), u"1"_s);
        QCOMPARE(rig.drawer->log()->bubbles().size(), 3);
        QCOMPARE(rig.drawer->log()->bubbles().at(1)->message().id, desk);
    }

    void reversedRepeatedPollsLoseNothing()
    {
        Rig rig;
        openBooted(rig);
        // Makes the simulator scramble its poll replies. Whatever order or repetition they come
        // in, the list has to end up in id order with each id once.
        m_sim.control(u"POST"_s, u"/_sim/support/config"_s, {{u"pollScrambled"_s, true}});
        const qint64 a = say(u"一"_s);
        const qint64 b = say(u"二"_s);
        const qint64 c = say(u"三"_s);
        rig.tick();
        QTRY_COMPARE_WITH_TIMEOUT(rig.listed(), QList<qint64>({1, a, b, c}), kWait);
        // Another poll brings nothing new and nothing twice.
        m_sim.clearLog();
        rig.tick();
        QTRY_COMPARE_WITH_TIMEOUT(cs(u"cs/poll"_s).size(), 1, kWait);
        // An unchanged list gives nothing to wait for, so the reply gets a moment to be handled
        // after its request was logged.
        QTest::qWait(100);
        QCOMPARE(rig.listed(), QList<qint64>({1, a, b, c}));
        QCOMPARE(rig.drawer->log()->bubbles().size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(rig.drawer->log()->bubbles().at(i)->message().id, rig.listed().at(i));
        // Rows stand top to bottom in id order.
        for (int i = 1; i < 4; ++i)
            QVERIFY(rig.drawer->log()->bubbles().at(i)->y() > rig.drawer->log()->bubbles().at(i - 1)->y());
    }

    void staffGetsTheExplanationOnly()
    {
        Rig rig;
        QVERIFY(rig.signIn(Role::staff, u"ops"_s, u"ops123"_s, m_sim.apiBase()));
        m_sim.clearLog();
        SupportDrawer *drawer = rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->booting(), kWait);
        for (int i = 0; i < 3; ++i)
            rig.tick();
        QTest::qWait(200);
        QVERIFY(cs().isEmpty());
        QCOMPARE(drawer->errorLine()->text(), u"客服窗面向租机用户；员工请用合作商「找总部」"_s);
        QVERIFY(drawer->errorLine()->isVisible());
        QCOMPARE(drawer->log()->placeholderText(), u"终端用户可在此联系值班"_s);
        QCOMPARE(rig.field()->placeholderText(), u"仅个人账号可发"_s);
        QVERIFY(!rig.field()->isEnabled());
        QVERIFY(!drawer->composer()->plusButton()->isEnabled());
        QVERIFY(!drawer->composer()->sendButton()->isEnabled());
        QCOMPARE(drawer->composer()->sendButton()->opacity(), 0.45);
        QCOMPARE(drawer->header()->markColor(), QColor(139, 148, 163));
        // Nothing typed or pasted reaches the desk either.
        rig.chat()->setText(u"hello"_s);
        Async::spawn(rig.chat(), rig.chat()->send());
        // The pixels are never set and do not matter; the picture only has to be non-null to count
        // as something to paste. Calling the conversation directly goes round the disabled widgets
        // and so tests its own checks.
        rig.desktop.offer.image = QImage(4, 4, QImage::Format_RGB32);
        Async::spawn(rig.chat(), rig.chat()->pasteCommand());
        QTest::qWait(200);
        QVERIFY(cs().isEmpty());
    }

    void nobodySignedIn()
    {
        Rig rig;
        m_sim.clearLog();
        SupportDrawer *drawer = rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->booting(), kWait);
        rig.tick();
        QTest::qWait(100);
        QVERIFY(cs().isEmpty());
        // Unlike a staff account, a missing sign-in gets no explanation in the error line, only
        // the placeholder.
        QVERIFY(drawer->errorLine()->isHidden());
        QCOMPARE(drawer->log()->placeholderText(), u"终端用户可在此联系值班"_s);
        QCOMPARE(drawer->header()->markColor(), QColor(139, 148, 163));
        QCOMPARE(drawer->borderColor(),
                 SupportDrawer::borderColor(SupportDrawer::Link::idle, rig.theme.palette()));
        QVERIFY(!rig.field()->isEnabled());
    }

    void closeButtonAndBackdrop()
    {
        Rig rig;
        openBooted(rig);
        click(rig.drawer->header()->closeButton());
        QCOMPARE(rig.closes, 1);
        // Panel coordinates: (200, 300) lies inside its 400 by 560, and a click there must not
        // count as one on the backdrop.
        QTest::mouseClick(rig.drawer->panel(), Qt::LeftButton, {}, QPoint(200, 300));
        QCOMPARE(rig.closes, 1);
        // Drawer coordinates this time. The panel begins at x 760 and y 160, so (300, 20) is well
        // outside it.
        QTest::mouseClick(rig.drawer.get(), Qt::LeftButton, {}, QPoint(300, 20));
        QCOMPARE(rig.closes, 2);
    }

    void pastedPictureAndText()
    {
        Rig rig;
        openBooted(rig);
        const qint64 secs = 1767268800; // 2026-01-01 12:00 UTC
        // The extra 900 ms show that the name uses whole seconds rounded down: 1767268800.9 gives
        // paste-1767268800.png, where rounding to the nearest would end in 801.
        rig.clock.setNow(QDateTime::fromMSecsSinceEpoch(secs * 1000 + 900, QTimeZone::utc()));
        rig.desktop.offer.image = QImage(8, 6, QImage::Format_ARGB32);
        rig.desktop.offer.image.fill(Qt::red);
        rig.field()->setFocus();
        QTest::keySequence(rig.field(), QKeySequence::Paste);
        QTRY_COMPARE_WITH_TIMEOUT(cs(u"cs/upload"_s).size(), 1, kWait);
        const QJsonObject part = uploadedPart();
        QCOMPARE(part[QLatin1String("fileName")].toString(), u"paste-%1.png"_s.arg(secs));
        QCOMPARE(part[QLatin1String("contentType")].toString(), u"image/png"_s);
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->log()->bubbles().size(), 2, kWait);
        QVERIFY(qobject_cast<CsImageBubble *>(rig.drawer->log()->bubbles().last()));
        QVERIFY(rig.drawer->log()->bubbles().last()->ownSide());
        QCOMPARE(rig.field()->text(), QString());
        // Once the upload is over the user can go on typing without clicking into the field.
        QTRY_VERIFY_WITH_TIMEOUT(rig.field()->hasFocus(), kWait);

        // A file offered with a picture goes up under its own name; other addresses are passed
        // over. The upload brings the mark back after a failed poll.
        m_sim.setFault({{u"path"_s, u"cs/poll"_s}, {u"body"_s, u"{\"ok\":false}"_s}, {u"times"_s, 1}});
        rig.tick();
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->header()->markColor(), QColor(232, 163, 61), kWait);
        QTemporaryDir dir;
        const QString note = dir.filePath(u"说明.txt"_s);
        QVERIFY(writeFile(note, "note"));
        // The red picture is still on offer, so this covers both at once: the web address is
        // skipped and the local file wins over the picture.
        rig.desktop.offer.urls = {QUrl(u"https://example.invalid/x.png"_s), QUrl::fromLocalFile(note)};
        m_sim.clearLog();
        QTest::keySequence(rig.field(), QKeySequence::Paste);
        QTRY_COMPARE_WITH_TIMEOUT(cs(u"cs/upload"_s).size(), 1, kWait);
        const QJsonObject filePart = uploadedPart();
        QCOMPARE(filePart[QLatin1String("fileName")].toString(), u"说明.txt"_s);
        QCOMPARE(filePart[QLatin1String("size")].toInteger(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->header()->markColor(), QColor(0, 229, 200), kWait);

        // Text pastes into the field as usual and sends nothing.
        m_sim.clearLog();
        // Drops the picture and the addresses left from the steps above; with them still on offer,
        // the paste would upload again.
        rig.desktop.offer = {};
        rig.desktop.offer.text = u"复制的文字"_s;
        QTest::keySequence(rig.field(), QKeySequence::Paste);
        QCOMPARE(rig.field()->text(), u"复制的文字"_s);
        QCOMPARE(rig.chat()->text(), u"复制的文字"_s);
        // ＋ with only text on the clipboard opens the picker.
        click(rig.drawer->composer()->plusButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.desktop.picks, 1, kWait);
        // pickPath is empty, so this picker is cancelled, and its closing has to end the open
        // state even though nothing was chosen.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->pickOpen(), kWait);
        QTest::qWait(100);
        QVERIFY(cs(u"cs/upload"_s).isEmpty());
    }

    // A file copied in the file manager comes as its address (and the address as text), with no
    // picture: Ctrl+V uploads the file and leaves the field alone; a web address pastes as text.
    void pastedFileWithoutPicture()
    {
        Rig rig;
        openBooted(rig);
        QTemporaryDir dir;
        const QString log = dir.filePath(u"错误日志.txt"_s);
        QVERIFY(writeFile(log, "crash at 12:00"));
        rig.desktop.offer.urls = {QUrl::fromLocalFile(log)};
        rig.desktop.offer.text = QUrl::fromLocalFile(log).toString();
        rig.field()->setFocus();
        QTest::keySequence(rig.field(), QKeySequence::Paste);
        QTRY_COMPARE_WITH_TIMEOUT(cs(u"cs/upload"_s).size(), 1, kWait);
        const QJsonObject part = uploadedPart();
        QCOMPARE(part[QLatin1String("fileName")].toString(), u"错误日志.txt"_s);
        // The length of "crash at 12:00" in bytes, so the content went up whole.
        QCOMPARE(part[QLatin1String("size")].toInteger(), 14);
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->log()->bubbles().size(), 2, kWait);
        QCOMPARE(rig.field()->text(), QString());

        m_sim.clearLog();
        rig.desktop.offer = {};
        rig.desktop.offer.urls = {QUrl(u"https://example.invalid/help"_s)};
        rig.desktop.offer.text = u"https://example.invalid/help"_s;
        // The first upload may still be finishing, and a paste into a field that is still disabled
        // would be lost.
        QTRY_VERIFY_WITH_TIMEOUT(rig.field()->isEnabled(), kWait);
        QTest::keySequence(rig.field(), QKeySequence::Paste);
        QCOMPARE(rig.field()->text(), u"https://example.invalid/help"_s);
        QTest::qWait(100);
        QVERIFY(cs(u"cs/upload"_s).isEmpty());
    }

    void pickedFilesAndTheirSize()
    {
        Rig rig;
        openBooted(rig);
        QTemporaryDir dir;

        // Exactly the limit goes up whole.
        const QString atLimit = dir.filePath(u"limit.txt"_s);
        // The limit is inclusive: exactly csUploadLimit bytes are accepted, and the size the
        // simulator received has to match.
        QVERIFY(writeFile(atLimit, QByteArray(QvApi::csUploadLimit, 'z')));
        rig.desktop.pickPath = atLimit;
        click(rig.drawer->composer()->plusButton());
        QTRY_COMPARE_WITH_TIMEOUT(cs(u"cs/upload"_s).size(), 1, kWait);
        const QJsonObject part = uploadedPart();
        QCOMPARE(part[QLatin1String("fileName")].toString(), u"limit.txt"_s);
        QCOMPARE(part[QLatin1String("contentType")].toString(), u"text/plain"_s);
        QCOMPARE(part[QLatin1String("size")].toInteger(), QvApi::csUploadLimit);
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->log()->bubbles().size(), 2, kWait);
        QVERIFY(qobject_cast<CsAttachRow *>(rig.drawer->log()->bubbles().last()));

        // A sparse file of several GB is refused by its size, unread.
        m_sim.clearLog();
        const QString huge = dir.filePath(u"huge.png"_s);
        {
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Sets the length to 6 GB without writing data, so on file systems with sparse files
            // it takes almost no disk space.
            QVERIFY(f.resize(6LL * 1024 * 1024 * 1024));
        }
        rig.desktop.pickPath = huge;
        QTRY_VERIFY_WITH_TIMEOUT(rig.drawer->composer()->plusButton()->isEnabled(), kWait);
        click(rig.drawer->composer()->plusButton());
        // A shorter wait than kWait on purpose: refusing by size is immediate, while reading 6 GB
        // first would be likely to run past three seconds.
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->errorLine()->text(), u"文件太大"_s, 3000);
        QVERIFY(!rig.chat()->sending());

        // A picked file that vanished before it was read.
        const QString gone = dir.filePath(u"gone.png"_s);
        // Never created, which to the reader is the same as a file that disappeared after it was
        // picked. The log is not cleared again, so the last check covers the oversized file too.
        rig.desktop.pickPath = gone;
        click(rig.drawer->composer()->plusButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->errorLine()->text(), u"读取文件失败"_s, kWait);
        QTest::qWait(100);
        QVERIFY(cs(u"cs/upload"_s).isEmpty());
    }

    void downloadedAttachments()
    {
        Rig rig;
        openBooted(rig);
        QTemporaryDir dir;
        // The length is given because the data contains a zero byte; taken as a plain C string it
        // would end after 12 bytes. It counts 10 for the words, 2 for the line break, the zero,
        // the 0xff and 7 for the rest.
        const QByteArray data("first line\r\n\0\xff binary", 21);
        CsBubble *row = deskFile(rig, u"../../x/.evil\n.txt"_s, u"text/plain"_s, data);
        QVERIFY(qobject_cast<CsAttachRow *>(row));
        // The row shows the name as the desk sent it. Only the name proposed for saving is
        // cleaned: the folders go, then the leading dot and the line break, which turns
        // ".evil\n.txt" into "evil.txt".
        QCOMPARE(qobject_cast<CsAttachRow *>(row)->title(), u"../../x/.evil\n.txt"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.drawer->log()->scrolling(), kWait);

        // Cancelled: nothing written, nothing said.
        click(row);
        QTRY_COMPARE_WITH_TIMEOUT(rig.desktop.proposed, QStringList({u"evil.txt"_s}), kWait);
        QTest::qWait(100);
        QVERIFY(rig.drawer->errorLine()->isHidden());
        QVERIFY(QDir(dir.path()).isEmpty());

        // Saved byte for byte where the user chose.
        rig.desktop.savePath = dir.filePath(u"saved.txt"_s);
        click(row);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rig.desktop.savePath), kWait);
        QCOMPARE(fileBytes(rig.desktop.savePath), data);

        // A target that cannot be written: "保存失败", no file.
        rig.desktop.savePath = dir.filePath(u"missing/saved.txt"_s);
        // The folder "missing" does not exist, so the target cannot be opened. The listing below
        // shows that the failed attempt left nothing else beside the earlier saved.txt.
        click(row);
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->errorLine()->text(), u"保存失败"_s, kWait);
        QVERIFY(!QFile::exists(rig.desktop.savePath));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList({u"saved.txt"_s}));
    }

    // The desk sends files larger than users may upload: they are saved whole, straight into the
    // chosen file. One over the download bound says it is too large and leaves no file.
    void largeDeskFiles()
    {
        Rig rig;
        openBooted(rig);
        QTemporaryDir dir;
        // One mebibyte above what a user may upload, so the upload limit must not be applied to
        // downloads.
        const qint64 big = QvApi::csUploadLimit + (qint64(1) << 20);
        CsBubble *row = deskLargeFile(rig, u"logs.zip"_s, big);
        QVERIFY(qobject_cast<CsAttachRow *>(row));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.drawer->log()->scrolling(), kWait);
        rig.desktop.savePath = dir.filePath(u"logs.zip"_s);
        click(row);
        // Waits for the full size and not merely for the file to exist, since it may be there
        // before all of it has been written.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(rig.desktop.savePath).size(), big, kWait);
        QCOMPARE(rig.desktop.proposed, QStringList({u"logs.zip"_s}));
        QVERIFY(rig.drawer->errorLine()->isHidden());

        // One byte over the download limit, the smallest size that has to be refused.
        CsBubble *huge = deskLargeFile(rig, u"screen.mp4"_s, QvApi::csDownloadLimit + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.drawer->log()->scrolling(), kWait);
        rig.desktop.savePath = dir.filePath(u"screen.mp4"_s);
        click(huge);
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->errorLine()->text(), u"文件太大"_s, kWait);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList({u"logs.zip"_s}));
    }

    // The drawer's own dialogs are Qt's (themed, Chinese) and open where the user keeps pictures
    // (picker) and downloads (save), not in the folder the program was started from.
    void desktopDialogsOpenInTheUsersFolders()
    {
        QTemporaryDir dir;
        const QString pictures = dir.filePath(u"Pictures"_s);
        const QString downloads = dir.filePath(u"Downloads"_s);
        // Both folders have to exist, because the comparison below uses canonicalPath(), which is
        // empty for a missing folder and would make two different missing ones look equal.
        QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(downloads));
        SystemSupportDesktop desktop({pictures, downloads});
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        QObject context;
        // Qt's own dialog, in the folder, with its Chinese title and buttons.
        const auto looks = [&parent](const char *name, const QString &folder, const QString &title,
                                     const QString &accept) -> QFileDialog * {
            // Returns the dialog only if every property matches and null otherwise, so one QVERIFY
            // covers them all. Paths are compared in canonical form because the temporary folder
            // may be reached through a symbolic link.
            auto *dialog = parent.findChild<QFileDialog *>(QString::fromLatin1(name));
            const bool ok = dialog && dialog->testOption(QFileDialog::DontUseNativeDialog) &&
                            QDir(dialog->directory()).canonicalPath() == QDir(folder).canonicalPath() &&
                            dialog->windowTitle() == title &&
                            dialog->labelText(QFileDialog::Accept) == accept &&
                            dialog->labelText(QFileDialog::Reject) == u"取消"_s;
            return ok ? dialog : nullptr;
        };
        int closed = 0;
        desktop.pickFile(
            &parent, &context, [](const QString &) {}, [&closed] { ++closed; });
        QFileDialog *picker = looks("supportPicker", pictures, u"选择文件"_s, u"打开"_s);
        QVERIFY(picker);
        picker->reject();
        QTRY_COMPARE_WITH_TIMEOUT(closed, 1, kWait);

        QStringList chosen;
        desktop.chooseSaveTarget(&parent, &context, u"cs-42.bin"_s,
                                 [&chosen](const QString &path) { chosen << path; });
        QFileDialog *save = looks("supportSaveDialog", downloads, u"保存"_s, u"保存"_s);
        QVERIFY(save);
        QCOMPARE(QFileInfo(save->selectedFiles().value(0)).fileName(), u"cs-42.bin"_s);
        save->reject();
        // Cancelling has to report exactly one empty path. No report would leave the caller
        // waiting, and ScriptedDesktop answers the same way.
        QTRY_COMPARE_WITH_TIMEOUT(chosen, QStringList({QString()}), kWait);

        // Without folders of its own it takes the user's standard ones, or the home folder.
        SystemSupportDesktop standard;
        QVERIFY(QDir(standard.picturesFolder()).exists());
        QVERIFY(QDir(standard.downloadsFolder()).exists());
    }

    void pictureBubbleAndPreview()
    {
        Rig rig;
        openBooted(rig);
        QTemporaryDir dir;
        const QByteArray png = pngOf({300, 150}, QColor(10, 200, 30));
        auto *bubble = qobject_cast<CsImageBubble *>(deskFile(rig, u"截图.png"_s, u"image/png"_s, png));
        QVERIFY(bubble);
        QTRY_VERIFY_WITH_TIMEOUT(!bubble->image().isNull(), kWait);
        // Scaled to fit with its proportions kept: 300 becomes 200, a factor of two thirds, so 150
        // becomes 100.
        QTRY_COMPARE_WITH_TIMEOUT(bubble->size(), QSize(200, 100), kWait);
        QCOMPARE(bubble->image().pixelColor(5, 5), QColor(10, 200, 30));

        click(bubble);
        QTRY_VERIFY_WITH_TIMEOUT(rig.drawer->previewSheet() && rig.drawer->previewSheet()->isVisible(),
                                 kWait);
        CsPreviewSheet *sheet = rig.drawer->previewSheet();
        // The sheet shows the picture at its own size, not at the reduced size of the bubble.
        QCOMPARE(sheet->imageSize(), QSize(300, 150));
        rig.desktop.savePath = dir.filePath(u"picture.png"_s);
        click(sheet->downloadButton());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rig.desktop.savePath), kWait);
        // The saved file equals the bytes the desk sent; a picture encoded again from the decoded
        // image could differ.
        QCOMPARE(fileBytes(rig.desktop.savePath), png);
        QCOMPARE(rig.desktop.proposed, QStringList({u"截图.png"_s}));
        QCOMPARE(rig.drawer->previewSheet(), sheet); // stays open

        // A download that fails shows in the drawer; the sheet stays.
        m_sim.setFault(
            {{u"path"_s, u"cs/file"_s}, {u"status"_s, 500}, {u"body"_s, u"{}"_s}, {u"times"_s, 1}});
        click(sheet->downloadButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.drawer->errorLine()->text(), u"下载失败"_s, kWait);
        QVERIFY(sheet->isVisible());

        click(sheet->closeButton());
        // The sheet is gone from here on and the local pointer must not be used any more. The
        // conversation has to drop its preview as well.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.drawer->previewSheet(), kWait);
        QVERIFY(!rig.chat()->preview());
    }

    void undecodablePictureKeepsLoading()
    {
        Rig rig;
        openBooted(rig);
        auto *bubble =
            qobject_cast<CsImageBubble *>(deskFile(rig, u"bad.png"_s, u"image/png"_s, "not a picture"));
        QVERIFY(bubble);
        QTRY_VERIFY_WITH_TIMEOUT(bubble->loadStarted(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(cs(u"cs/file"_s).size(), 1, kWait);
        // Time for a wrong decode or another attempt to show itself; nothing visible marks the end
        // of a failed decode.
        QTest::qWait(200);
        QVERIFY(bubble->image().isNull());
        // The bubble still has the height it works out for itself without a picture, so the failed
        // decode did not resize it.
        QCOMPARE(bubble->sizeFor(300).height(), bubble->height());
        QVERIFY(bubble->width() < CsImageBubble::maxWidth);
        // A click on the placeholder previews nothing.
        click(bubble);
        QVERIFY(!rig.chat()->preview());
    }

    // The newest message is a picture that arrives after the automatic scroll: the log stays at
    // its end as the bubble grows, at opening and when a picture comes by a later poll.
    void latestPictureStaysInView()
    {
        Rig rig;
        signInDemo(rig);
        // Enough lines, together with the tall picture, to make the log longer than its viewport;
        // without overflow there would be nothing to scroll.
        for (int i = 0; i < 12; ++i)
            say(u"消息 %1"_s.arg(i));
        const QByteArray tall = pngOf({300, 600}, QColor(200, 40, 40));
        const qint64 last = say(QString(), u"tall.png"_s, u"image/png"_s, tall);
        rig.open();
        SupportLog *log = rig.drawer->log();
        QScrollBar *bar = log->verticalScrollBar();
        // True when the log rests at its end with the bubble's lower edge inside the viewport. A
        // maximum above 0 is required because in a log that does not overflow 0 equals 0 and the
        // test would prove nothing. It captures log and bar by reference, so after they are
        // reassigned for the reopened drawer it looks at the new one.
        const auto newestInView = [&](qint64 id) {
            CsBubble *b = log->bubble(id);
            return b && !log->scrolling() && bar->value() == bar->maximum() && bar->maximum() > 0 &&
                   b->geometry().bottom() - bar->value() < log->viewport()->height();
        };
        auto *picture = qobject_cast<CsImageBubble *>(log->bubble(last));
        QTRY_VERIFY_WITH_TIMEOUT((picture = qobject_cast<CsImageBubble *>(log->bubble(last))), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!picture->image().isNull(), kWait);
        // 300 by 600 scaled by two thirds gives 200 by 400. The bubble grows to this height only
        // after the picture has arrived, which is what could push the end of the log out of view.
        QCOMPARE(picture->height(), 400);
        QTRY_VERIFY_WITH_TIMEOUT(newestInView(last), kWait);
        QVERIFY(log->pinnedToEnd());

        // Another picture by the poll, while the log is at its end.
        const qint64 next = say(QString(), u"next.png"_s, u"image/png"_s, tall);
        rig.tick();
        QTRY_VERIFY_WITH_TIMEOUT((picture = qobject_cast<CsImageBubble *>(log->bubble(next))), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!picture->image().isNull(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(newestInView(next), kWait);

        // Reopened, the drawer shows the latest message again.
        SupportDrawer *again = rig.open();
        QTRY_VERIFY_WITH_TIMEOUT((picture = qobject_cast<CsImageBubble *>(again->log()->bubble(next))),
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!picture->image().isNull(), kWait);
        log = again->log();
        bar = log->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(newestInView(next), kWait);
    }

    void picturesLoadWhenTheyComeIntoView()
    {
        Rig rig;
        signInDemo(rig);
        const qint64 old = say(QString(), u"old.png"_s, u"image/png"_s, pngOf({40, 40}, Qt::blue));
        // Thirty lines after the picture push it far above the part of the log shown at opening.
        for (int i = 0; i < 30; ++i)
            say(u"消息 %1"_s.arg(i));
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.chat()->booting(), kWait);
        SupportLog *log = rig.drawer->log();
        QTRY_VERIFY_WITH_TIMEOUT(!log->scrolling(), kWait);
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        // Gives a picture that is loaded too early time to show up in the bubble or in the request
        // log.
        QTest::qWait(200);
        auto *bubble = qobject_cast<CsImageBubble *>(log->bubble(old));
        QVERIFY(bubble);
        QVERIFY(!bubble->loadStarted());
        QVERIFY(cs(u"cs/file"_s).isEmpty());
        log->verticalScrollBar()->setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(!bubble->image().isNull(), kWait);
        QCOMPARE(cs(u"cs/file"_s).size(), 1);
        // Away from its end the log stays where the user left it as a picture grows.
        QVERIFY(!log->pinnedToEnd());
        // Still at the top although the picture has just grown: only a log resting at its end
        // follows new height.
        QCOMPARE(log->verticalScrollBar()->value(), 0);
    }
};

// Creates the application object that widgets need and runs the private slots in the order they
// are declared. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestSupportDrawer)
#include "tst_supportdrawer.moc"
