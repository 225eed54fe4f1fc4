// The device command sheets offscreen: the value-collecting sheets on their own, and the app and
// package sheets against zelqora-sim (requests sent, results reported, late replies).
#include "SimProcess.h"

#include "api/QvApi.h"
#include "async/Clock.h"
#include "legal/LegalModal.h"
#include "legal/LegalSheet.h"
#include "legal/ParaText.h"
#include "sheets/ConsentParts.h"
#include "sheets/AppIconLoader.h"
#include "sheets/AppPickRow.h"
#include "sheets/AppPickSheet.h"
#include "sheets/DevicePromptSheet.h"
#include "sheets/GroupPickSheet.h"
#include "sheets/OpsMoveSheet.h"
#include "sheets/OwnershipConsentSheet.h"
#include "sheets/PkgShelfParts.h"
#include "sheets/PkgShelfSheet.h"
#include "sheets/SegmentedPicker.h"
#include "sheets/SheetButton.h"
#include "sheets/StaffSwitchSheet.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
// The offscreen platform reports every window feature it lacks; those lines bury real problems.
QtMessageHandler previousHandler = nullptr;
// Drops messages that start with the known prefix and passes everything else on to the handler
// that initTestCase() saved. If no earlier handler is stored, the message is dropped too, because
// there is nothing to call.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// With --devices 20 the customer "demo" owns 100001…100018; 999999 names no phone, so any
// command on it is refused with "设备不存在或无权操作".
constexpr qint64 kA = 100001;
constexpr qint64 kB = 100002;
constexpr qint64 kRefused = 999999;
const QString kRefusal = QStringLiteral("设备不存在或无权操作");

// The strings are taken by value because the coroutine suspends at co_await: its frame keeps the
// copies, while references to the caller's temporaries would dangle. The api pointer is not owned
// and must outlive the task. A failed sign-in does not throw to the caller; it gives a default
// Ticket, which init() recognises by its empty token.
QCoro::Task<Ticket> signInTask(QvApi *api, QString base, Role role, QString user, QString password)
{
    // One co_await per statement: GCC 12 mishandles co_await inside a conditional expression.
    try {
        Ticket ticket;
        if (role == Role::staff)
            ticket = co_await api->loginStaff(base, user, password);
        else
            ticket = co_await api->loginPersonal(base, user, password);
        co_return ticket;
    } catch (const QvError &e) {
        qWarning("sign-in as %s failed: %s", qPrintable(user), qPrintable(e.text()));
        co_return Ticket{};
    }
}

// Builds a device with just the three fields that the prompts under test need; the rest keep the
// defaults of DeviceItem. The tests mostly pass id 57, which no request is sent for, so it need
// not exist in the simulator.
DeviceItem phone(qint64 id, const QString &name = {}, qint64 folder = 0)
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    d.folderId = folder;
    return d;
}

// A click on the consent sheet's inline link (the prose around it takes no clicks).
void clickTermsLink(ConsentAgreeText *text)
{
    const QList<QRectF> link = text->linkRects();
    // A failed QVERIFY returns from this helper only, so it keeps first() off an empty list, but
    // the calling test goes on. Callers therefore check showTerms() themselves after the click.
    QVERIFY(!link.isEmpty());
    QTest::mouseClick(text, Qt::LeftButton, {}, link.first().center().toPoint());
}

// The message under a field of the consent sheet (in the field's own column), or empty.
QString messageBeside(QLineEdit *field)
{
    // Looks at direct children of the field's parent, so labels of another column are not picked
    // up. It tests isHidden(), which reports a label's own state whether or not its window is on
    // screen. A label that merely repeats the placeholder is skipped, so the hint is not taken for
    // an error message. The first label left wins.
    for (QLabel *l : field->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (!l->isHidden() && !l->text().isEmpty() && l->text() != field->placeholderText())
            return l->text();
    }
    return {};
}

// Presents the sheet and waits until its window is exposed, so that the clicks and keys that
// follow meet a laid-out window. As in any helper, a failed QVERIFY here marks the test as failed
// but returns only to the test, which runs on.
template <typename Sheet> void showSheet(Sheet *sheet)
{
    sheet->present();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
}

// Records what a sheet reports. The functions it hands out capture this, so a Callbacks object
// must stay in place and outlive the sheet and any command run still in flight. The tests declare
// it before the sheet for that reason, and closeDuringRunStillReports() depends on it after both
// sheets are deleted.
struct Callbacks
{
    QStringList done;
    int cancels = 0;
    std::function<void(const QString &)> onDone()
    {
        return [this](const QString &text) { done.append(text); };
    }
    std::function<void()> onCancel()
    {
        return [this] { ++cancels; };
    }
};
// What lies behind a sheet: counts every mouse event that reaches it.
class ClickCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int presses = 0;
    int doubleClicks = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    // QWidget's own double-click handler calls mousePressEvent(), so without this override a
    // double click would be counted among the presses and the two could not be told apart.
    void mouseDoubleClickEvent(QMouseEvent *) override { ++doubleClicks; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

// One mouse event at the widget's centre, stamped with its own time as the window system stamps
// them (QTest keeps its clicks apart on purpose, so it cannot make a double click across windows).
void mouseAt(QWidget *w, QEvent::Type type, quint64 at)
{
    const QPointF local = QRectF(w->rect()).center();
    // In a release event the button is named as the cause but is no longer among the buttons held
    // down, so the held set is empty there. For a press or a double click it contains the left
    // button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, w->mapToGlobal(local), Qt::LeftButton, held, {});
    // The timestamp is what places this event inside or outside a double-click sequence.
    // sendEvent() delivers synchronously, so the event may live on the stack and the receiver's
    // counters are up to date when this function returns.
    e.setTimestamp(at);
    QApplication::sendEvent(w, &e);
}
} // namespace

// One simulator process serves the whole class: initTestCase() starts it once and init() resets it
// before each test function and each data row. Client and tickets are made anew every time, so
// tests share no session. Tests that look at requests call clearLog() after the listing has
// loaded, so that what they count is the command and not the loading.
class TstSheets : public QObject
{
    Q_OBJECT

    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("20")}};
    // Made in init() and destroyed in cleanup(). The sheets get the bare pointer, so they must be
    // gone before cleanup(); those on a test's stack are, since cleanup() runs after the test
    // function has returned.
    std::unique_ptr<QvApi> m_api;
    Ticket m_demo;
    Ticket m_ops;

    // Requests since the log was cleared, as (path, fields). The icon pictures a listing's rows
    // fetch on their own are left out: on a busy machine they come in after the listing is shown.
    QList<std::pair<QString, QJsonObject>> requests(const QString &pathPrefix = {})
    {
        // Keeps the log's order, which the tests rely on when they compare the first and second
        // request of a run with the first and second phone. An empty prefix matches every path, so
        // requests() without an argument returns all but the icon pictures.
        QList<std::pair<QString, QJsonObject>> out;
        for (const QJsonValue &v : m_sim.log()) {
            const QString path = v[QLatin1String("path")].toString();
            if (path.startsWith(pathPrefix) && path != QLatin1String("app_icon.png"))
                out.append({path, v[QLatin1String("fields")].toObject()});
        }
        return out;
    }
    QStringList runsOn(qint64 id)
    {
        // Asks the simulator's control side, not the client API, which bundles were started on the
        // phone. This checks the effect on the phone itself, and a phone that was never reached
        // gives an empty list.
        const QJsonObject o =
            m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/apps/device?id=%1").arg(id));
        QStringList runs;
        for (const QJsonValue &v : o.value(QLatin1String("runs")).toArray())
            runs.append(v.toString());
        return runs;
    }
    // Waits until every reply the client's manager has in flight came back.
    void waitForReplies(int count, QSignalSpy &spy)
    {
        // The count is the total since the spy was made, not the number still to come.
        // slowShelfLosesToNewerShelf() passes 2 although one reply has already been counted by
        // then.
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= count, 10000);
        QTest::qWait(50); // queued resumptions of the waiting tasks
    }

private slots:
    void initTestCase()
    {
        // Installed before the simulator starts so that the filter covers everything printed from
        // here on. The returned handler is kept because quietHandler() forwards to it. If start()
        // fails, Qt Test runs none of the test functions.
        previousHandler = qInstallMessageHandler(quietHandler);
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    // Gives each test a reset simulator, a new client and two sessions, one as customer and one as
    // staff. waitFor() runs an event loop until the sign-in task is done. If either token is empty
    // the test itself is skipped, so test bodies can use both tickets without checking.
    void init()
    {
        m_sim.reset();
        m_api = std::make_unique<QvApi>();
        m_api->setRequestTimeoutMs(15000);
        m_demo = QCoro::waitFor(signInTask(m_api.get(), m_sim.apiBase(), Role::personal,
                                           QStringLiteral("demo"), QStringLiteral("demo123")));
        m_ops = QCoro::waitFor(signInTask(m_api.get(), m_sim.apiBase(), Role::staff, QStringLiteral("ops"),
                                          QStringLiteral("ops123")));
        QVERIFY(!m_demo.token.isEmpty() && !m_ops.token.isEmpty());
        // Comes last so that the two sign-ins do not show up in requests().
        m_sim.clearLog();
    }

    void cleanup() { m_api.reset(); }

    // ---- value-collecting sheets

    void promptSheetFillsOnceAndSubmitsUnchanged()
    {
        QStringList got;
        Callbacks cb;
        DevicePromptSheet sheet(
            nullptr, DevicePrompt::remark(phone(57, QStringLiteral("  Lab phone "))),
            [&](const QString &t) { got.append(t); }, cb.onCancel());
        QCOMPARE(sheet.text(), QString()); // filled only when shown
        showSheet(&sheet);
        // The device's name is trimmed on its way into the field, so "  Lab phone " appears as
        // "Lab phone". What the user types afterwards gets no such treatment, as the next steps
        // show.
        QCOMPARE(sheet.text(), QStringLiteral("Lab phone"));
        QCOMPARE(sheet.field()->placeholderText(), QStringLiteral("给这台起个名"));

        // Return in the field submits through "确定"; blanks are not trimmed or refused.
        sheet.field()->setText(QStringLiteral("  "));
        QTest::keyClick(sheet.field(), Qt::Key_Return);
        QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
        // One entry for Return and one for the click. The sheet stays open and usable after a
        // submit, so closing it or preventing a second submit is up to its owner.
        QCOMPARE(got, (QStringList{QStringLiteral("  "), QStringLiteral("  ")}));
        // Escape is not a cancel key; the button is.
        QTest::keyClick(sheet.field(), Qt::Key_Escape);
        QCOMPARE(cb.cancels, 0);
        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        QCOMPARE(cb.cancels, 1);
        QVERIFY(sheet.isVisible()); // never closes itself
    }

    void groupPickMarksCurrentAndSubmits()
    {
        // Id 0 stands for the devices without a folder and is a real choice here, so a sheet must
        // not treat it as "nothing selected".
        const QList<DeviceGroup> groups{{0, QStringLiteral("常用（未分组）"), 3},
                                        {1, QStringLiteral("游戏挂机"), 0}};
        QList<qint64> got;
        GroupPickSheet sheet(
            nullptr, groups, 0, [&](qint64 id) { got.append(id); }, [] {});
        showSheet(&sheet);
        QVERIFY(sheet.rows().at(0)->isMarked());
        // Return submits the folder marked at the start, which gives 0. The click on the second
        // row only moves the mark; it takes the button to report 1. That is how got becomes {0,
        // 1}.
        QTest::keyClick(&sheet, Qt::Key_Return);
        QTest::mouseClick(sheet.rows().at(1), Qt::LeftButton);
        QVERIFY(!sheet.rows().at(0)->isMarked() && sheet.rows().at(1)->isMarked());
        QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
        QCOMPARE(got, (QList<qint64>{0, 1}));

        // A folder missing from the list marks nothing and is still what "确定" reports.
        QList<qint64> missing;
        GroupPickSheet other(
            nullptr, {}, 7, [&](qint64 id) { missing.append(id); }, [] {});
        showSheet(&other);
        QTest::mouseClick(other.submitButton(), Qt::LeftButton);
        QCOMPARE(missing, QList<qint64>{7});
    }

    void consentEnablesOnlyWhenReady()
    {
        QList<std::pair<QString, qint64>> got;
        // The third argument is the number of devices. The account starts empty and the box
        // unticked, while the hours start at 24, so two conditions are open at first and the steps
        // below meet them one at a time.
        OwnershipConsentSheet sheet(
            nullptr, DevicePrompt::auth(phone(57)), 1,
            [&](const QString &u, qint64 h) {
                got.append({u, h});
            },
            [] {});
        showSheet(&sheet);
        QCOMPARE(sheet.hoursField()->text(), QStringLiteral("24"));
        QVERIFY(!sheet.confirmButton()->isEnabled());
        // The blanks stay in the field but are trimmed from the account that is reported: the
        // callback gets "alice", while the field still reads "  alice  " at the end of the test.
        QTest::keyClicks(sheet.userField(), QStringLiteral("  alice  "));
        QVERIFY(!sheet.confirmButton()->isEnabled());
        QTest::keyClick(sheet.userField(), Qt::Key_Return); // disabled: Return does nothing
        QVERIFY(got.isEmpty());
        QTest::mouseClick(sheet.agreeBox(), Qt::LeftButton);
        QVERIFY(sheet.confirmButton()->isEnabled());
        // Hours must be a whole number, so "1.5" turns the button off even though the account and
        // the tick are in order.
        sheet.hoursField()->setText(QStringLiteral("1.5"));
        QVERIFY(!sheet.confirmButton()->isEnabled());
        sheet.hoursField()->setText(QStringLiteral("+24"));
        QTest::keyClick(sheet.hoursField(), Qt::Key_Return);
        // A leading plus sign parses, so "+24" arrives as the number 24. The single entry also
        // proves that the Return pressed earlier, with the button disabled, was not kept and
        // carried out later.
        QCOMPARE(got, (QList<std::pair<QString, qint64>>{{QStringLiteral("alice"), 24}}));
        // Unticking disables it again.
        QTest::mouseClick(sheet.agreeBox(), Qt::LeftButton);
        QVERIFY(!sheet.confirmButton()->isEnabled());

        // The agreement shows over the sheet and leaves every field as it was.
        clickTermsLink(sheet.termsLink());
        QVERIFY(sheet.showTerms() && sheet.termsModal()->isVisible());
        // The sheet grows past its normal width to make room for the agreement and must return to
        // exactly sheetWidth once the agreement is closed.
        QVERIFY(sheet.width() > OwnershipConsentSheet::sheetWidth);
        sheet.setShowTerms(false);
        // Lets the event loop turn once after the agreement is closed, so that work queued by the
        // closing is done before the width is compared.
        QTest::qWait(0);
        QVERIFY(!sheet.showTerms());
        QCOMPARE(sheet.width(), OwnershipConsentSheet::sheetWidth);
        QCOMPARE(sheet.userField()->text(), QStringLiteral("  alice  "));
        QCOMPARE(sheet.hoursField()->text(), QStringLiteral("+24"));
    }

    // Hours the grant refuses say so under the field while "确认" is off; accepted ones clear it.
    void consentNamesRefusedHours_data()
    {
        QTest::addColumn<QString>("hours");
        QTest::addColumn<bool>("refused");
        QTest::newRow("0") << QStringLiteral("0") << true;
        QTest::newRow("-5") << QStringLiteral("-5") << true;
        QTest::newRow("abc") << QStringLiteral("abc") << true;
        // An empty value types nothing after the Backspace in the test, so this row checks the
        // cleared field itself.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("1.5") << QStringLiteral("1.5") << true;
        // Hours are not trimmed, unlike the account name: "24 " is refused although "  alice  "
        // would be accepted as an account.
        QTest::newRow("trailing blank") << QStringLiteral("24 ") << true;
        // Twenty nines are beyond the largest qint64, 9223372036854775807. The value must be
        // refused as unreadable rather than wrapped or cut down to some number of hours.
        QTest::newRow("overflow") << QStringLiteral("99999999999999999999") << true;
        // This parses as 0 and is refused as "0" is, so the sign gives no way round the lower
        // limit of one hour.
        QTest::newRow("minus zero") << QStringLiteral("-0") << true;
        QTest::newRow("1") << QStringLiteral("1") << false;
        QTest::newRow("+24") << QStringLiteral("+24") << false;
        QTest::newRow("720") << QStringLiteral("720") << false;
    }
    void consentNamesRefusedHours()
    {
        QFETCH(QString, hours);
        QFETCH(bool, refused);
        int submits = 0;
        OwnershipConsentSheet sheet(
            nullptr, DevicePrompt::authBatch(), 2, [&](const QString &, qint64) { ++submits; }, [] {});
        showSheet(&sheet);
        QTest::keyClicks(sheet.userField(), QStringLiteral("alice"));
        sheet.setAgree(true);
        // The starting 24 is accepted: nothing is said.
        QCOMPARE(messageBeside(sheet.hoursField()), QString());
        QVERIFY(sheet.confirmButton()->isEnabled());

        // The value is typed key by key over the old one, so the message has to follow each
        // intermediate state. "1.5" is first "1", which is accepted, and ends up refused.
        sheet.hoursField()->selectAll();
        QTest::keyClick(sheet.hoursField(), Qt::Key_Backspace);
        QTest::keyClicks(sheet.hoursField(), hours);
        // Confirms that the field took every character. If it filtered its input, "abc" would
        // leave it empty and the row would test something other than what its name says.
        QCOMPARE(sheet.hoursField()->text(), hours);
        QCOMPARE(messageBeside(sheet.hoursField()), refused ? QStringLiteral("请填写授权小时数") : QString());
        QCOMPARE(sheet.confirmButton()->isEnabled(), !refused);
        QTest::keyClick(sheet.hoursField(), Qt::Key_Return);
        // The Return above goes the way of the button: with a refused value nothing is submitted,
        // with an accepted one exactly one submit arrives.
        QCOMPARE(submits, refused ? 0 : 1);
        // The account is fine: nothing under it; the confirmation line stays as it was.
        QCOMPARE(messageBeside(sheet.userField()), QString());
        QVERIFY(!sheet.errLabel()->isVisible());

        // Mending the value takes the message away.
        sheet.hoursField()->setText(QStringLiteral("24"));
        // The message is worked out from the current text, so setting the field in code clears it
        // just as typing does.
        QCOMPARE(messageBeside(sheet.hoursField()), QString());
        QVERIFY(sheet.confirmButton()->isEnabled());
    }

    // The blank account is called out only once the user has dealt with the field.
    void consentNamesBlankAccountOnceTouched_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::newRow("grant") << false;
        QTest::newRow("transfer") << true;
    }
    void consentNamesBlankAccountOnceTouched()
    {
        QFETCH(bool, transfer);
        const DevicePrompt prompt = transfer ? DevicePrompt::move(phone(57)) : DevicePrompt::auth(phone(57));
        OwnershipConsentSheet sheet(
            nullptr, prompt, 1, [](const QString &, qint64) {}, [] {});
        showSheet(&sheet);
        // Ticking the box first leaves the account as the one condition not met, so the state of
        // the button below depends on that field alone.
        sheet.setAgree(true);
        QCOMPARE(messageBeside(sheet.userField()), QString()); // untouched: no message yet
        QVERIFY(!sheet.confirmButton()->isEnabled());
        QTest::keyClicks(sheet.userField(), QStringLiteral("b"));
        QCOMPARE(messageBeside(sheet.userField()), QString());
        // The field is empty again, as at the start, but has now been edited. That difference is
        // what brings up the message.
        QTest::keyClick(sheet.userField(), Qt::Key_Backspace);
        QCOMPARE(messageBeside(sheet.userField()), QStringLiteral("请填写对方账号"));
        QTest::keyClicks(sheet.userField(), QStringLiteral("  "));
        QCOMPARE(messageBeside(sheet.userField()), QStringLiteral("请填写对方账号")); // blanks are no account
        QTest::keyClicks(sheet.userField(), QStringLiteral("bob"));
        QCOMPARE(messageBeside(sheet.userField()), QString());
        // The field now holds "  bob". The blanks in front do no harm once there is a name to trim
        // them from.
        QVERIFY(sheet.confirmButton()->isEnabled());

        // Return in the untouched field of a fresh sheet is a try: it says what is missing.
        OwnershipConsentSheet fresh(
            nullptr, prompt, 1, [](const QString &, qint64) {}, [] {});
        showSheet(&fresh);
        // The box of this second sheet is not ticked either, but the message under the field
        // concerns the account alone.
        QTest::keyClick(fresh.userField(), Qt::Key_Return);
        QCOMPARE(messageBeside(fresh.userField()), QStringLiteral("请填写对方账号"));
    }

    void consentTransferNeedsNoHours()
    {
        QList<std::pair<QString, qint64>> got;
        OwnershipConsentSheet sheet(
            nullptr, DevicePrompt::moveBatch(), 3,
            [&](const QString &u, qint64 h) {
                got.append({u, h});
            },
            [] {});
        showSheet(&sheet);
        // A transfer has no duration, so the sheet makes no hours field and the accessor returns
        // null. Code that handles both kinds of prompt has to check for this.
        QVERIFY(!sheet.hoursField());
        // confirm() tells what is missing, in order.
        sheet.confirm();
        QCOMPARE(sheet.err(), QStringLiteral("请填写对方账号"));
        QVERIFY(sheet.errLabel()->isVisible());
        // The line break at the end, as pasted text may carry, is trimmed: the callback further
        // down gets "bob".
        sheet.userField()->setText(QStringLiteral("bob\n"));
        sheet.confirm();
        QCOMPARE(sheet.err(), QStringLiteral("请先勾选并同意《Zelqora用户协议》"));
        sheet.setAgree(true);
        QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
        QCOMPARE(sheet.err(), QString());
        // With no hours field the callback still gets its second argument, and for a transfer that
        // is 0.
        QCOMPARE(got, (QList<std::pair<QString, qint64>>{{QStringLiteral("bob"), 0}}));
    }

    // Return or Enter typed while the agreement is being read never reaches "确认" underneath,
    // wherever the key lands: the agreement's focus, its text, or a field of the sheet below.
    void agreementKeepsKeysFromTheSheet_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("target");
        // Two keys times three targets gives six rows. Return and Enter are separate key codes in
        // Qt, so a sheet that handles one does not thereby handle the other.
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            const QString name = key == Qt::Key_Return ? QStringLiteral("Return") : QStringLiteral("Enter");
            for (const QString &target : {QStringLiteral("agreement"), QStringLiteral("text"), QStringLiteral("field")})
                QTest::newRow(qPrintable(name + QStringLiteral(" in ") + target)) << key << target;
        }
    }

    void agreementKeepsKeysFromTheSheet()
    {
        QFETCH(int, key);
        QFETCH(QString, target);
        int submits = 0;
        OwnershipConsentSheet sheet(
            nullptr, DevicePrompt::move(phone(57)), 1, [&](const QString &, qint64) { ++submits; }, [] {});
        showSheet(&sheet);
        sheet.userField()->setText(QStringLiteral("bob"));
        sheet.setAgree(true);
        // This precondition gives the test its meaning: everything needed for a submit is in
        // place, so a key that slipped through to the sheet would raise the counter. With the
        // button disabled, zero submits would prove nothing.
        QVERIFY(sheet.confirmButton()->isEnabled());
        clickTermsLink(sheet.termsLink());
        QVERIFY(sheet.showTerms());

        // QTest::keyClick() sends the key to the widget it is given, whichever has the focus. That
        // is how the third case can aim at the account field while the agreement covers it.
        QWidget *receiver = nullptr;
        if (target == QLatin1String("agreement"))
            receiver = sheet.termsModal()->sheet();
        else if (target == QLatin1String("text"))
            receiver = sheet.termsModal()->findChild<ParaText *>();
        else
            receiver = sheet.userField();
        QVERIFY(receiver);
        QTest::keyClick(receiver, Qt::Key(key));
        QCOMPARE(submits, 0);
        // The key is swallowed and does not close the agreement either; it stays open until it is
        // dismissed.
        QVERIFY(sheet.showTerms());

        // Back on the sheet, the same key confirms as before.
        sheet.setShowTerms(false);
        QTest::qWait(0);
        QTest::keyClick(sheet.userField(), Qt::Key(key));
        QCOMPARE(submits, 1);
    }

    // The agreement sentence is one paragraph with the link inline, wrapping at the sheet's width
    // (not a narrow column of its own beside the link); only the link's own words open the terms.
    void consentRowIsOneParagraph()
    {
        OwnershipConsentSheet sheet(nullptr, DevicePrompt::auth(phone(57)), 1, [](const QString &, qint64) {}, [] {});
        showSheet(&sheet);
        ConsentAgreeText *text = sheet.termsLink();
        QCOMPARE(text->sentence(), QStringLiteral("我已阅读并同意《Zelqora用户协议》，并确认上述损失由我本人承担。"));
        // Beside the 16-point box and the 6-point gap it has the rest of the 400-point column.
        QCOMPARE(text->width(), OwnershipConsentSheet::sheetWidth - 40 - 16 - 6);
        // The second argument prints the actual number of lines on failure. A text squeezed into a
        // column of its own would wrap into more than two.
        QVERIFY2(text->lineCountFor(text->width()) <= 2, qPrintable(QString::number(text->lineCountFor(text->width()))));
        // The link follows the lead on the first line, as prose does.
        const QList<QRectF> link = text->linkRects();
        QVERIFY(!link.isEmpty());
        // A top of 0 puts the link's first piece on the first line, and the left edge checked next
        // shows that there is text in front of it. The link may be split over lines, hence a list
        // of rectangles.
        QCOMPARE(link.first().top(), 0.0);
        QVERIFY(link.first().left() > 50);
        // The height must be what the text needs at its real width. A height fixed for another
        // width would cut off the last line or leave a gap.
        QCOMPARE(text->height(), text->heightForWidth(text->width()));

        // Clicks at x = 4, level with the link. The link was just shown to start beyond x = 50, so
        // this point is on the lead text, and the horizontal position alone decides that nothing
        // opens.
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(4, int(link.first().center().y())));
        QVERIFY(!sheet.showTerms());
        clickTermsLink(text);
        QVERIFY(sheet.showTerms());
    }

    void staffSwitchKeepsNumberAndAlwaysSubmits()
    {
        int submits = 0;
        // Starts in random mode with an empty number for 12 devices, which is where the 12 in the
        // button's title comes from. The number field is hidden until the other segment is chosen.
        StaffSwitchSheet sheet(
            nullptr, true, QString(), 12, [&] { ++submits; }, [] {});
        // The spy has to exist before the first click on the picker. The two mode changes below
        // give the count of 2.
        QSignalSpy randomSpy(&sheet, &StaffSwitchSheet::randomEdited);
        showSheet(&sheet);
        QCOMPARE(sheet.submitButton()->title(), QStringLiteral("换 12 台"));
        QVERIFY(!sheet.cidField()->isVisible());
        QTest::mouseClick(sheet.picker(), Qt::LeftButton, {}, sheet.picker()->segmentRect(1).center());
        QVERIFY(sheet.cidField()->isVisible());
        QCOMPARE(sheet.cidField()->placeholderText(), QStringLiteral("一台空闲设备号"));
        QTest::keyClick(sheet.cidField(), Qt::Key_Return); // empty number: still submits
        QTest::keyClicks(sheet.cidField(), QStringLiteral("100031"));
        QTest::mouseClick(sheet.picker(), Qt::LeftButton, {}, sheet.picker()->segmentRect(0).center());
        QVERIFY(!sheet.cidField()->isVisible());
        // Going back to random hides the field but keeps what was typed, so a user who switches
        // again does not have to enter the number a second time.
        QCOMPARE(sheet.cid(), QStringLiteral("100031"));
        QCOMPARE(randomSpy.count(), 2);
        // The one submit is the Return in the empty field. Changing the segment or typing a number
        // does not submit.
        QCOMPARE(submits, 1);
    }

    void opsMoveRowsAndInbox()
    {
        QList<qint64> picked;
        // The order matters to the checks below: the group with id 1 sits at index 1 and gets a
        // label of its own in place of its name, and the group with id 7 has no name and gets an
        // empty row text, not a made-up one.
        const QList<OpsWorkGroup> groups{
            {5, QStringLiteral("待翻新"), 1, 9}, {1, QStringLiteral("收件箱"), 0, 3}, {7, QString(), 2, 0}};
        OpsMoveSheet sheet(
            nullptr, groups, [&](qint64 id) { picked.append(id); }, [] {});
        showSheet(&sheet);
        QCOMPARE(sheet.rows().size(), 3);
        QCOMPARE(sheet.rows().at(1)->text(), QStringLiteral("退回收件箱"));
        QCOMPARE(sheet.rows().at(2)->text(), QString());
        QCOMPARE(sheet.rows().at(0)->height(), OpsMoveSheet::rowHeight);
        // QRect::bottom() is the last row of pixels inside the rectangle, that is y + height - 1,
        // so the extra -1 gives the real gap. A row with bottom 39 followed by one at y = 52 is 52
        // - 39 - 1 = 12 apart.
        QCOMPARE(sheet.rows().at(1)->y() - sheet.rows().at(0)->geometry().bottom() - 1, 12);
        QTest::mouseClick(sheet.rows().at(1), Qt::LeftButton);
        QTest::keyClick(&sheet, Qt::Key_Return); // no default action
        // A click on a row is the whole choice and reports at once, so there is exactly one entry
        // and the Return after it adds none.
        QCOMPARE(picked, QList<qint64>{1});

        OpsMoveSheet empty(
            nullptr, {}, [](qint64) {}, [] {});
        QVERIFY(empty.findChild<QLabel *>(QStringLiteral("emptyText")));
    }

    // A double click on the button that closes a sheet ends with the sheet: its second click
    // does not reach what lay behind it, whether the owner closes the sheet at once or when the
    // reply comes. A click after the double-click interval does.
    void closingSwallowsTheRestOfItsClick_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("later"); // the owner closes it after the event loop turned
        QTest::newRow("rename 确定, reply later") << QStringLiteral("rename") << true;
        QTest::newRow("rename 确定") << QStringLiteral("rename") << false;
        QTest::newRow("consent 取消") << QStringLiteral("consent") << false;
        QTest::newRow("folder 确定, reply later") << QStringLiteral("folder") << true;
    }
    void closingSwallowsTheRestOfItsClick()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, later);
        // The host stands for the window behind the sheet. The counter fills it completely, so any
        // click that gets through is counted wherever the sheet had been.
        QWidget host;
        host.resize(600, 400);
        auto *card = new ClickCounter(&host);
        card->setGeometry(host.rect());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QPointer<QvSheet> shown;
        // Captures shown by reference because the sheet does not exist yet: the pointer is filled
        // in after the sheet is made, and the lambda reads it when the button is clicked.
        const auto close = [&shown, later] {
            if (!later) {
                shown->dismiss();
                return;
            }
            // The sheet is also the timer's context object, so the call is dropped if the sheet is
            // destroyed first. With a delay of 0 the close happens on the next turn of the event
            // loop, after the click has been fully handled, as it would when a reply arrives.
            QTimer::singleShot(0, shown, [&shown] { shown->dismiss(); });
        };
        QAbstractButton *button = nullptr;
        // Declared after host and therefore destroyed before it, so the sheet is deleted once and
        // does not outlive the widget it was given.
        std::unique_ptr<QvSheet> owned;
        if (sheet == QStringLiteral("rename")) {
            auto *s = new DevicePromptSheet(
                nullptr, DevicePrompt::remark(phone(57, QStringLiteral("a"))),
                [&](const QString &) { close(); }, [] {}, &host);
            button = s->submitButton();
            owned.reset(s);
        } else if (sheet == QStringLiteral("consent")) {
            auto *s = new OwnershipConsentSheet(
                nullptr, DevicePrompt::auth(phone(57)), 1, [](const QString &, qint64) {}, [&] { close(); },
                &host);
            button = s->cancelButton();
            owned.reset(s);
        } else {
            auto *s = new GroupPickSheet(
                nullptr, {{0, QStringLiteral("常用（未分组）"), 1}}, 0, [&](qint64) { close(); }, [] {},
                &host);
            button = s->submitButton();
            owned.reset(s);
        }
        shown = owned.get();
        showSheet(owned.get());

        // The starting value is arbitrary; what counts is the distance between the stamps. They
        // are independent of real time, so a slow machine cannot stretch the click sequence past
        // the double-click interval.
        const quint64 t = 5000000;
        mouseAt(button, QEvent::MouseButtonPress, t);
        mouseAt(button, QEvent::MouseButtonRelease, t + 60);
        // In the direct case the sheet is already hidden here. In the delayed case this wait also
        // runs the event loop that fires the timer.
        QTRY_VERIFY_WITH_TIMEOUT(!owned->isVisible(), 10000);
        // The second click of the double click, and a third, land where the sheet was.
        mouseAt(card, QEvent::MouseButtonPress, t + 150);
        mouseAt(card, QEvent::MouseButtonDblClick, t + 150);
        mouseAt(card, QEvent::MouseButtonRelease, t + 200);
        mouseAt(card, QEvent::MouseButtonPress, t + 300);
        mouseAt(card, QEvent::MouseButtonRelease, t + 340);
        // The three counters are added up so that not even a stray release, without its press, may
        // reach the widget behind.
        QCOMPARE(card->presses + card->doubleClicks + card->releases, 0);

        // A new click, well after the sequence, is the user's own.
        const quint64 next =
            t + 340 + quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()) + 500;
        // With a double-click interval of 400 ms, for example, this press is stamped t + 340 + 400
        // + 500 = t + 1240. That is clearly outside the sequence, so swallowing must have ended by
        // itself.
        mouseAt(card, QEvent::MouseButtonPress, next);
        mouseAt(card, QEvent::MouseButtonRelease, next + 50);
        QCOMPARE(card->presses, 1);
        QCOMPARE(card->releases, 1);
        QCOMPARE(card->doubleClicks, 0);
    }

    // A theme change restyles an open sheet: its texts take the new theme's colours.
    void sheetFollowsTheme()
    {
        // The settings go into a temporary file so that the test neither reads nor changes the
        // user's own, and the clock stands at a set noon so that the outcome does not vary with
        // the time of day. The theme store is declared before the sheet and so outlives it.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
        ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
        ThemeStore theme(&settings, &clock);
        theme.setPref(ThemePref::dark);
        OwnershipConsentSheet sheet(
            &theme, DevicePrompt::authBatch(), 2, [](const QString &, qint64) {}, [] {});
        showSheet(&sheet);
        QLabel *count = nullptr;
        // The label is found by its text, which comes from the count of 2 passed to the sheet. The
        // test holds on to the same label across the theme change, which shows that it is
        // recoloured in place.
        for (QLabel *l : sheet.findChildren<QLabel *>()) {
            if (l->text() == QStringLiteral("2 台"))
                count = l;
        }
        QVERIFY(count);
        QCOMPARE(count->palette().color(QPalette::WindowText), QvPalette::of(true).textSecondary());
        const QColor darkHint = sheet.userField()->palette().color(QPalette::PlaceholderText);
        theme.setPref(ThemePref::light);
        // There is no wait after setPref(), so the restyling has to happen within the call. The
        // argument of QvPalette::of() is true for dark and false for light.
        QCOMPARE(count->palette().color(QPalette::WindowText), QvPalette::of(false).textSecondary());
        QCOMPARE(sheet.palette().color(QPalette::Window), QvPalette::of(false).cardFill());
        // The fields' grey hint changes with the theme too.
        QVERIFY(sheet.userField()->palette().color(QPalette::PlaceholderText) != darkHint);
    }

    // ---- app pick sheet against the sim

    void appsListedWithIconsAndFiltered()
    {
        Callbacks cb;
        AppPickSheet sheet(m_api.get(), nullptr, m_demo, {kA}, AppPickSheet::Purpose::run, cb.onDone(),
                           cb.onCancel());
        QCOMPARE(sheet.submitButton()->isEnabled(), false);
        showSheet(&sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        // The count is of the rows the user can pick: the hidden service app is not one.
        QCOMPARE(sheet.status(), QStringLiteral("3 个应用"));
        // rows() is everything the server listed, here four apps, while rowWidgets() holds the
        // rows left after purpose and search. The difference of one is the hidden app.
        QCOMPARE(sheet.rows().size(), 4);
        // The hidden service app never shows for "run".
        QCOMPARE(sheet.rowWidgets().size(), 3);
        QCOMPARE(sheet.icons().size(), 4);
        // Every row gets its picture, fetched without any credential.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sheet.rowWidgets().cbegin(), sheet.rowWidgets().cend(),
                                             [](AppPickRow *r) { return r->hasIconImage(); }),
                                 10000);
        // Goes through the raw log because requests() leaves the icon pictures out. The listing is
        // fetched with the user's ticket, but the pictures must go out without token,
        // authorization or cookie.
        int iconGets = 0;
        for (const QJsonValue &v : m_sim.log()) {
            if (v[QLatin1String("path")].toString() != QLatin1String("app_icon.png"))
                continue;
            ++iconGets;
            const QJsonObject headers = v[QLatin1String("headers")].toObject();
            QVERIFY(!headers.contains(QLatin1String("token")));
            QVERIFY(!headers.contains(QLatin1String("authorization")));
            QVERIFY(!headers.contains(QLatin1String("cookie")));
        }
        QVERIFY(iconGets >= 3);
        const auto lists = requests(QStringLiteral("client/get_apps"));
        // Opening the sheet causes exactly one listing request, and with several phones selected
        // it would be for the first of them, as subtitle() words it.
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.first().second.value(QLatin1String("ids")).toString(), QString::number(kA));

        // Search: trimmed, any case, over "<name> <bundle>".
        sheet.setQuery(QStringLiteral("  CHAT "));
        // The query is trimmed and compared without regard to case, so "  CHAT " finds
        // com.example.chat. The next step types into the field itself and must have the same
        // effect as setQuery().
        QCOMPARE(sheet.rowWidgets().size(), 1);
        QCOMPARE(sheet.rowWidgets().first()->app().bundle, QStringLiteral("com.example.chat"));
        sheet.searchField()->setText(QStringLiteral("Example"));
        QCOMPARE(sheet.rowWidgets().size(), 2);
        sheet.setQuery(QStringLiteral("agent"));
        // No visible app matches "agent". An empty result shows the same placeholder as a listing
        // that brought nothing, and it points to the field for a hand-typed bundle id.
        QVERIFY(sheet.rowWidgets().isEmpty());
        QVERIFY(sheet.placeholderLabel()->isVisible());
        QCOMPARE(sheet.placeholderLabel()->text(),
                 QStringLiteral("没拉到这台的应用列表。可以在下面手输包名。"));
    }

    void filterByPurpose_data()
    {
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("run all") << int(AppPickSheet::Purpose::run) << QString()
                                 << QStringList{QStringLiteral("a.mail"), QStringLiteral("b.box"),
                                                QStringLiteral("c.x")};
        // For uninstalling, the visible flag plays no part: d.hidden is offered because it can be
        // removed, while a.mail and b.box are visible but fixed and drop out.
        QTest::newRow("uninstall all") << int(AppPickSheet::Purpose::uninstall) << QString()
                                       << QStringList{QStringLiteral("c.x"), QStringLiteral("d.hidden")};
        // The trimmed "mail" occurs in the bundle a.mail and in the name "Mail" of c.x, so one
        // query matches through two different parts.
        QTest::newRow("name or bundle, any case")
            << int(AppPickSheet::Purpose::run) << QStringLiteral(" MAIL ")
            << QStringList{QStringLiteral("a.mail"), QStringLiteral("c.x")};
        QTest::newRow("hidden never runs")
            << int(AppPickSheet::Purpose::run) << QStringLiteral("hidden") << QStringList{};
        // Name and bundle are searched as one string joined by a blank. "Inbox" and "b.box" give
        // "Inbox b.box", which contains "inbox b.b" when case is ignored; neither part contains it
        // alone.
        QTest::newRow("across name and bundle")
            << int(AppPickSheet::Purpose::run) << QStringLiteral("inbox b.b")
            << QStringList{QStringLiteral("b.box")};
    }
    void filterByPurpose()
    {
        QFETCH(int, purpose);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // The four values are bundle, name, visible and whether the app can be uninstalled.
        // filter() is static and works on this list, so the test needs neither a sheet nor the
        // server. The result must keep the list's order.
        const QList<DeviceAppItem> rows{{QStringLiteral("a.mail"), QStringLiteral("Post"), true, false},
                                        {QStringLiteral("b.box"), QStringLiteral("Inbox"), true, false},
                                        {QStringLiteral("c.x"), QStringLiteral("Mail"), true, true},
                                        {QStringLiteral("d.hidden"), QStringLiteral("Hidden"), false, true}};
        QStringList got;
        for (const DeviceAppItem &a : AppPickSheet::filter(rows, AppPickSheet::Purpose(purpose), query))
            got.append(a.bundle);
        QCOMPARE(got, expected);
    }

    // The status line counts the rows the purpose lets the user pick, not every app listed, and a
    // search does not change it.
    void countIsOfPickableApps_data()
    {
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QList<DeviceAppItem>>("apps");
        QTest::addColumn<QString>("status");
        // Uses the bundle as the name as well, so the later search for "shown" can match just the
        // one app whose bundle contains it.
        const auto app = [](const char *bundle, bool visible, bool canUninstall) {
            return DeviceAppItem{QString::fromLatin1(bundle), QString::fromLatin1(bundle), visible, canUninstall};
        };
        const DeviceAppItem shown = app("a.shown", true, true);
        const DeviceAppItem fixed = app("b.fixed", true, false);   // visible, cannot be uninstalled
        const DeviceAppItem hidden = app("c.hidden", false, true); // hidden, can be uninstalled
        const DeviceAppItem system = app("d.system", false, false);
        const int run = int(AppPickSheet::Purpose::run);
        const int uninstall = int(AppPickSheet::Purpose::uninstall);
        // Both purposes come to 2 here, but with different apps: running counts shown and fixed,
        // uninstalling counts shown and hidden. The rows with three of four apps then give each
        // purpose a number that differs from the length of the list.
        const QList<DeviceAppItem> mixed{shown, fixed, hidden, system};
        QTest::newRow("run, mixed") << run << mixed << QStringLiteral("2 个应用");
        QTest::newRow("uninstall, mixed") << uninstall << mixed << QStringLiteral("2 个应用");
        QTest::newRow("run, one hidden of four")
            << run << QList<DeviceAppItem>{shown, fixed, app("e.more", true, true), hidden} << QStringLiteral("3 个应用");
        QTest::newRow("uninstall, one fixed of four")
            << uninstall << QList<DeviceAppItem>{shown, hidden, app("e.more", true, true), fixed}
            << QStringLiteral("3 个应用");
        // When no app can be picked the status is empty rather than a count of zero, and the test
        // expects the label to be hidden along with it.
        QTest::newRow("run, only hidden") << run << QList<DeviceAppItem>{hidden, system} << QString();
        QTest::newRow("uninstall, none removable") << uninstall << QList<DeviceAppItem>{fixed, system} << QString();
        QTest::newRow("run, all visible") << run << QList<DeviceAppItem>{shown, fixed} << QStringLiteral("2 个应用");
        QTest::newRow("nothing listed") << uninstall << QList<DeviceAppItem>{} << QString();
    }
    void countIsOfPickableApps()
    {
        QFETCH(int, purpose);
        QFETCH(QList<DeviceAppItem>, apps);
        QFETCH(QString, status);
        Callbacks cb;
        AppPickSheet sheet(m_api.get(), nullptr, m_demo, {kA}, AppPickSheet::Purpose(purpose), cb.onDone(),
                           cb.onCancel());
        // The listing is handed in directly and the sheet is never shown, so no request is needed.
        // That is also why the label is asked isHidden(): isVisible() would be false for any child
        // of a window that is not on screen.
        sheet.applyListing(apps, {});
        QCOMPARE(sheet.status(), status);
        QCOMPARE(sheet.statusLabel()->isHidden(), status.isEmpty());
        // The number is the rows the list shows before any search.
        const QString rowsShown = sheet.rowWidgets().isEmpty()
                                      ? QString()
                                      : QStringLiteral("%1 个应用").arg(sheet.rowWidgets().size());
        QCOMPARE(rowsShown, status);
        // This search leaves one row at most, yet the status must still give the number from
        // before it.
        sheet.setQuery(QStringLiteral("shown"));
        QCOMPARE(sheet.status(), status);
    }

    // The same against the stand-in's phone, for both purposes, as a phone window shows it.
    void countFromTheServer_data()
    {
        QTest::addColumn<int>("purpose");
        QTest::addColumn<int>("rows");
        QTest::newRow("run") << int(AppPickSheet::Purpose::run) << 3;
        QTest::newRow("uninstall") << int(AppPickSheet::Purpose::uninstall) << 2;
    }
    void countFromTheServer()
    {
        QFETCH(int, purpose);
        QFETCH(int, rows);
        Callbacks cb;
        AppPickSheet sheet(m_api.get(), nullptr, m_demo, {kA}, AppPickSheet::Purpose(purpose), cb.onDone(),
                           cb.onCancel());
        showSheet(&sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        // The same four apps are listed for both purposes. Three of them are visible and two can
        // be uninstalled, which is where the differing counts come from.
        QCOMPARE(sheet.rows().size(), 4);
        QCOMPARE(sheet.rowWidgets().size(), rows);
        QCOMPARE(sheet.status(), QStringLiteral("%1 个应用").arg(rows));
    }

    void runOnThreePhonesStopsAtRefusal()
    {
        Callbacks cb;
        // The refused phone stands between two good ones, so the test can tell stopping at the
        // refusal from skipping it: in the latter case kB would get a request.
        AppPickSheet sheet(m_api.get(), nullptr, m_demo, {kA, kRefused, kB}, AppPickSheet::Purpose::run,
                           cb.onDone(), cb.onCancel());
        showSheet(&sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        QVERIFY2(sheet.status().endsWith(QStringLiteral(" 个应用")), qPrintable(sheet.status()));
        m_sim.clearLog();
        // A picked row wins over the hand-typed bundle id.
        sheet.setManual(QStringLiteral("com.typed.by.hand"));
        QTest::mouseClick(sheet.rowWidgets().at(1), Qt::LeftButton);
        QCOMPARE(sheet.picked(), std::optional<QString>(QStringLiteral("com.example.chat")));
        QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
        // The sheet is busy as soon as the click returns, before any reply, so there is no gap in
        // which a second click could start another run.
        QVERIFY(sheet.busy());
        QCOMPARE(sheet.submitButton()->title(), QStringLiteral("下发中"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);

        QCOMPARE(sheet.status(), kRefusal);
        QVERIFY(cb.done.isEmpty());
        const auto sent = requests();
        // One request for kA and one for the refused phone; kB is never asked. The refusal stays
        // in the sheet's status and onDone is not called, so the user can correct the choice and
        // try again.
        QCOMPARE(sent.size(), 2);
        for (const auto &[path, fields] : sent)
            QCOMPARE(path, QStringLiteral("client/run_app"));
        QCOMPARE(sent.at(0).second.value(QLatin1String("sbid")).toString(), QString::number(kA));
        QCOMPARE(sent.at(1).second.value(QLatin1String("sbid")).toString(), QString::number(kRefused));
        // The bundle id goes out under three field names with the same value, and each of them is
        // checked.
        for (const char *key : {"bundle", "bundleid", "pkg"})
            QCOMPARE(sent.at(0).second.value(QLatin1String(key)).toString(),
                     QStringLiteral("com.example.chat"));
        // What was done before the refusal stands: kA has started the app and is not rolled back.
        QCOMPARE(runsOn(kA), QStringList{QStringLiteral("com.example.chat")});
        QVERIFY(runsOn(kB).isEmpty());

        // A retry starts again from the first phone.
        m_sim.clearLog();
        sheet.startAct();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        // Two requests again, so kA gets the command a second time. The sheet does not remember
        // which phones had already succeeded.
        QCOMPARE(requests().size(), 2);
    }

    void uninstallOnAllPhonesReportsOnce()
    {
        Callbacks cb;
        AppPickSheet sheet(m_api.get(), nullptr, m_demo, {kA, kB}, AppPickSheet::Purpose::uninstall,
                           cb.onDone(), cb.onCancel());
        showSheet(&sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        m_sim.clearLog();
        // Blanks alone keep the button disabled; a typed id is trimmed before it is sent.
        sheet.manualField()->setText(QStringLiteral("   "));
        QVERIFY(!sheet.submitButton()->isEnabled());
        sheet.manualField()->setText(QStringLiteral(" com.example.video\n"));
        QTest::keyClick(sheet.manualField(), Qt::Key_Return);
        // Two phones, but a single report after the last one. The size of the list would be 2 if
        // each phone reported for itself.
        QTRY_COMPARE_WITH_TIMEOUT(cb.done.size(), 1, 10000);
        QCOMPARE(cb.done.first(), QStringLiteral("卸载应用已下发 · com.example.video"));
        const auto sent = requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).first, QStringLiteral("client/uninstall_app"));
        QCOMPARE(sent.at(1).second.value(QLatin1String("pkg")).toString(),
                 QStringLiteral("com.example.video"));
        // The report may arrive before the sheet has left its busy state, so the test waits for
        // that before the double click starts another run.
        QTRY_VERIFY(!sheet.busy());

        // A double click picks the row and sends at once.
        m_sim.clearLog();
        cb.done.clear();
        AppPickRow *chat = sheet.rowWidgets().first();
        QCOMPARE(chat->app().bundle, QStringLiteral("com.example.chat"));
        // The field still holds com.example.video from the first run, but the report names
        // com.example.chat: the row picked by the double click wins over the typed id.
        QTest::mouseDClick(chat, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(cb.done.size(), 1, 10000);
        QCOMPARE(cb.done.first(), QStringLiteral("卸载应用已下发 · com.example.chat"));
        QCOMPARE(requests().size(), 2);
    }

    void subtitleCountsFromTwoPhones()
    {
        QCOMPARE(AppPickSheet::subtitle(57, 1), QStringLiteral("列表按设备 57 的已装应用。"));
        // The second argument is the number of selected phones. With one phone the sentence stops
        // after the list's source; from two on it adds how many phones the command will reach.
        QCOMPARE(AppPickSheet::subtitle(57, 2),
                 QStringLiteral("列表按设备 57 的已装应用，将对已选 2 台执行。"));
    }

    // ---- package shelf sheet against the sim

    void installPerShelf_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("shelf");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The ending of the key decides the command, whatever its case: .ipa installs an app, .deb
        // and .zip install a plug-in. Whether the user is staff decides which of the two sets of
        // request paths is used.
        QTest::newRow("upper-case IPA is an app")
            << false << QStringLiteral("public") << QStringLiteral("pkgs/public/Shop-5.0.IPA")
            << QStringLiteral("client/install_app") << QStringLiteral("商城");
        QTest::newRow("deb is a plug-in")
            << false << QStringLiteral("public") << QStringLiteral("pkgs/public/proxy.deb")
            << QStringLiteral("client/install_plugin") << QStringLiteral("网络插件");
        QTest::newRow("base shelf app")
            << false << QStringLiteral("base") << QStringLiteral("pkgs/base/notes-2.1.ipa")
            << QStringLiteral("client/install_app") << QStringLiteral("笔记");
        QTest::newRow("staff own shelf")
            << true << QStringLiteral("mine") << QStringLiteral("pkgs/mine/ops-tool.ipa")
            << QStringLiteral("device.install_app.json") << QStringLiteral("运维工具");
        QTest::newRow("staff zip plug-in")
            << true << QStringLiteral("base") << QStringLiteral("pkgs/base/input-helper.zip")
            << QStringLiteral("device.install_plugin.json") << QStringLiteral("输入法插件");
    }
    void installPerShelf()
    {
        QFETCH(bool, staff);
        QFETCH(QString, shelf);
        QFETCH(QString, key);
        QFETCH(QString, path);
        QFETCH(QString, name);
        Callbacks cb;
        PkgShelfSheet sheet(m_api.get(), nullptr, staff ? m_ops : m_demo, {kA, kB}, staff, cb.onDone(),
                            cb.onCancel());
        // Staff get a third chip for their own shelf; customers see two.
        QCOMPARE(sheet.chips().size(), staff ? 3 : 2);
        showSheet(&sheet);
        QCOMPARE(sheet.shelf(), QStringLiteral("public"));
        // Loading starts with the sheet, on the public shelf, and installing is blocked meanwhile.
        // The wait further down lets this first load finish before a chip is clicked.
        QVERIFY(sheet.busy() && !sheet.installButton()->isEnabled());
        QCOMPARE(sheet.emptyLabel()->text(), QStringLiteral("加载中"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        for (ShelfChip *chip : sheet.chips()) {
            if (chip->key() == shelf)
                QTest::mouseClick(chip, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy() && sheet.shelf() == shelf, 10000);
        QVERIFY2(sheet.status().endsWith(QStringLiteral(" 个包")), qPrintable(sheet.status()));
        const auto lists = requests(staff ? QStringLiteral("pkgs/list.json") : QStringLiteral("client/pkgs"));
        // The last listing is compared because the first one was for the public shelf. A click on
        // the chip of the shelf already shown loads it again.
        QCOMPARE(lists.last().second.value(QLatin1String("shelf")).toString(), shelf);

        m_sim.clearLog();
        for (PkgRow *row : sheet.rowWidgets()) {
            if (row->pkg().key == key)
                QTest::mouseClick(row, Qt::LeftButton);
        }
        // Also proves that the loop found and clicked a row; if the shelf lacked the key, the pick
        // would be empty and the test would stop here.
        QCOMPARE(sheet.picked(), std::optional<QString>(key));
        QTest::mouseClick(sheet.installButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(cb.done.size(), 1, 10000);
        QCOMPARE(cb.done.first(), QStringLiteral("已下发安装 · %1 · 2 台").arg(name));
        const auto sent = requests();
        QCOMPARE(sent.size(), 2);
        for (const auto &[p, fields] : sent) {
            QCOMPARE(p, path);
            for (const char *field : {"objectKey", "object_key", "Key"})
                QCOMPARE(fields.value(QLatin1String(field)).toString(), key);
        }
        // The phones are handled in the order given, so the second request belongs to kB.
        QCOMPARE(sent.at(1).second.value(QLatin1String("ids")).toString(), QString::number(kB));
    }

    void installStopsAtFirstRefusal()
    {
        Callbacks cb;
        PkgShelfSheet sheet(m_api.get(), nullptr, m_demo, {kA, kRefused, kB}, false, cb.onDone(),
                            cb.onCancel());
        showSheet(&sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy() && !sheet.rowWidgets().isEmpty(), 10000);
        m_sim.clearLog();
        sheet.pick(QStringLiteral("pkgs/public/proxy.deb"));
        // Return on the sheet itself triggers the install once a package is picked.
        QTest::keyClick(&sheet, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(cb.done.size(), 1, 10000);
        // Unlike the app sheet, which keeps a refusal in its status line, this sheet reports it
        // through onDone, with the number of the phone that refused. The two requests show that
        // kB, behind it, was not tried.
        QCOMPARE(cb.done.first(), QStringLiteral("安装失败 · #%1 · %2").arg(kRefused).arg(kRefusal));
        QCOMPARE(requests().size(), 2);
        QVERIFY(!sheet.busy());
    }

    // The reply for the shelf the user left arrives last and must not replace the new shelf.
    void slowShelfLosesToNewerShelf()
    {
        // The delay applies to one matching request, which is the first listing. The second, for
        // the other shelf, is answered at once and so overtakes it.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/pkgs")},
                        {QStringLiteral("delayMs"), 1500},
                        {QStringLiteral("times"), 1}});
        Callbacks cb;
        QSignalSpy replies(m_api->session(), &QNetworkAccessManager::finished);
        PkgShelfSheet sheet(m_api.get(), nullptr, m_demo, {kA}, false, cb.onDone(), cb.onCancel());
        showSheet(&sheet);                                      // "public", held back by the fault
        QTest::mouseClick(sheet.chips().at(0), Qt::LeftButton); // "base"
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.rows().isEmpty(), 10000);
        // One reply so far: the base shelf is on display while the answer for the public shelf is
        // still on its way. Without this check the order the test is about would not be certain.
        QCOMPARE(replies.count(), 1);
        QCOMPARE(sheet.rows().first().key, QStringLiteral("pkgs/base/notes-2.1.ipa"));
        QVERIFY(!sheet.busy());
        // Picked before the late reply arrives, to show that the reply disturbs neither the rows
        // nor the pick.
        sheet.pick(QStringLiteral("pkgs/base/notes-2.1.ipa"));

        waitForReplies(2, replies);
        QCOMPARE(sheet.shelf(), QStringLiteral("base"));
        QCOMPARE(sheet.rows().size(), 2);
        QCOMPARE(sheet.rows().first().key, QStringLiteral("pkgs/base/notes-2.1.ipa"));
        QCOMPARE(sheet.picked(), std::optional<QString>(QStringLiteral("pkgs/base/notes-2.1.ipa")));
        QCOMPARE(sheet.status(), QStringLiteral("2 个包"));

        m_sim.clearLog();
        sheet.startInstall();
        QTRY_COMPARE_WITH_TIMEOUT(cb.done.size(), 1, 10000);
        QCOMPARE(cb.done.first(), QStringLiteral("已下发安装 · 笔记 · 1 台"));
        QCOMPARE(requests().first().second.value(QLatin1String("objectKey")).toString(),
                 QStringLiteral("pkgs/base/notes-2.1.ipa"));
    }

    void pickAcrossShelvesAndFailedLoad()
    {
        Callbacks cb;
        PkgShelfSheet sheet(m_api.get(), nullptr, m_demo, {kA}, false, cb.onDone(), cb.onCancel());
        showSheet(&sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy() && !sheet.rows().isEmpty(), 10000);
        // Another shelf that lacks the picked package clears the pick; one that lists it keeps it.
        sheet.pick(QStringLiteral("pkgs/public/proxy.deb"));
        sheet.chooseShelf(QStringLiteral("base"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        // proxy.deb is on the public shelf only, so loading the base shelf clears the pick and
        // with it the install button. Otherwise a package the user can no longer see would be
        // installed.
        QCOMPARE(sheet.picked(), std::nullopt);
        QVERIFY(!sheet.installButton()->isEnabled());
        sheet.chooseShelf(QStringLiteral("public"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        sheet.pick(QStringLiteral("pkgs/public/Shop-5.0.IPA"));
        sheet.chooseShelf(QStringLiteral("public"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        QCOMPARE(sheet.picked(), std::optional<QString>(QStringLiteral("pkgs/public/Shop-5.0.IPA")));

        // The next listing is answered with a regular reply that reports a failure, so this goes
        // through the server's message and not through a network error.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/pkgs")},
                        {QStringLiteral("body"), QStringLiteral("{\"ok\":false,\"msg\":\"货架维护中\"}")},
                        {QStringLiteral("times"), 1}});
        QTest::mouseClick(sheet.refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 10000);
        QCOMPARE(sheet.status(), QStringLiteral("货架维护中"));
        QVERIFY(sheet.rows().isEmpty());
        QCOMPARE(sheet.emptyLabel()->text(), QStringLiteral("这个货架是空的"));
        // A failed load empties the rows but leaves the pick alone, since it says nothing about
        // whether the package still exists. Installing therefore stays possible.
        QVERIFY(sheet.installButton()->isEnabled());
        // No row holds the pick any more: the result names the package by its key.
        sheet.startInstall();
        QTRY_COMPARE_WITH_TIMEOUT(cb.done.size(), 1, 10000);
        QCOMPARE(cb.done.first(), QStringLiteral("已下发安装 · pkgs/public/Shop-5.0.IPA · 1 台"));
    }

    // ---- closing a sheet while its request runs

    void closeDuringLoadIsHarmless()
    {
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("*")}, {QStringLiteral("delayMs"), 600}});
        QSignalSpy replies(m_api->session(), &QNetworkAccessManager::finished);
        // The sheets live on the heap so that the test can delete them while their listings are in
        // flight. They get empty callbacks.
        auto *apps = new AppPickSheet(m_api.get(), nullptr, m_demo, {kA}, AppPickSheet::Purpose::run, {}, {});
        auto *pkgs = new PkgShelfSheet(m_api.get(), nullptr, m_demo, {kA}, false, {}, {});
        showSheet(apps);
        showSheet(pkgs);
        // Makes sure both requests are still running; otherwise the deletions below would come
        // after the replies and test nothing.
        QVERIFY(apps->busy() && pkgs->busy());
        apps->dismiss();
        pkgs->dismiss();
        delete apps;
        delete pkgs;
        // There is no value to compare after this. The test passes if both replies can finish, and
        // the tasks waiting for them resume, without touching the deleted sheets.
        waitForReplies(2, replies);
        // The fault has no limit on its number of uses, so it is taken away here and does not slow
        // later requests.
        m_sim.clearFaults();
    }

    // A command run is not tied to the sheet: removed meanwhile, it finishes and still reports.
    void closeDuringRunStillReports()
    {
        Callbacks cb;
        auto *apps = new AppPickSheet(m_api.get(), nullptr, m_demo, {kA, kB}, AppPickSheet::Purpose::run,
                                      cb.onDone(), cb.onCancel());
        auto *pkgs = new PkgShelfSheet(m_api.get(), nullptr, m_demo, {kA, kRefused}, false, cb.onDone(),
                                       cb.onCancel());
        showSheet(apps);
        showSheet(pkgs);
        // Both listings load at full speed first. The delay is set afterwards, so that it holds
        // back the commands and leaves time to delete the sheets in the middle of them.
        QTRY_VERIFY_WITH_TIMEOUT(!apps->busy() && !pkgs->busy(), 10000);
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("*")}, {QStringLiteral("delayMs"), 400}});
        m_sim.clearLog();
        apps->setManual(QStringLiteral("com.example.chat"));
        apps->startAct();
        pkgs->pick(QStringLiteral("pkgs/public/proxy.deb"));
        pkgs->startInstall();
        // Cancel is reported while the install runs, but it does not stop the run: the report
        // still arrives below.
        QTest::mouseClick(pkgs->cancelButton(), Qt::LeftButton);
        QCOMPARE(cb.cancels, 1);
        delete apps;
        delete pkgs;
        QTRY_COMPARE_WITH_TIMEOUT(cb.done.size(), 2, 10000);
        QVERIFY(cb.done.contains(QStringLiteral("启动应用已下发 · com.example.chat")));
        QVERIFY(cb.done.contains(QStringLiteral("安装失败 · #%1 · %2").arg(kRefused).arg(kRefusal)));
        // Two requests from each sheet: the app start on kA and kB, and the install on kA and the
        // refused phone. After the sheets are gone, the remaining phones are still worked through.
        QCOMPARE(requests().size(), 4);
        m_sim.clearFaults();
    }
};

// Provides main() with a QApplication and runs the private slots. The generated moc file has to be
// included after it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TstSheets)
#include "tst_sheets.moc"
