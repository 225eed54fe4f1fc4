// The home page over 10,000 phones, offscreen, against a canned business server: how long the
// page takes to take in a new device list, a keystroke in the search field and a paint, and
// how many cards a refresh with the same phones rebuilds.
//
//   scripts/bench home10k [--phones N] [--rounds R]
#include "CannedReply.h"
#include "api/QvApi.h"
#include "cards/DevicePhoneCard.h"
#include "home/HomeCardGrid.h"
#include "home/HomeDeviceSection.h"
#include "home/HomePageView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The .invalid domain is reserved and never resolves, so a request that got past CannedNetwork
// could not reach a real server.
const QString kBase = QStringLiteral("https://bench.invalid/backend");

// Builds the reply body for the device list. Expiry dates count from today, so the mix stays the
// same whatever day it runs: i % 120 - 5 goes from 5 days ago to 114 days ahead, with phone 0
// expired, phone 5 ending today and phone 120 expired again. Every 17th phone, from index 5 (5,
// 22, 39...), carries a fault text; the others carry an empty string.
QByteArray deviceList(int phones)
{
    QJsonArray rows;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < phones; ++i) {
        rows.append(
            QJsonObject{{QStringLiteral("devId"), 100001 + i},
                        {QStringLiteral("name"), QStringLiteral("云机 %1").arg(i + 1)},
                        {QStringLiteral("expire_time"),
                         today.addDays(i % 120 - 5).toString(QStringLiteral("yyyy-MM-dd"))},
                        {QStringLiteral("probeSeverity"), i % 17 == 5 ? QStringLiteral("掉线") : QString()}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 200},
                                     {QStringLiteral("count"), phones},
                                     {QStringLiteral("data"), rows}})
        .toJson(QJsonDocument::Compact);
}

// QNetworkAccessManager passes each request through createRequest, so overriding it lets QvApi run
// its usual code without a socket. The outgoing body is ignored, so any user name and password
// sign in.
class CannedNetwork : public QNetworkAccessManager
{
public:
    explicit CannedNetwork(int phones) : m_list(deviceList(phones)) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *) override
    {
        // Only the end of the path is compared, because the base address puts /backend in front;
        // the query plays no part.
        const QString path = request.url().path();
        QByteArray body = "{\"ok\":false}";
        if (path.endsWith(QLatin1String("client/login")))
            body = "{\"code\":200,\"data\":{\"token\":\"bench\",\"username\":\"demo\"}}";
        else if (path.endsWith(QLatin1String("client/device_list")))
            body = m_list;
        return new CannedReply(op, request, body, this);
    }

private:
    QByteArray m_list;
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype i = qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return values[i];
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, since the constructor loads the platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("phones"), QStringLiteral("phones in the list"), QStringLiteral("n"),
                     QStringLiteral("10000")},
                    {QStringLiteral("rounds"), QStringLiteral("measurements per figure"), QStringLiteral("n"),
                     QStringLiteral("30")}});
    cli.process(app);
    const int phones = cli.value(QStringLiteral("phones")).toInt();
    const int rounds = qMax(1, cli.value(QStringLiteral("rounds")).toInt());

    // Settings live in a temporary folder, so a run neither reads nor changes the user's own.
    // Locals are destroyed in reverse order: settings goes before its folder, and the page before
    // the store, api and network it works on.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("b.conf")), QSettings::IniFormat);
    LoginPrefs prefs(&settings);
    MemorySecretStore secrets;
    CannedNetwork network(phones);
    QvApi api(&network);
    SessionStore store(&api, SessionStore::Options{&secrets, &prefs, nullptr, false});
    QCoro::waitFor(store.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"), kBase));
    // A list of another length would make every figure below describe the wrong load, so the run
    // ends here.
    if (store.devices().size() != phones) {
        std::fprintf(stderr, "home10k: the list has %lld phones, not %d\n", qlonglong(store.devices().size()),
                     phones);
        return 1;
    }
    ShellNav nav;
    AppContext ctx;
    ctx.api = &api;
    ctx.session = &store;
    ctx.nav = &nav;
    HomePageView page(ctx);
    page.resize(1000, 760);
    page.show();
    // Handles the events queued by show() now, so that first-time work does not fall into the
    // first measurement.
    QCoreApplication::processEvents();
    HomeCardGrid *grid = page.myDevices()->grid();
    const QList<DevicePhoneCard *> firstCards = grid->cards();

    // A list change with the same phones, as every 60-second poll delivers it.
    QList<double> refresh;
    const int builtBefore = grid->built();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        // Directly connected slots run inside the emit, so their work is in the measured time. The
        // store's list itself is untouched.
        emit store.devicesChanged();
        refresh.append(msSince(t));
    }
    const int rebuilt = grid->built() - builtBefore;
    // Compares the pointers in order, so a reordered card counts as a difference too.
    const bool sameCards = grid->cards() == firstCards;

    // Keystrokes in the search field: "1", "10", "100", ... then back to empty.
    QList<double> typing;
    const QString typed = QStringLiteral("1000042");
    for (int i = 0; i < rounds; ++i) {
        // Each prefix is one sample: 7 per round, 210 for 30 rounds.
        for (qsizetype k = 1; k <= typed.size(); ++k) {
            QElapsedTimer t;
            t.start();
            nav.setDeviceFilter(typed.left(k));
            typing.append(msSince(t));
        }
        // Clearing the field is not timed; it makes each round start from the unfiltered list.
        nav.setDeviceFilter(QString());
    }

    // Paints compute nothing.
    const int statsPasses = page.statsPasses();
    const int filterPasses = page.filterPasses();
    QList<double> paint;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        // grab() renders the page before it returns, whereas update() would only queue a paint
        // outside the timer.
        page.grab();
        paint.append(msSince(t));
    }
    const int paintPasses = page.statsPasses() - statsPasses + page.filterPasses() - filterPasses;

    std::printf("phones: %d\n", phones);
    std::printf("list change p50 ms: %.2f\n", percentile(refresh, 0.5));
    std::printf("list change p95 ms: %.2f\n", percentile(refresh, 0.95));
    std::printf("search keystroke p50 ms: %.2f\n", percentile(typing, 0.5));
    std::printf("search keystroke p95 ms: %.2f\n", percentile(typing, 0.95));
    std::printf("page paint p50 ms: %.2f\n", percentile(paint, 0.5));
    std::printf("cards rebuilt by %d refreshes: %d\n", rounds, rebuilt);
    std::printf("same card widgets after refreshes: %s\n", sameCards ? "yes" : "no");
    std::printf("figure computations during %d paints: %d\n", rounds, paintPasses);
    return 0;
}
