// zelqora-gallery [--list] OUTDIR [NAME...]
// Renders every registered view (or the named ones) in the dark and the light theme to
// OUTDIR/<name>-dark.png and OUTDIR/<name>-light.png, offscreen and without a server.
// --list prints "<name> <width>x<height>" per view and renders nothing.

#include "GalleryRegistry.h"

#include "async/Clock.h"
#include "common/QvFont.h"
#include "theme/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>

namespace {

// The offscreen platform reports every window feature it lacks; those lines bury real problems.
QtMessageHandler previousHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

int usage()
{
    QTextStream(stderr) << "usage: zelqora-gallery [--list] OUTDIR [NAME...]\n";
    return 2;
}

bool renderOne(const GalleryRegistry::Entry &entry, AppContext &ctx, const QString &path)
{
    std::unique_ptr<QWidget> view(entry.factory(ctx, ctx.palette()));
    if (!view)
        return false;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(entry.size);
    view->show();
    // Let layouts settle and deferred work (queued signals, polish) run before the picture.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QPixmap picture = view->grab(QRect(QPoint(0, 0), entry.size));
    return picture.save(path, "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    previousHandler = qInstallMessageHandler(quietHandler);
    QApplication app(argc, argv);
    QvFont::installApplicationFont();

    QStringList args = app.arguments().mid(1);
    const bool listOnly = args.removeAll(QStringLiteral("--list")) > 0;

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!GalleryRegistry::problems().isEmpty()) {
        for (const QString &p : GalleryRegistry::problems())
            err << "gallery: " << p << '\n';
        return 1;
    }
    const QList<GalleryRegistry::Entry> all = GalleryRegistry::entries();
    if (listOnly) {
        for (const auto &e : all)
            out << e.name << ' ' << e.size.width() << 'x' << e.size.height() << '\n';
        return 0;
    }
    if (args.isEmpty())
        return usage();

    const QDir outDir(args.takeFirst());
    if (!QDir().mkpath(outDir.absolutePath())) {
        err << "gallery: cannot create " << outDir.absolutePath() << '\n';
        return 1;
    }
    QList<GalleryRegistry::Entry> chosen;
    for (const auto &e : all) {
        if (args.isEmpty() || args.contains(e.name))
            chosen.append(e);
    }
    for (const QString &name : std::as_const(args)) {
        if (std::none_of(all.cbegin(), all.cend(), [&](const auto &e) { return e.name == name; })) {
            err << "gallery: no view named " << name << '\n';
            return 1;
        }
    }

    // The theme store writes its preference: keep that away from the user's settings. A fixed
    // noon keeps "follow" previews the same on every run.
    QTemporaryDir scratch;
    QSettings settings(scratch.filePath(QStringLiteral("gallery.ini")), QSettings::IniFormat);
    ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    ThemeStore theme(&settings, &clock);
    // Stock widgets wear the theme as they do in the program.
    AppStyle style(&theme);

    int failures = 0;
    for (const bool dark : {true, false}) {
        theme.setPref(dark ? ThemePref::dark : ThemePref::light);
        AppContext ctx;
        ctx.theme = &theme;
        for (const auto &e : std::as_const(chosen)) {
            const QString file =
                outDir.filePath(e.name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
            if (renderOne(e, ctx, file)) {
                out << file << '\n';
            } else {
                err << "gallery: could not render " << file << '\n';
                ++failures;
            }
        }
    }
    return failures ? 1 : 0;
}
