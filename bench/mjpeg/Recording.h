#pragma once

// Live streams of zelqora-sim recorded byte for byte with their arrival times (header only;
// shared by the mjpeg benchmark and the fuzz-mjpeg seed maker).

#include "../touch/SimKit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>

namespace Recording {

struct Piece
{
    qint64 ms;
    QByteArray bytes;
};

// Reads a stream address for `ms` milliseconds (or until the server closes) on a plain socket.
inline QList<Piece> record(const QUrl &url, int ms)
{
    QList<Piece> out;
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!socket.waitForConnected(5000))
        return out;
    QByteArray pathQuery = url.path(QUrl::FullyEncoded).toUtf8();
    if (url.hasQuery())
        pathQuery += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    socket.write("GET " + pathQuery + " HTTP/1.1\r\nHost: " + url.host().toUtf8()
                 + "\r\nConnection: keep-alive\r\nAccept: */*\r\nUser-Agent: VaVod-IZIZE/1\r\n\r\n");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(50);
        const QByteArray got = socket.readAll();
        if (!got.isEmpty())
            out.append({clock.elapsed(), got});
    }
    const QByteArray rest = socket.readAll();
    if (!rest.isEmpty())
        out.append({clock.elapsed(), rest});
    return out;
}

inline QByteArray joined(const QList<Piece> &pieces)
{
    QByteArray all;
    for (const Piece &p : pieces)
        all += p.bytes;
    return all;
}

} // namespace Recording
