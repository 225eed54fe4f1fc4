/*
 * Turns the argument list into typed settings and holds the help text. parse() works in stages,
 * from syntax and help through stray arguments to the individual values, and stops at the first
 * problem with a message in `error`. Values are stored as they are read, so after a false return
 * the object can hold a mix of new and old settings.
 */
#include "core/SimOptions.h"

#include <QCommandLineParser>

QString SimOptions::usage()
{
    return QStringLiteral(
        "usage: zelqora-sim [--host 127.0.0.1] [--port N] [--control-port N] [--devices N]\n"
        "                   [--cert PEM --key PEM] [--state-dir DIR]\n"
        "       zelqora-sim --help\n"
        "\n"
        "  --host ADDR         address to listen on (127.0.0.1)\n"
        "  --port N            business server port, HTTPS (0: chosen by the system)\n"
        "  --control-port N    control port, plain HTTP (0: chosen by the system)\n"
        "  --devices N         phones of the demo customer (300, at most 10000)\n"
        "  --cert PEM --key PEM  serve this certificate and key instead of a generated pair\n"
        "  --state-dir DIR     folder for generated files; a certificate left there by an\n"
        "                      earlier run is served again (a temporary folder when absent)\n"
        "\n"
        "When ready it prints one JSON line with its addresses and certificate. See sim/README.md.\n");
}

bool SimOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("address to listen on"),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("business server port"),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption controlOpt(QStringLiteral("control-port"), QStringLiteral("control port"),
                                        QStringLiteral("N"), QStringLiteral("0"));
    // The default comes from the member itself, so a new initial value in the struct carries over
    // here; the usage text spells the number out and has to be edited by hand.
    const QCommandLineOption devicesOpt(QStringLiteral("devices"), QStringLiteral("phones of the demo customer"),
                                        QStringLiteral("N"), QString::number(devices));
    const QCommandLineOption certOpt(QStringLiteral("cert"), QStringLiteral("PEM certificate"), QStringLiteral("PEM"));
    const QCommandLineOption keyOpt(QStringLiteral("key"), QStringLiteral("PEM private key"), QStringLiteral("PEM"));
    const QCommandLineOption stateOpt(QStringLiteral("state-dir"), QStringLiteral("folder for generated files"),
                                      QStringLiteral("DIR"));
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("usage"));
    parser.addOptions({hostOpt, portOpt, controlOpt, devicesOpt, certOpt, keyOpt, stateOpt, helpOpt});
    // QCommandLineParser takes the first item as the program name, so the list must start with it.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Help wins over the checks below: "--help --port 99999" returns true with the port untouched,
    // so the caller has to look at `help` first.
    if (parser.isSet(helpOpt)) {
        help = true;
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().constFirst();
        return false;
    }
    // Only address literals pass, since no name lookup is done: "localhost" is refused.
    if (!host.setAddress(parser.value(hostOpt))) {
        *error = QStringLiteral("--host needs an IP address");
        return false;
    }
    const auto readPort = [&](const QCommandLineOption &opt, quint16 *out) {
        bool ok = false;
        const uint v = parser.value(opt).toUInt(&ok);
        // The range is checked before narrowing, because 65536 would wrap to 0 and silently mean
        // "chosen by the system". Negative text already fails in toUInt().
        if (!ok || v > 65535)
            return false;
        *out = quint16(v);
        return true;
    };
    if (!readPort(portOpt, &port) || !readPort(controlOpt, &controlPort)) {
        *error = QStringLiteral("ports must be numbers from 0 to 65535");
        return false;
    }
    bool ok = false;
    devices = parser.value(devicesOpt).toInt(&ok);
    if (!ok || devices < 0 || devices > MaxDevices) {
        *error = QStringLiteral("--devices must be a number from 0 to %1").arg(MaxDevices);
        return false;
    }
    certFile = parser.value(certOpt);
    keyFile = parser.value(keyOpt);
    // The two emptiness tests differ exactly when one file is given without the other; both or
    // neither passes.
    if (certFile.isEmpty() != keyFile.isEmpty()) {
        *error = QStringLiteral("--cert and --key go together");
        return false;
    }
    stateDir = parser.value(stateOpt);
    return true;
}
