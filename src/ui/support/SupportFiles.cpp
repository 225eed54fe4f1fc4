/*
 * Prepares attachment names and contents: a bare name for saving, a time-based name for pasted
 * pictures, and a file's bytes within a size limit. The functions share no state.
 */
#include "SupportFiles.h"

#include <QFile>
#include <QFileInfo>

QString SupportFiles::saveName(const QString &serverName, qint64 id, const QString &fallbackExt)
{
    const qsizetype cut =
        std::max(serverName.lastIndexOf(QLatin1Char('/')), serverName.lastIndexOf(QLatin1Char('\\')));
    QString name = serverName.mid(cut + 1);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    // With id 7 and ".png", "a/..note.txt" becomes "note.txt", while "a/.." leaves nothing and
    // gives "cs-7.png".
    name = name.mid(start);
    if (name.isEmpty())
        return QStringLiteral("cs-") + QString::number(id) + fallbackExt;
    return name;
}

QString SupportFiles::pasteName(const QDateTime &at)
{
    // Floor division keeps a time before 1970 on its own second too.
    const qint64 ms = at.toMSecsSinceEpoch();
    // For example, -1500 ms gives -(2499 / 1000) = -2, where plain division would give -1.
    const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QStringLiteral("paste-") + QString::number(secs) + QStringLiteral(".png");
}

SupportFiles::ReadResult SupportFiles::readForUpload(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unreadable{};
    if (!file.isSequential() && file.size() > limit)
        return TooLarge{};
    QByteArray bytes;
    // The one byte beyond the limit tells a file of exactly the limit from a longer one, even if
    // it has no known size or grows after the check above.
    bytes.resize(limit + 1);
    qint64 total = 0;
    while (total < limit + 1) {
        const qint64 n = file.read(bytes.data() + total, limit + 1 - total);
        if (n < 0)
            return Unreadable{};
        if (n == 0)
            break;
        total += n;
    }
    if (total > limit)
        return TooLarge{};
    bytes.truncate(total);
    return bytes;
}
