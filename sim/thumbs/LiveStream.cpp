/*
 * Answers live picture requests with a multipart reply of JPEG parts, written raw to the
 * connection, and can spoil that reply on demand. noteRequest records the request head and counts
 * the open connection; serve takes at most one matching fault and gives it to a Feeder, whose
 * timer then writes up to one part per tick. Feeders hold LiveState and World by reference, so
 * both must outlive them. Encoded pictures are cached, so streams of one phone and size share the
 * work.
 */
#include "thumbs/LiveStream.h"

#include "JpegFixtures.h"
#include "http/HttpConnection.h"
#include "http/HttpReply.h"
#include "thumbs/PhoneScreen.h"
#include "world/World.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <iterator>
#include <utility>

namespace {
// Stops after its last header line, without the blank line, so begin can still add
// Transfer-Encoding before it closes the head.
const QByteArray kHead200 = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                            "Cache-Control: no-cache\r\nConnection: close\r\n";

QString nameOf(World &world, qint64 sbid)
{
    const Device *d = world.device(sbid);
    if (d && !d->name.isEmpty())
        return d->name;
    return QStringLiteral("设备 ") + QString::number(sbid);
}

// The screen changes once a second (its clock): encode it once per phone, size and second; a
// fixed picture only once.
QByteArray screenJpeg(World &world, qint64 sbid, QSize size, bool fixed = false)
{
    static QHash<QString, QByteArray> cache;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A fixed picture takes -1 as its second, so its key, such as "7-720x1280--1", stays the same
    // and its clock stands still at the first drawing.
    const qint64 second = fixed ? -1 : now.toSecsSinceEpoch();
    const QString key = QStringLiteral("%1-%2x%3-%4").arg(sbid).arg(size.width()).arg(size.height()).arg(second);
    auto it = cache.constFind(key);
    if (it != cache.cend())
        return *it;
    // Each new second leaves the last one's entries behind unused. Past 400 they are dropped
    // together; a picture of the current second lost this way is just encoded again.
    if (cache.size() > 400) {
        // The fixed pictures stay: drawing one again would stall every stream.
        for (auto c = cache.begin(); c != cache.end();)
            c = c.key().endsWith(QLatin1String("--1")) ? std::next(c) : cache.erase(c);
    }
    const QByteArray bytes = PhoneScreen::jpeg(sbid, nameOf(world, sbid), size, now);
    cache.insert(key, bytes);
    return bytes;
}

// The phone's screen at 1440 by 3200 under heavy grain, at quality 97: about 5 MB, as a large
// phone's full-scale screenshot of a busy picture can be. Drawn once for each phone.
QByteArray largeJpeg(World &world, qint64 sbid)
{
    static QHash<qint64, QByteArray> cache;
    auto it = cache.constFind(sbid);
    if (it != cache.cend())
        return *it;
    QImage image =
        PhoneScreen::render(sbid, nameOf(world, sbid), QSize(1440, 3200), QDateTime::currentDateTimeUtc());
    // Seeded with the id, so each phone's grain comes out the same whenever it is drawn.
    quint32 noise = quint32(sbid);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            // Alpha is left alone. The shift skips the low bits, which repeat after short cycles
            // in a generator of this kind.
            row[x] ^= (noise >> 8) & 0x7F7F7F; // the screen stays in the high bits
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 97);
    cache.insert(sbid, bytes);
    return bytes;
}

// A declared length of 0 or more replaces the true one, so the header can disagree with the body.
// Text in extra must be whole header lines, each with its own CRLF.
QByteArray part(const QByteArray &body, const QByteArray &extra = {}, qint64 declared = -1)
{
    return "--frame\r\nContent-Type: image/jpeg\r\n" + extra + "Content-Length: "
           + QByteArray::number(declared < 0 ? body.size() : declared) + "\r\n\r\n" + body + "\r\n";
}

// Wraps data as one HTTP chunk with its size in hex: 8192 bytes go out under "2000". Empty data
// would give the chunk that ends a chunked body.
QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Only A to Z, so neither a "--frame" boundary nor a JPEG marker can turn up by chance.
QByteArray letters(int n)
{
    QByteArray out(n, 'A');
    for (char &c : out)
        c = char('A' + QRandomGenerator::global()->bounded(26));
    return out;
}

// One open live reply, fed by its own timer; dies with the client's connection.
class Feeder : public QObject
{
public:
    // The connection's object becomes the parent, so Qt deletes the feeder and its timer along
    // with it; it must not be null. An entry in fixedSizes wins over the requested size and is
    // looked up only here, so a later change to the map leaves a running stream as it was.
    Feeder(LiveState &state, World &world, qint64 sbid, QSize size, ResponderPtr responder,
           std::optional<LiveFault> fault)
        : QObject(responder->context()), m_state(state), m_world(world), m_sbid(sbid),
          m_size(state.fixedSizes.value(sbid, size)), m_fixed(state.fixedSizes.contains(sbid)),
          m_responder(std::move(responder)), m_fault(fault)
    {
        m_timer.setTimerType(Qt::PreciseTimer); // 15 a second means 15, not "about"
        connect(&m_timer, &QTimer::timeout, this, &Feeder::tick);
    }

    // Sends the head and then the first part at once, without waiting for a timer interval. Status
    // answers in full and ends; Stall returns after the head, so the connection stays open with no
    // part on it.
    void begin()
    {
        using M = LiveFault::Mode;
        m_responder->beginRawStream();
        if (m_fault && m_fault->mode == M::Status) {
            const QByteArray text = "live stream refused\n";
            m_responder->write("HTTP/1.1 " + QByteArray::number(m_fault->status) + ' '
                               + HttpReply::reasonPhrase(m_fault->status)
                               + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size())
                               + "\r\nConnection: close\r\n\r\n" + text);
            m_responder->end();
            return;
        }
        QByteArray head = kHead200;
        // Chunked with header false sends chunk framing without announcing it; BadChunk announces
        // it and then sends a line that is no chunk size.
        if (m_fault && ((m_fault->mode == M::Chunked && m_fault->header) || m_fault->mode == M::BadChunk))
            head += "Transfer-Encoding: chunked\r\n";
        m_responder->write(head + "\r\n");
        if (m_fault && m_fault->mode == M::BadChunk)
            m_responder->write("zz-not-a-size\r\n");
        if (m_fault && m_fault->mode == M::Stall)
            return;
        // Whole milliseconds: 15 a second gives 66. The inner qMax avoids a division by zero, the
        // outer one an interval of 0 for rates above 1000, which would fire on every turn of the
        // event loop. The rate is read once, so a change reaches new streams only.
        m_timer.start(qMax(1, 1000 / qMax(1, m_state.fps)));
        tick();
    }

private:
    // The phone's screen as this reply sends it: drawn anew each second, or once at a fixed size.
    QByteArray screenJpeg(World &world, qint64 sbid, QSize size) const
    {
        return ::screenJpeg(world, sbid, size, m_fixed);
    }

    void tick()
    {
        using M = LiveFault::Mode;
        if (!m_responder->isConnected())
            return;
        // A skipped tick adds nothing to the counts, so End still writes its full number of parts.
        if (m_responder->pendingBytes() > 1024 * 1024)
            return; // a slow reader: skip this frame rather than queue without end
        // No fault also maps to Chunked here, so plain tells the two apart below: only a Chunked
        // fault gets chunk framing.
        const M mode = m_fault ? m_fault->mode : M::Chunked;
        const bool plain = !m_fault;
        QByteArray out;
        switch (mode) {
        case M::Garbage:
            out = letters(8192);
            break;
        case M::BadChunk:
            out = letters(4096);
            break;
        // The bare JPEG bytes, with no boundary line and no part headers.
        case M::NoBoundary:
            out = screenJpeg(m_world, m_sbid, m_size);
            break;
        // 128 bytes with the JPEG start marker FF D8 in front and the end marker FF D9 behind, but
        // no picture between them.
        case M::Tiny: {
            QByteArray tiny(128, 'x');
            tiny[0] = char(0xFF);
            tiny[1] = char(0xD8);
            tiny[126] = char(0xFF);
            tiny[127] = char(0xD9);
            out = part(tiny);
            break;
        }
        // Declares 8 MiB plus one byte, while the body keeps its real size.
        case M::Oversize:
            out = part(screenJpeg(m_world, m_sbid, m_size), {}, 8388609);
            break;
        // The padding makes a single header line of 607 characters: 7 for "X-Pad: " and 600 of
        // filler.
        case M::LongHeaders:
            out = part(screenJpeg(m_world, m_sbid, m_size), "X-Pad: " + QByteArray(600, 'p') + "\r\n");
            break;
        case M::Cut:
            out = part(JpegFixtures::cutShort(screenJpeg(m_world, m_sbid, m_size)));
            break;
        case M::Corrupt:
            out = part(JpegFixtures::corruptScan(screenJpeg(m_world, m_sbid, m_size)));
            break;
        // m_sent starts at 0, so the ordinary picture goes first and the large one takes every
        // second turn.
        case M::Large:
            out = part(m_sent % 2 == 1 ? largeJpeg(m_world, m_sbid) : screenJpeg(m_world, m_sbid, m_size));
            break;
        // No fault, Chunked and End send an ordinary part. Status and Stall never come here,
        // because begin returns before the first tick.
        default:
            out = part(screenJpeg(m_world, m_sbid, m_size));
            break;
        }
        if (!plain && mode == M::Chunked)
            out = chunk(out);
        m_responder->write(out);
        ++m_state.partsSent;
        ++m_sent;
        // Tested after the write, so even with parts at 0 one part goes out before the end.
        if (m_fault && m_fault->mode == M::End && m_sent >= m_fault->parts) {
            m_timer.stop();
            m_responder->end();
        }
    }

    LiveState &m_state;
    World &m_world;
    qint64 m_sbid;
    QSize m_size;
    bool m_fixed;
    ResponderPtr m_responder;
    std::optional<LiveFault> m_fault;
    QTimer m_timer;
    int m_sent = 0;
};
} // namespace

std::optional<LiveFault> LiveFault::fromJson(const QJsonObject &def, QString *error)
{
    static const QHash<QString, Mode> modes{
        {QStringLiteral("chunked"), Mode::Chunked},         {QStringLiteral("status"), Mode::Status},
        {QStringLiteral("stall"), Mode::Stall},             {QStringLiteral("end"), Mode::End},
        {QStringLiteral("garbage"), Mode::Garbage},         {QStringLiteral("noBoundary"), Mode::NoBoundary},
        {QStringLiteral("tiny"), Mode::Tiny},               {QStringLiteral("oversize"), Mode::Oversize},
        {QStringLiteral("longHeaders"), Mode::LongHeaders}, {QStringLiteral("badChunk"), Mode::BadChunk},
        {QStringLiteral("cut"), Mode::Cut},                 {QStringLiteral("corrupt"), Mode::Corrupt},
        {QStringLiteral("large"), Mode::Large},
    };
    LiveFault f;
    const QString mode = def.value(QLatin1String("mode")).toString();
    // From here on a failure sets *error and returns nothing, so error must point to a string.
    if (!modes.contains(mode)) {
        *error = QStringLiteral("unknown mode \"%1\"").arg(mode);
        return std::nullopt;
    }
    f.mode = modes.value(mode);
    f.status = def.value(QLatin1String("status")).toInt(0);
    // A missing status reads as 0 and fails here too, which keeps the status line at three digits.
    if (f.mode == Mode::Status && (f.status < 100 || f.status > 999)) {
        *error = QStringLiteral("mode \"status\" needs a status");
        return std::nullopt;
    }
    f.header = def.value(QLatin1String("header")).toBool(true);
    f.parts = def.value(QLatin1String("parts")).toInt(0);
    // JSON numbers are doubles, which hold whole ids exactly up to 2^53.
    f.sbid = qint64(def.value(QLatin1String("sbid")).toDouble(0));
    // Without "times" the count is -1, which takeFault never lowers, so the fault stays in the
    // list.
    f.remaining = def.contains(QLatin1String("times")) ? def.value(QLatin1String("times")).toInt(1) : -1;
    return f;
}

// The first fitting fault in list order wins, so an earlier one for every phone hides a later one
// for this phone.
std::optional<LiveFault> LiveState::takeFault(qint64 sbid)
{
    for (qsizetype i = 0; i < faults.size(); ++i) {
        LiveFault &f = faults[i];
        if (f.sbid != 0 && f.sbid != sbid)
            continue;
        // Copied before the countdown, because removeAt destroys the entry that f refers to. The
        // copy still shows the count from before this use.
        LiveFault used = f;
        if (f.remaining > 0 && --f.remaining == 0)
            faults.removeAt(i);
        return used;
    }
    return std::nullopt;
}

void LiveState::reset()
{
    fps = 15;
    fixedSizes.clear();
    faults.clear();
    clearStats();
}

void LiveState::clearStats()
{
    heads.clear();
    // Connections still open will be counted down by their close handlers, so now must stay, and
    // the peak restarts from it: with three open, both read 3.
    open->max = open->now;
    partsSent = 0;
}

QJsonObject LiveState::statsJson() const
{
    QJsonArray list;
    for (const QByteArray &h : heads)
        list.append(QString::fromUtf8(h));
    return {{QStringLiteral("heads"), list},
            {QStringLiteral("open"), open->now},
            {QStringLiteral("maxOpen"), open->max},
            {QStringLiteral("parts"), double(partsSent)}};
}

void LiveStream::noteRequest(LiveState &state, const HttpRequest &request, const ResponderPtr &responder)
{
    // The head is kept even if the client has already gone; only the open count needs a
    // connection.
    state.heads.append(request.rawHead);
    if (state.heads.size() > 2000)
        state.heads.removeFirst();
    QObject *conn = responder->context();
    if (!conn)
        return;
    // Open from this request until its socket closes, not until the object goes (the event loop
    // deletes it later): a client that closes one stream and at once opens the next must not be
    // seen holding both.
    std::shared_ptr<LiveState::Open> open = state.open;
    ++open->now;
    open->max = qMax(open->max, open->now);
    // One socket can report both closed and destroyed; the shared flag lets only the first of them
    // lower the count. The handlers also share ownership of the Open block, so it is still there
    // if a socket goes after the LiveState.
    auto counted = std::make_shared<bool>(true);
    const auto close = [open, counted] {
        if (std::exchange(*counted, false))
            --open->now;
    };
    if (auto *http = qobject_cast<HttpConnection *>(conn))
        QObject::connect(http, &HttpConnection::closed, close);
    // Covers a context that is no HttpConnection, or one deleted without having emitted closed.
    QObject::connect(conn, &QObject::destroyed, close);
}

void LiveStream::serve(LiveState &state, World &world, qint64 sbid, QSize size, const ResponderPtr &responder)
{
    // Checked before takeFault, so a client that has gone does not use up a turn of a fault.
    if (!responder->context())
        return;
    auto *feeder = new Feeder(state, world, sbid, size, responder, state.takeFault(sbid));
    feeder->begin();
}
