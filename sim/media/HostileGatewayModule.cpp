#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

// A media gateway that breaks the WebSocket rules on purpose, written on raw TCP because Qt's own
// server cannot. "mediaHostile" on the ready line; the path picks the behaviour:
//   /silent        accepts the connection and never answers the opening handshake
//   /badutf8       opens, then sends a text message that is not UTF-8
//   /huge?bytes=N  opens, then sends one binary message of N bytes (default 200 MB) in 1 MiB
//                  fragments, as fast as the client reads
//   /hugeframe     opens, then announces a single 200 MB binary frame and starts sending it
class HostileGatewayModule : public SimModule
{
public:
    void install(SimContext &context) override
    {
        m_server = new QTcpServer(context.owner);
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection())
                accept(s);
        });
        if (!m_server->listen(context.options.host, 0)) {
            std::fprintf(stderr, "zelqora-sim: hostile gateway cannot listen: %s\n",
                         qPrintable(m_server->errorString()));
            return;
        }
        context.ready.insert(QStringLiteral("mediaHostile"), QStringLiteral("ws://%1:%2")
                                                                 .arg(context.options.host.toString())
                                                                 .arg(m_server->serverPort()));
    }

private:
    static constexpr qint64 kFragment = 1 << 20;
    static constexpr qint64 kInFlight = 4 << 20;

    static QByteArray frameHead(quint8 first, qint64 length)
    {
        QByteArray head;
        head.append(char(first));
        if (length < 126) {
            head.append(char(length));
        } else if (length < 65536) {
            head.append(char(126));
            head.append(char(length >> 8)).append(char(length & 0xFF));
        } else {
            head.append(char(127));
            for (int shift = 56; shift >= 0; shift -= 8)
                head.append(char((length >> shift) & 0xFF));
        }
        return head;
    }

    void accept(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
            if (request->endsWith("\r\n\r\n") && request->size() > 4) {
                socket->readAll(); // frames from the client are not read
                return;
            }
            request->append(socket->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            request->truncate(end + 4);
            answer(socket, *request);
        });
    }

    static void answer(QTcpSocket *socket, const QByteArray &request)
    {
        const QList<QByteArray> lines = request.split('\n');
        const QByteArray target = lines.value(0).split(' ').value(1);
        if (target.startsWith("/silent"))
            return; // the handshake is never answered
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
        if (target.startsWith("/badutf8")) {
            const QByteArray payload("\xC3\x28 not UTF-8", 12);
            socket->write(frameHead(0x81, payload.size()) + payload);
            return;
        }
        qint64 total = 200'000'000;
        const qsizetype q = target.indexOf("bytes=");
        if (q >= 0)
            total = target.mid(q + 6).toLongLong();
        const bool oneFrame = target.startsWith("/hugeframe");
        if (!oneFrame && !target.startsWith("/huge"))
            return;
        auto sent = std::make_shared<qint64>(0);
        const QByteArray zeros(kFragment, '\0');
        if (oneFrame)
            socket->write(frameHead(0x82, total));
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
                    piece.prepend(frameHead(quint8((last ? 0x80 : 0) | (first ? 0x2 : 0x0)), n));
                }
                socket->write(piece);
                *sent += n;
            }
            if (*sent >= total)
                timer->stop();
        });
        timer->start();
    }

    QTcpServer *m_server = nullptr;
};
SIM_REGISTER_MODULE(HostileGatewayModule)
