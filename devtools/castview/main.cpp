// zelqora-castview: developer harness that hosts one phone session in a bare window (the phone
// view under a status line) until the real phone window exists. Not part of the client.
//
//   zelqora-castview [--api URL] [--user U --password P] [--device ID] [--landscape]
//                    [--software] [--grab FILE [--grab-after MS]]
//
// Without --api (or ZELQORA_API_PERSONAL) it starts the zelqora-sim built next to it on free
// loopback ports. Keys: L turns the view, 1/2/3 pick the quality, R asks for a reconnect, H home.

#include "api/QvApi.h"
#include "cast/DizIdoroPhoneView.h"
#include "cast/DualCast.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

// Starts zelqora-sim on free ports and returns its business server address ("" on failure).
QString startSim(QProcess &sim)
{
    sim.setProgram(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/zelqora-sim")));
    sim.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"), QStringLiteral("0")});
    // Only standard error passes through to the terminal. Standard output stays readable here,
    // because the ready line arrives on it.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    if (!sim.waitForStarted(5000))
        return {};
    QByteArray out;
    const QDeadlineTimer deadline(20000);
    // The line may come in pieces, so output is gathered until a newline, the 20-second deadline
    // or the end of the process.
    while (!out.contains('\n') && !deadline.hasExpired() && sim.state() == QProcess::Running) {
        sim.waitForReadyRead(200);
        out += sim.readAllStandardOutput();
    }
    // The first line is a JSON object with the addresses. If no newline came, indexOf gives -1,
    // left returns nothing, and the missing "api" value becomes the empty string that means
    // failure.
    const QJsonObject ready = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    qputenv("ZELQORA_CA_FILE", ready.value(QStringLiteral("ca")).toString().toLocal8Bit());
    return ready.value(QStringLiteral("api")).toString();
}

// Holds the session by a bare pointer and does not own it. main destroys the session while this
// window still exists, so code that runs during the window's destruction must not use m_cast.
class CastWindow : public QWidget
{
public:
    CastWindow(DualCast *cast, CastRenderBackend backend)
        : m_cast(cast)
    {
        auto *box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        m_status = new QLabel(this);
        m_status->setContentsMargins(8, 4, 8, 4);
        m_view = new DizIdoroPhoneView(this, backend);
        box->addWidget(m_status);
        // The stretch of 1 gives the view all the height the status line does not need.
        box->addWidget(m_view, 1);
        QObject::connect(cast, &DualCast::statusChanged, this, [this] { refresh(); });
        QObject::connect(cast, &DualCast::latencyMsChanged, this, [this] { refresh(); });
        refresh();
    }

    DizIdoroPhoneView *view() const { return m_view; }

    void setLandscape(bool on)
    {
        m_view->setLandscape(on);
        resize(on ? QSize(667, 375 + m_status->sizeHint().height()) : QSize(375, 667 + m_status->sizeHint().height()));
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        switch (e->key()) {
        case Qt::Key_L: setLandscape(!m_view->landscape()); break;
        case Qt::Key_1: m_cast->setQuality(StreamQuality::low); break;
        case Qt::Key_2: m_cast->setQuality(StreamQuality::mid); break;
        case Qt::Key_3: m_cast->setQuality(StreamQuality::high); break;
        case Qt::Key_R: m_cast->ctrl(QStringLiteral("reconnect"), QStringLiteral("重连")); break;
        case Qt::Key_H: m_cast->ctrl(QStringLiteral("home"), QStringLiteral("主页")); break;
        default: QWidget::keyPressEvent(e);
        }
    }

private:
    void refresh()
    {
        // A latency of 0 or less is treated as not measured and leaves the line without a number.
        const QString latency = m_cast->latencyMs() > 0 ? QStringLiteral("  %1 ms").arg(m_cast->latencyMs()) : QString();
        // Status and latency go in through one two-argument call, which replaces both places at
        // once. Chained calls would take a "%3" inside the status text for a place to fill. Phone
        // 7 at 42 ms reads "7 · status  42 ms".
        m_status->setText(QStringLiteral("%1 · %2%3").arg(m_cast->deviceId()).arg(m_cast->status(), latency));
    }

    DualCast *m_cast;
    QLabel *m_status;
    DizIdoroPhoneView *m_view;
};

int fail(const QString &text)
{
    std::fprintf(stderr, "zelqora-castview: %s\n", qPrintable(text));
    return 1;
}

// Shared by the help path and the normal path, so both know the same options.
void describeOptions(QCommandLineParser &cli)
{
    cli.setApplicationDescription(QStringLiteral(
        "One phone session in a bare window, against a zelqora-sim it starts itself (or the server named by "
        "--api).\nKeys: L turns the view, 1/2/3 pick the quality, R asks for a reconnect, H home."));
    cli.addOptions({
        {QStringLiteral("api"), QStringLiteral("business server address"), QStringLiteral("url")},
        {QStringLiteral("user"), QStringLiteral("account"), QStringLiteral("name"), QStringLiteral("demo")},
        {QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("text"), QStringLiteral("demo123")},
        {QStringLiteral("device"), QStringLiteral("phone id (default: the account's first)"), QStringLiteral("id")},
        {QStringLiteral("landscape"), QStringLiteral("start turned")},
        {QStringLiteral("software"), QStringLiteral("never use OpenGL")},
        {QStringLiteral("grab"), QStringLiteral("save the window as a picture once the phone shows, then quit"), QStringLiteral("file")},
        {QStringLiteral("grab-after"), QStringLiteral("wait after the first picture"), QStringLiteral("ms"), QStringLiteral("1500")},
    });
    cli.addHelpOption();
}

// Looks at the raw arguments because QCommandLineParser can process them only once an application
// object exists, and main has to choose which kind to create.
bool asksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "-?")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Help needs no window: answer it before anything asks for a display.
    if (asksForHelp(argc, argv)) {
        QCoreApplication bare(argc, argv);
        QCommandLineParser cli;
        describeOptions(cli);
        cli.process(bare); // prints the usage and exits 0
        return 0;
    }
    QApplication app(argc, argv);
    QCommandLineParser cli;
    describeOptions(cli);
    cli.process(app);

    // Declared first so that it outlives the session. On the early returns below, the QProcess
    // destructor kills a simulator that is still running.
    QProcess sim;
    // The option wins over the environment variable, and the simulator starts only if both leave
    // the address empty.
    QString api = cli.isSet(QStringLiteral("api")) ? cli.value(QStringLiteral("api"))
                                                   : qEnvironmentVariable("ZELQORA_API_PERSONAL");
    if (api.isEmpty() && (api = startSim(sim)).isEmpty())
        return fail(QStringLiteral("no --api given and zelqora-sim did not start"));

    QvApi qv;
    Ticket ticket;
    // A missing option or text that is no number gives 0, which selects the account's first phone
    // below.
    qint64 deviceId = cli.value(QStringLiteral("device")).toLongLong();
    // QCoro::waitFor runs an event loop until the task ends and rethrows what the task threw, so a
    // failed sign-in or listing ends up in the catch.
    try {
        ticket = QCoro::waitFor(qv.loginPersonal(api, cli.value(QStringLiteral("user")), cli.value(QStringLiteral("password"))));
        if (deviceId <= 0) {
            const QList<DeviceItem> devices = QCoro::waitFor(qv.listDevices(ticket));
            if (devices.isEmpty())
                return fail(QStringLiteral("the account has no phones"));
            deviceId = devices.first().id;
        }
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }

    auto cast = std::make_unique<DualCast>(ticket, deviceId, &qv);
    CastWindow window(cast.get(), cli.isSet(QStringLiteral("software")) ? CastRenderBackend::Software : CastRenderBackend::Auto);
    window.setWindowTitle(QStringLiteral("zelqora-castview %1").arg(deviceId));
    window.setLandscape(cli.isSet(QStringLiteral("landscape")));
    window.show();
    cast->bind(window.view());

    if (cli.isSet(QStringLiteral("grab"))) {
        const QString file = cli.value(QStringLiteral("grab"));
        const int after = cli.value(QStringLiteral("grab-after")).toInt();
        // Losing the picture is ignored. Each time it appears a timer is armed, and the first to
        // fire saves the window and quits, even if the save failed.
        QObject::connect(cast.get(), &DualCast::framedChanged, &window, [&window, file, after](bool framed) {
            if (!framed)
                return;
            QTimer::singleShot(after, &window, [&window, file] {
                if (!window.grab().save(file))
                    std::fprintf(stderr, "zelqora-castview: could not write %s\n", qPrintable(file));
                QCoreApplication::quit();
            });
        });
        // Counts from here and not from the first picture, so the picture and the --grab-after
        // wait must both fit into 30 seconds. Otherwise the program ends with exit code 1.
        QTimer::singleShot(30000, &app, [] {
            std::fprintf(stderr, "zelqora-castview: no picture within 30 s\n");
            QCoreApplication::exit(1);
        });
    }
    const int rc = app.exec();
    // The session stops and goes before the simulator is terminated, so its server is still there
    // while it closes.
    cast->stop();
    cast.reset();
    // Not running also covers the case where an address was given and no simulator was started.
    if (sim.state() != QProcess::NotRunning) {
        sim.terminate();
        sim.waitForFinished(5000);
    }
    return rc;
}
