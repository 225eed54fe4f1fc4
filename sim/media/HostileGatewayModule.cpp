#include "core/SimContext.h"
#include "core/SimModule.h"
#include "media/HostileStreamPeer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

// A media gateway that breaks the WebSocket rules on purpose, written on raw TCP because Qt's own
// server cannot. "mediaHostile" (ws) and "mediaHostileWss" (the same over TLS, with the sim's
// certificate) on the ready line; the path picks the behaviour:
//   /silent        accepts the connection and never answers the opening handshake
//   /badutf8       opens, then sends a text message that is not UTF-8
//   /huge?bytes=N  opens, then sends one binary message of N bytes (default 200 MB) in 1 MiB
//                  fragments, as fast as the client reads
//   /hugeframe     opens, then announces a single 200 MB binary frame and starts sending it
//   /flood?kind=K&n=N&rate=R&bytes=B
//                  opens, then sends N messages (default 200000), R a second (default 10000;
//                  0: as fast as the client reads), never more than 4 MiB ahead of the client's
//                  reading. K picks them: "ack" the connect acknowledgement, "error" a gateway error
//                  text, "binary" (default) a B-byte H.264 non-key slice that decodes to nothing
//                  (B default 1024)
//   /gateway?video=V&control=C&frames=N&bytes=B&everyMs=T
//                  a gateway far enough for a real session that then fails without a word
//                  (HostileStreamPeer): acknowledges connect messages and answers pings; a video
//                  socket gets N real pictures (default 60), then with V "still" (default) nothing
//                  more, "stall" a B-byte message (default 1 MiB) begun and sent a byte every T ms
//                  (default 2000), "mute" nothing at all, not even a pong, "hold" half a picture's
//                  frame and not a byte more, "pause" half a picture's frame and the rest P ms
//                  later (pauseMs, default 6000), "fragment" a picture's first fragment and never
//                  the next; with C "mute" a socket that asks for no stream stops answering pings
//                  once acknowledged (or controlMuteMs=M later), with C "hold" it gets half a
//                  text frame a second later; with videoPings=ignore a video socket answers no ping
class HostileGatewayModule : public SimModule
{
public:
    void install(SimContext &context) override
    {
        m_server = new QTcpServer(context.owner);
        auto *secure = new QSslServer(context.owner);
        secure->setSslConfiguration(context.tls);
        secure->setHandshakeTimeout(10000);
        m_secure = secure;
        for (QTcpServer *server : {m_server, m_secure}) {
            // With TLS a connection becomes pending only once its handshake has completed.
            QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [server] {
                while (QTcpSocket *s = server->nextPendingConnection())
                    accept(s);
            });
            if (!server->listen(context.options.host, 0)) {
                std::fprintf(stderr, "zelqora-sim: hostile gateway cannot listen: %s\n",
                             qPrintable(server->errorString()));
                return;
            }
        }
        const QString host = context.options.host.toString();
        context.ready.insert(QStringLiteral("mediaHostile"),
                             QStringLiteral("ws://%1:%2").arg(host).arg(m_server->serverPort()));
        context.ready.insert(QStringLiteral("mediaHostileWss"),
                             QStringLiteral("wss://%1:%2").arg(host).arg(m_secure->serverPort()));
    }

private:
    static constexpr qint64 kFragment = 1 << 20;
    static constexpr qint64 kInFlight = 4 << 20;

    static void accept(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        auto peer = std::make_shared<QPointer<HostileStreamPeer>>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request, peer] {
            if (request->endsWith("\r\n\r\n") && request->size() > 4) {
                const QByteArray frames = socket->readAll(); // read only by "/gateway"
                if (*peer)
                    (*peer)->take(frames);
                return;
            }
            request->append(socket->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray rest = request->mid(end + 4);
            request->truncate(end + 4);
            *peer = answer(socket, *request);
            if (*peer && !rest.isEmpty())
                (*peer)->take(rest);
        });
    }

    // The stream peer that reads the client from now on, for "/gateway".
    static HostileStreamPeer *answer(QTcpSocket *socket, const QByteArray &request)
    {
        const QList<QByteArray> lines = request.split('\n');
        const QByteArray target = lines.value(0).split(' ').value(1);
        if (target.startsWith("/silent"))
            return nullptr; // the handshake is never answered
        QByteArray key;
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(18).trimmed();
        }
        const QByteArray accept =
            QCryptographicHash::hash(QByteArray(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"), QCryptographicHash::Sha1)
                .toBase64();
        socket->write(QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: ")
                      + accept + QByteArray("\r\n\r\n"));
        if (target.startsWith("/gateway"))
            return new HostileStreamPeer(socket, HostileStreamPeer::Mode::fromTarget(target));
        if (target.startsWith("/badutf8")) {
            const QByteArray payload("\xC3\x28 not UTF-8", 12);
            socket->write(hostileFrameHead(0x81, payload.size()) + payload);
            return nullptr;
        }
        if (target.startsWith("/flood")) {
            flood(socket, target);
            return nullptr;
        }
        const qint64 total = query(target, "bytes", 200'000'000);
        const bool oneFrame = target.startsWith("/hugeframe");
        if (!oneFrame && !target.startsWith("/huge"))
            return nullptr;
        auto sent = std::make_shared<qint64>(0);
        const QByteArray zeros(kFragment, '\0');
        if (oneFrame)
            socket->write(hostileFrameHead(0x82, total));
        auto *timer = new QTimer(socket);
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, total, zeros, oneFrame] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop(); // the client gave up
                return;
            }
            while (*sent < total && socket->bytesToWrite() < kInFlight) {
                const qint64 n = qMin(kFragment, total - *sent);
                QByteArray piece = n == kFragment ? zeros : zeros.left(n);
                if (!oneFrame) {
                    const bool first = *sent == 0;
                    const bool last = *sent + n >= total;
                    piece.prepend(hostileFrameHead(quint8((last ? 0x80 : 0) | (first ? 0x2 : 0x0)), n));
                }
                socket->write(piece);
                *sent += n;
            }
            if (*sent >= total)
                timer->stop();
        });
        timer->start();
        return nullptr;
    }

    // A numeric query member of the request target, or fallback.
    static qint64 query(const QByteArray &target, const QByteArray &name, qint64 fallback)
    {
        const QByteArray value = hostileQueryValue(target, name);
        return value.isNull() ? fallback : value.toLongLong();
    }

    static QByteArray floodMessage(const QByteArray &target)
    {
        QByteArray text;
        if (target.contains("kind=ack"))
            text = R"({"action":"websocket/connect","body":{"ok":true}})";
        else if (target.contains("kind=error"))
            text = R"({"action":"error","body":{"message":"flood"}})";
        if (!text.isEmpty())
            return hostileFrameHead(0x81, text.size()) + text;
        QByteArray slice(qMax<qint64>(8, query(target, "bytes", 1024)), char(0xAB));
        slice.replace(0, 5, QByteArray("\x00\x00\x00\x01\x41", 5));
        return hostileFrameHead(0x82, slice.size()) + slice;
    }

    static void flood(QTcpSocket *socket, const QByteArray &target)
    {
        const qint64 total = query(target, "n", 200000);
        const qint64 rate = query(target, "rate", 10000);
        const QByteArray message = floodMessage(target);
        auto sent = std::make_shared<qint64>(0);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        auto *timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, clock, total, rate, message] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            const qint64 due = rate > 0 ? qMin(total, clock->elapsed() * rate / 1000 + 1) : total;
            QByteArray batch;
            while (*sent < due && socket->bytesToWrite() + batch.size() < kInFlight) {
                batch += message;
                ++*sent;
            }
            if (!batch.isEmpty())
                socket->write(batch);
            if (*sent >= total)
                timer->stop();
        });
        timer->start();
    }

    QTcpServer *m_server = nullptr;
    QTcpServer *m_secure = nullptr;
};
SIM_REGISTER_MODULE(HostileGatewayModule)
