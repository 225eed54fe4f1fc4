#include "core/SimApp.h"
#include "core/SimOptions.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

// SIGINT and SIGTERM end the event loop through a socket pair, so that destructors run (the temporary
// folder with the generated key is removed).
namespace {
int signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalFds[0], &byte, 1);
}

bool installSignalExit(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A reader that went away must not kill the sim through a write to stderr.
    ::signal(SIGPIPE, SIG_IGN);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}
} // namespace

int main(int argc, char **argv)
{
    // Pictures are drawn off screen; the stand-in never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelqora-sim"));

    SimOptions options;
    QString error;
    if (!options.parse(QCoreApplication::arguments(), &error)) {
        std::fprintf(stderr, "zelqora-sim: %s\n%s", qPrintable(error), qPrintable(SimOptions::usage()));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(SimOptions::usage()), stdout);
        return 0;
    }
    if (!installSignalExit(app))
        std::fprintf(stderr, "zelqora-sim: cannot install signal handlers\n");

    SimApp sim(options);
    if (!sim.start(&error)) {
        std::fprintf(stderr, "zelqora-sim: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray line = QJsonDocument(sim.readyLine()).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return app.exec();
}
