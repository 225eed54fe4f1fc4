// bench_wall10k: the devices page against zelqora-sim --devices 10000 under Xvfb (software
// rendering), at the default shell's page size, every phone on the wall. It scrolls the wall end
// to end in 120-pixel steps at each card size, then the table; a frame is one step and the paint
// it causes. Then it refreshes the list with nothing changed and counts the thumbnail signing
// requests and gateway connections of the next 5 seconds. With --soak it then keeps scrolling the
// wall end to end for that long, noting the heap and the suspended waits after each pass. Last,
// the page goes and the waits it left behind are counted: none may stay.
//   --sizes sm,mid,lg   card sizes to scroll (default all three, portrait)
//   --landscape         scroll the landscape sizes too
//   --soak SECONDS      keep scrolling the wall this long (default 0)

#include "api/QvApi.h"
#include "async/Wake.h"
#include "chrome/DuneBackdrop.h"
#include "devices/DeviceTableView.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPageView.h"
#include "devices/WallView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"
#include "theme/ThemeStore.h"
#include "windows/CastWindowManager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void note(const QString &text)
{
    std::fprintf(stderr, "bench_wall10k: %s\n", qPrintable(text));
}

void ensureDisplay(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
                             const_cast<char *>("-s"), const_cast<char *>("-screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    std::exit(2);
}

double peakRssMb()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Bytes the allocator has handed out and not got back, in MB.
double heapInUseMb()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class Sim
{
public:
    ~Sim()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000))
                m_proc.kill();
        }
    }
    bool start(const QString &binary, int devices)
    {
        m_proc.setProgram(binary);
        m_proc.setArguments(
            {u"--port"_s, u"0"_s, u"--control-port"_s, u"0"_s, u"--devices"_s, QString::number(devices)});
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        QByteArray out;
        const QDeadlineTimer deadline(30000);
        while (!out.contains('\n') && !deadline.hasExpired() && m_proc.state() == QProcess::Running) {
            m_proc.waitForReadyRead(200);
            out += m_proc.readAllStandardOutput();
        }
        m_ready = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
        if (!m_ready.value(u"api"_s).isString())
            return false;
        qputenv("ZELQORA_CA_FILE", m_ready.value(u"ca"_s).toString().toLocal8Bit());
        return true;
    }
    QString apiBase() const { return m_ready.value(u"api"_s).toString(); }
    QJsonObject control(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest req(QUrl(m_ready.value(u"control"_s).toString() + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        QNetworkReply *reply =
            method == "GET" ? m_nam.get(req) : m_nam.post(req, QJsonDocument(body).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject out = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return out;
    }
    // Thumbnail signing requests in the log and gateway arrivals since the last clear.
    int thumbTraffic()
    {
        int n = 0;
        for (const QJsonValue &r : control("GET", u"/_sim/log"_s).value(u"requests"_s).toArray()) {
            const QString path = r.toObject().value(u"path"_s).toString();
            if (path.contains(u"thumb.sign"_s) || path.contains(u"snapshot.sign"_s))
                ++n;
        }
        n += int(control("GET", u"/_sim/thumbs/stats"_s).value(u"arrivals"_s).toArray().size());
        return n;
    }
    void clearTraffic()
    {
        control("POST", u"/_sim/log/clear"_s);
        control("POST", u"/_sim/thumbs/stats/clear"_s);
    }

private:
    QProcess m_proc;
    QJsonObject m_ready;
    QNetworkAccessManager m_nam;
};

struct Run
{
    std::vector<double> frames;
    int cardsMax = 0;
    int visible = 0;
};

// One end-to-end pass over a scroll bar in 120-pixel steps; after each step the events it caused
// (layout, new cards, paint, flush) are processed before the clock stops.
template <typename OnStep> std::vector<double> scrollThrough(QScrollBar *bar, OnStep onStep)
{
    std::vector<double> frames;
    bar->setValue(0);
    QCoreApplication::processEvents();
    QElapsedTimer t;
    while (bar->value() < bar->maximum()) {
        t.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + 120));
        QCoreApplication::processEvents();
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
        onStep();
    }
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    ensureDisplay(argc, argv);
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({{u"sizes"_s, u"card sizes"_s, u"list"_s, u"sm,mid,lg"_s},
                    {u"landscape"_s, u"landscape sizes too"_s},
                    {u"soak"_s, u"keep scrolling the wall this many seconds"_s, u"seconds"_s, u"0"_s},
                    {u"sim"_s, u"zelqora-sim binary"_s, u"path"_s,
                     QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../sim/zelqora-sim"_s)}});
    cli.addHelpOption();
    cli.process(app);

    Sim sim;
    if (!sim.start(cli.value(u"sim"_s), 10000)) {
        note(u"zelqora-sim did not start"_s);
        return 1;
    }
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"bench.conf"_s), QSettings::IniFormat);
    LoginPrefs prefs(&settings);
    MemorySecretStore secrets;
    QvApi api;
    SessionStore store(&api, SessionStore::Options{&secrets, &prefs, nullptr, false});
    QCoro::waitFor(store.login(Role::personal, u"demo"_s, u"demo123"_s, sim.apiBase()));
    if (!store.ticket()) {
        note(u"sign-in failed: "_s + store.banner());
        return 1;
    }
    QCoro::waitFor(store.refreshDevices());
    note(u"phones listed: %1"_s.arg(store.devices().size()));

    ThemeStore theme(&settings);
    ShellNav nav;
    AppContext ctx{&api, &theme, &store, CastWindowManager::shared(), &nav};
    // What waits without any page (the list poll, the theme clock): the page must leave no more.
    const int waitsBefore = Wake::suspended();
    // On the shell's backdrop, as the shell shows it.
    DuneBackdrop frame(&theme);
    auto *frameLayout = new QVBoxLayout(&frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto *pagePtr = new DevicesPageView(ctx, &frame, {&settings, nullptr});
    DevicesPageView &page = *pagePtr;
    frameLayout->addWidget(pagePtr);
    // The default shell (1180 × 740) less its side bar and top bar.
    frame.resize(1180 - QvPalette::sidebarWidth, 740 - QvPalette::hBar);
    frame.show();
    QSet<qint64> all;
    for (const DeviceItem &d : store.devices())
        all.insert(d.id);
    page.model()->setOnWall(all);
    spin(500);

    WallView *wall = page.wall();
    QStringList figures;
    double wallP99 = 0;
    int cardsMax = 0, visibleMax = 0;
    QList<std::pair<CellSize, bool>> sizes;
    for (bool land : {false, true}) {
        if (land && !cli.isSet(u"landscape"_s))
            continue;
        for (const QString &s : cli.value(u"sizes"_s).split(u','))
            if (auto size = DevicesPageText::cellSizeFromRaw(s.trimmed()))
                sizes << std::make_pair(*size, land);
    }
    for (const auto &[size, land] : sizes) {
        page.model()->setLandscape(land);
        page.model()->setCellSize(size);
        spin(200);
        visibleMax = std::max(visibleMax, wall->visibleCapacity());
        int alive = 0;
        const auto frames = scrollThrough(wall->verticalScrollBar(),
                                          [&] { alive = std::max(alive, int(wall->cards().size())); });
        cardsMax = std::max(cardsMax, alive);
        const double p99 = percentile(frames, 0.99);
        wallP99 = std::max(wallP99, p99);
        note(u"%1%2: %3 frames, p50 %4 ms, p99 %5 ms, most cards %6, visible %7"_s
                 .arg(DevicesPageText::raw(size))
                 .arg(land ? u" landscape"_s : QString())
                 .arg(frames.size())
                 .arg(percentile(frames, 0.5), 0, 'f', 2)
                 .arg(p99, 0, 'f', 2)
                 .arg(alive)
                 .arg(wall->visibleCapacity()));
    }

    page.model()->setShowTable(true);
    spin(200);
    QTableView *tv = page.table()->table();
    const auto tableFrames = scrollThrough(tv->verticalScrollBar(), [] {});
    note(u"table: %1 frames, p50 %2 ms"_s.arg(tableFrames.size())
             .arg(percentile(tableFrames, 0.5), 0, 'f', 2));

    // Back to the wall's top; let the thumbnails settle, then refresh the list with nothing changed.
    page.model()->setShowTable(false);
    page.model()->setLandscape(false);
    page.model()->setCellSize(CellSize::mid);
    wall->verticalScrollBar()->setValue(0);
    spin(3000);
    sim.clearTraffic();
    spin(5000);
    const int quiet = sim.thumbTraffic();
    sim.clearTraffic();
    const int createdBefore = wall->cardsCreated();
    QCoro::waitFor(store.refreshDevices());
    spin(5000);
    const int afterRefresh = sim.thumbTraffic();
    note(u"thumbnail traffic in 5 s: %1 without a refresh, %2 after it; cards made by the refresh: %3"_s
             .arg(quiet)
             .arg(afterRefresh)
             .arg(wall->cardsCreated() - createdBefore));

    // Soak: the wall scrolled end to end again and again; heap and waits are read at the top,
    // once the thumbnails there have settled.
    const int soakSeconds = cli.value(u"soak"_s).toInt();
    double heapFirst = 0;
    double heapLast = 0;
    if (soakSeconds > 0) {
        QElapsedTimer soak;
        soak.start();
        for (int pass = 1; pass == 1 || soak.elapsed() < qint64(soakSeconds) * 1000; ++pass) {
            scrollThrough(wall->verticalScrollBar(), [] {});
            wall->verticalScrollBar()->setValue(0);
            spin(3000);
            const double heap = heapInUseMb();
            // The first pass fills what is kept for good (a still per phone shown): growth
            // counts from the second on.
            if (pass <= 2)
                heapFirst = heap;
            heapLast = heap;
            note(u"soak pass %1 at %2 s: heap %3 MB, waits %4, cards %5"_s.arg(pass)
                     .arg(soak.elapsed() / 1000)
                     .arg(heap, 0, 'f', 1)
                     .arg(Wake::suspended())
                     .arg(wall->cards().size()));
        }
    }

    // The page goes: every card, model and fetch of its own ends, whatever was in flight.
    delete pagePtr;
    QDeadlineTimer settle(60000);
    while (Wake::suspended() > waitsBefore && !settle.hasExpired())
        spin(200);
    const int leakedWaits = std::max(0, Wake::suspended() - waitsBefore);
    note(u"waits: %1 before the page, %2 after it went"_s.arg(waitsBefore).arg(Wake::suspended()));

    std::printf("wall10k_scroll_frame_p99_ms: %.2f\n", wallP99);
    std::printf("table10k_scroll_frame_p99_ms: %.2f\n", percentile(tableFrames, 0.99));
    std::printf("wall10k_cards_visible: %d\n", visibleMax);
    std::printf("wall10k_cards_alive_max: %d\n", cardsMax);
    std::printf("wall10k_rss_mb: %.1f\n", peakRssMb());
    std::printf("wall10k_list_refresh_reconnects: %d\n", afterRefresh);
    if (soakSeconds > 0)
        std::printf("wall10k_soak_heap_growth_mb: %.1f\n", heapLast - heapFirst);
    std::printf("wall10k_leaked_waits: %d\n", leakedWaits);
    std::fflush(stdout);
    return 0;
}
