// The support conversation's pure parts: merging by id, the own-side rule, the names proposed
// for saving and pasting, and reading and writing attachment files.
#include "support/SupportFiles.h"
#include "support/SupportThread.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {
// Order and duplicates are kept as written. Skipping empty parts makes an empty text give an empty
// list; otherwise its one empty part would convert to 0 and look like an id or a row 0.
QList<qint64> ids(const QString &text)
{
    QList<qint64> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(part.toLongLong());
    return out;
}

// Derives each body from its id, so 4 gets "m4". merge() can then tell whether a body stayed with
// its own id after sorting.
QList<CsMsg> msgs(const QString &text)
{
    QList<CsMsg> out;
    for (qint64 id : ids(text)) {
        CsMsg m;
        m.id = id;
        m.body = QStringLiteral("m%1").arg(id);
        out.append(m);
    }
    return out;
}
} // namespace

class TestSupportThread : public QObject
{
    Q_OBJECT
private slots:
    // Steps: "poll:<ids>" (a poll or the opening) or "send:<ids>" (a send or upload reply).
    void merge_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<qint64>("lastId");
        QTest::addColumn<qint64>("pollAfter");
        // Positions count from 0 in the merged list as it stands after that step; they are not
        // ids.
        QTest::addColumn<QString>("lastRows"); // rows the last step added

        QTest::newRow("in order") << QStringList{u"poll:1,2,3"_s} << u"1,2,3"_s << 3LL << 3LL << u"0,1,2"_s;
        QTest::newRow("5, 3, 7") << QStringList{u"poll:5,3,7"_s} << u"3,5,7"_s << 7LL << 7LL << u"0,1,2"_s;
        QTest::newRow("an id twice in a reply")
            << QStringList{u"poll:4,5,4"_s} << u"4,5"_s << 5LL << 5LL << u"0,1"_s;
        QTest::newRow("an id already listed")
            << QStringList{u"poll:1,2"_s, u"poll:2,3"_s} << u"1,2,3"_s << 3LL << 3LL << u"2"_s;
        // The send puts 4 at row 2. The poll then slots 3 in at row 2 and pushes 4 down to row 3;
        // since 4 was already listed, only row 2 is reported.
        QTest::newRow("send reply, then a poll with a lower id")
            << QStringList{u"poll:1,2"_s, u"send:4"_s, u"poll:3,4"_s} << u"1,2,3,4"_s << 4LL << 4LL << u"2"_s;
        // lastId becomes 4 while pollAfter stays 1. Polling on from 4 would skip a 2 or 3 that no
        // poll has delivered yet.
        QTest::newRow("a send does not move the poll's mark")
            << QStringList{u"poll:1"_s, u"send:4"_s} << u"1,4"_s << 4LL << 1LL << u"1"_s;
        QTest::newRow("reversed with one repeated")
            << QStringList{u"poll:1"_s, u"poll:4,3,2,4"_s} << u"1,2,3,4"_s << 4LL << 4LL << u"1,2,3"_s;
        // The added rows are given in final positions: 1, 4 and 9 land at 0, 2 and 4, while the
        // old 2 and 6 end up at 1 and 3.
        QTest::newRow("old rows shift under new ones")
            << QStringList{u"poll:2,6"_s, u"poll:1,4,9"_s} << u"1,2,4,6,9"_s << 9LL << 9LL << u"0,2,4"_s;
        QTest::newRow("nothing new") << QStringList{u"poll:3"_s, u"poll:3"_s} << u"3"_s << 3LL << 3LL
                                     << u""_s;
    }
    void merge()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, listed);
        QFETCH(QString, lastRows);
        SupportThread thread;
        QList<int> rows;
        // Each step overwrites rows, so only the last step's result is compared. The word before
        // the colon sets the second argument: true for a poll, false for a send.
        for (const QString &step : steps)
            rows =
                thread.merge(msgs(step.section(QLatin1Char(':'), 1)), step.startsWith(QLatin1String("poll")));
        QList<qint64> shown;
        for (const CsMsg &m : thread.messages()) {
            shown.append(m.id);
            QCOMPARE(m.body, QStringLiteral("m%1").arg(m.id));
        }
        QCOMPARE(shown, ids(listed));
        QTEST(thread.lastId(), "lastId");
        QTEST(thread.pollAfter(), "pollAfter");
        QList<int> expectedRows;
        // Reuses the id parser for positions, which merge returns as int.
        for (qint64 r : ids(lastRows))
            expectedRows.append(int(r));
        QCOMPARE(rows, expectedRows);
    }

    void ownSide_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("own");
        QTest::newRow("user") << u"user"_s << true;
        QTest::newRow("client") << u"client"_s << true;
        // The role is matched with its exact case, so a capital letter makes it the other side.
        QTest::newRow("User") << u"User"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("agent") << u"agent"_s << false;
    }
    void ownSide()
    {
        QFETCH(QString, role);
        QTEST(SupportThread::isOwnSide(role), "own");
    }

    void saveName_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("attachment");
        QTest::addColumn<QString>("preview");
        // Only the part after the last separator survives, so a server name cannot lead out of the
        // chosen folder.
        QTest::newRow("climbing path") << u"../../.ssh/id_rsa"_s << u"id_rsa"_s << u"id_rsa"_s;
        QTest::newRow("backslash") << u"a\\b.png"_s << u"b.png"_s << u"b.png"_s;
        // Nothing usable remains, so the name is built from the id 42 that saveName() passes in:
        // .bin for an attachment, .png for a preview.
        QTest::newRow("dot dot") << u".."_s << u"cs-42.bin"_s << u"cs-42.png"_s;
        QTest::newRow("hidden") << u".bashrc"_s << u"bashrc"_s << u"bashrc"_s;
        // Control characters are removed from the middle of the name too, with nothing put in
        // their place.
        QTest::newRow("control characters") << u"re\u0007port\n.pdf"_s << u"report.pdf"_s << u"report.pdf"_s;
        QTest::newRow("empty") << QString() << u"cs-42.bin"_s << u"cs-42.png"_s;
        // After the slash comes " . .\t.x.txt"; the whole leading run of dots, spaces and tabs
        // goes, leaving x.txt.
        QTest::newRow("dots and blanks first") << u"dir/ . .\t.x.txt"_s << u"x.txt"_s << u"x.txt"_s;
        // The part after the last slash is empty, so the fallback applies rather than the folder's
        // name.
        QTest::newRow("trailing slash") << u"folder/"_s << u"cs-42.bin"_s << u"cs-42.png"_s;
        QTest::newRow("plain Chinese") << u"截图 1.png"_s << u"截图 1.png"_s << u"截图 1.png"_s;
    }
    void saveName()
    {
        QFETCH(QString, server);
        QTEST(SupportFiles::attachmentName(server, 42), "attachment");
        QTEST(SupportFiles::previewName(server, 42), "preview");
    }

    void pasteName()
    {
        // Starts 900 ms into a second. Adding 99 gives .999 and the same name, adding 100 reaches
        // the next second: the time is cut to whole seconds, not rounded.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1767225600900LL, QTimeZone::utc());
        QCOMPARE(SupportFiles::pasteName(at), u"paste-1767225600.png"_s);
        QCOMPARE(SupportFiles::pasteName(at.addMSecs(99)), u"paste-1767225600.png"_s);
        QCOMPARE(SupportFiles::pasteName(at.addMSecs(100)), u"paste-1767225601.png"_s);
    }

    void readForUpload()
    {
        QTemporaryDir dir;
        // Returns the full path. The QFile is destroyed on return, which flushes and closes it, so
        // the reader sees all the bytes.
        const auto write = [&](const QString &name, qsizetype size) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(size, 'x'));
            return f.fileName();
        };
        // The limit is inclusive: 10 bytes pass whole with a limit of 10, and 11 are refused as
        // too large.
        const SupportFiles::ReadResult atLimit = SupportFiles::readForUpload(write(u"a"_s, 10), 10);
        QVERIFY(std::holds_alternative<QByteArray>(atLimit));
        QCOMPARE(std::get<QByteArray>(atLimit), QByteArray(10, 'x'));
        QVERIFY(std::holds_alternative<SupportFiles::TooLarge>(
            SupportFiles::readForUpload(write(u"b"_s, 11), 10)));
        QVERIFY(std::holds_alternative<SupportFiles::Unreadable>(
            SupportFiles::readForUpload(dir.filePath(u"missing"_s), 10)));
        // A directory exists but cannot be read as a file, so it counts as unreadable, like a
        // missing path.
        QVERIFY(
            std::holds_alternative<SupportFiles::Unreadable>(SupportFiles::readForUpload(dir.path(), 10)));
    }
};

QTEST_GUILESS_MAIN(TestSupportThread)
#include "tst_supportthread.moc"
