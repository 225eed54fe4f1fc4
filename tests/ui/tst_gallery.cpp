// Runs the gallery program over its whole registry and checks the pictures it writes.

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#ifndef ZELQORA_GALLERY_BIN
#error "the gallery's build adds ZELQORA_GALLERY_BIN to this test"
#endif

namespace {
const QString galleryBin = QStringLiteral(ZELQORA_GALLERY_BIN);

// The outcome of one gallery process. The tests read err as the failure message when exitCode
// isn't the expected one.
struct Run
{
    // Stays -1 after a timeout or a crash, so neither can pass for the 0 and 1 that the tests
    // expect.
    int exitCode = -1;
    QString out;
    QString err;
};

Run runGallery(const QStringList &args)
{
    QProcess p;
    p.setProgram(galleryBin);
    p.setArguments(args);
    // The child keeps the whole inherited environment and has just its platform plugin replaced,
    // so it draws without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start();
    Run r;
    // Every view in both themes takes about 20 s of one core; a machine busy with other tests can stretch that
    // several times over, so the wait stays just inside the test's own time-out.
    if (!p.waitForFinished(330000)) {
        p.kill();
        // Gives the killed process time to end, so that p isn't destroyed while its child is still
        // running.
        p.waitForFinished(2000);
        r.err = QStringLiteral("timed out");
        return r;
    }
    // exitCode() means nothing after a crash, so a crash is mapped to -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Enough distinct colours that something was drawn beyond a flat fill.
int distinctColours(const QImage &img)
{
    QSet<QRgb> seen;
    // Reading every second pixel both ways costs a quarter of the work: a 400x300 picture gives
    // 200 x 150 = 30000 samples.
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            seen.insert(img.pixel(x, y));
    return int(seen.size());
}
} // namespace

class TestGallery : public QObject
{
    Q_OBJECT

private slots:
    // The program's own list is the expectation: each line names a view and its size, and the
    // second run must have written a dark and a light picture for it.
    void rendersEveryViewInBothThemes()
    {
        const Run list = runGallery({QStringLiteral("--list")});
        QVERIFY2(list.exitCode == 0, qPrintable(list.err));
        const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());

        QTemporaryDir out;
        const Run run = runGallery({out.path()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        // For example "icons 640x480" captures "icons", "640" and "480". A line in another form
        // fails the test and is shown.
        static const QRegularExpression lineRe(QStringLiteral("^([a-z0-9-]+) (\\d+)x(\\d+)$"));
        QStringList names;
        for (const QString &line : lines) {
            const auto m = lineRe.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const QString name = m.captured(1);
            names.append(name);
            const QSize size(m.captured(2).toInt(), m.captured(3).toInt());
            QImage pics[2];
            int i = 0;
            for (const char *theme : {"dark", "light"}) {
                const QString file = out.filePath(name + u'-' + QLatin1String(theme) + u".png");
                QImage &img = pics[i++];
                QVERIFY2(img.load(file), qPrintable(file));
                QCOMPARE(img.size(), size);
                // 17 sampled colours pass and 16 fail.
                QVERIFY2(distinctColours(img) > 16, qPrintable(file));
            }
            // Compares the pixels, so a view that ignores the theme is caught even though both
            // files exist.
            QVERIFY2(pics[0] != pics[1], qPrintable(name + QStringLiteral(": both themes look the same")));
        }
        // Every chrome control has its sheet.
        for (const char *expected : {"chrome-buttons", "chrome-header-chips", "chrome-status-pills",
                                     "chrome-gold-number", "chrome-page-title-row", "chrome-elevated-card",
                                     "chrome-dune-backdrop", "login-buttons", "login-agree-row", "icons"})
            QVERIFY2(names.contains(QLatin1String(expected)), expected);
    }

    void rendersOnlyTheNamedViews()
    {
        QTemporaryDir out;
        const Run run = runGallery({out.path(), QStringLiteral("icons")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QDir dir(out.path());
        // The comparison is exact, so a picture of a view that wasn't asked for fails as well.
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("icons-dark.png"), QStringLiteral("icons-light.png")}));

        const Run unknown = runGallery({out.path(), QStringLiteral("no-such-view")});
        // Exactly 1 tells a refusal from a crash or timeout, which give -1.
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY(unknown.err.contains(QStringLiteral("no-such-view")));
    }
};

// No GUI application is needed here: the drawing happens in the child process, and QImage loads
// files without one.
QTEST_GUILESS_MAIN(TestGallery)
#include "tst_gallery.moc"
