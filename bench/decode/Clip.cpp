/*
 * Makes a synthetic H.264 clip in an ffmpeg child process and cuts such a stream into one byte
 * array per access unit. The two steps are tied together: the encoder options ask for access unit
 * delimiters (aud=1) in a raw h264 file, and the splitter finds its cuts by those delimiters
 * alone.
 */
#include "Clip.h"

#include <QFileInfo>
#include <QProcess>

bool Clip::ensure(const QString &ffmpeg, const QString &path, int seconds, QString *error)
{
    // A missing file also reports size 0, so absent and empty clips are both made. Any other file
    // is used as it is, whatever `seconds` says.
    if (QFileInfo(path).size() > 0)
        return true;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg, {QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=720x1280:rate=30"),
                     QStringLiteral("-t"),
                     QString::number(seconds),
                     QStringLiteral("-c:v"),
                     QStringLiteral("libx264"),
                     QStringLiteral("-profile:v"),
                     QStringLiteral("baseline"),
                     QStringLiteral("-bf"),
                     QStringLiteral("0"),
                     QStringLiteral("-g"),
                     QStringLiteral("300"),
                     QStringLiteral("-b:v"),
                     QStringLiteral("1800k"),
                     QStringLiteral("-x264-params"),
                     QStringLiteral("slices=1:sliced-threads=0:aud=1"),
                     QStringLiteral("-pix_fmt"),
                     QStringLiteral("yuv420p"),
                     QStringLiteral("-f"),
                     QStringLiteral("h264"),
                     path});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg could not make the clip: ") + QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

QList<QByteArray> Clip::accessUnits(const QByteArray &stream)
{
    // Each access unit starts at its delimiter: 00 00 00 01 09.
    static const QByteArray aud = QByteArray::fromHex("0000000109");
    QList<QByteArray> out;
    // Bytes before the first delimiter are left out, and a stream without one gives an empty list.
    qsizetype start = stream.indexOf(aud);
    while (start >= 0) {
        const qsizetype next = stream.indexOf(aud, start + aud.size());
        // A length of -1 takes the rest: delimiters at 0 and 500 in 900 bytes give units of 500
        // and 400.
        out.append(stream.mid(start, next < 0 ? -1 : next - start));
        start = next;
    }
    return out;
}
