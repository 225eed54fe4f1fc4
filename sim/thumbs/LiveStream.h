#pragma once

#include "http/HttpResponder.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class World;

// A switch of the live MJPEG route, set through POST /_sim/thumbs/live/fault.
struct LiveFault
{
    enum class Mode
    {
        Chunked, Status, Stall, End, Garbage, NoBoundary, Tiny, Oversize, LongHeaders, BadChunk, Cut, Corrupt,
        Large
    };
    Mode mode = Mode::Stall;
    int status = 0;        // Status: the answer (401, 403, 429, 404, …)
    bool header = true;    // Chunked: whether "Transfer-Encoding: chunked" is sent
    int parts = 0;         // End: parts sent before the end
    qint64 sbid = 0;       // 0: every phone
    int remaining = -1;    // "times"; -1 = until cleared

    static std::optional<LiveFault> fromJson(const QJsonObject &def, QString *error);
};

// The live route's switches and counts.
struct LiveState
{
    int fps = 15;
    // Phones whose stream sends, whatever the address asks, one picture of this size (drawn once,
    // so the stand-in's own encoding costs nothing per second).
    QHash<qint64, QSize> fixedSizes;
    QList<LiveFault> faults;
    QList<QByteArray> heads; // raw request heads, in arrival order
    struct Open
    {
        int now = 0; // live connections open now (routed request to close)
        int max = 0; // most at once since the last clear
    };
    std::shared_ptr<Open> open = std::make_shared<Open>(); // shared with the connections' close handlers
    qint64 partsSent = 0;

    std::optional<LiveFault> takeFault(qint64 sbid);
    void reset();
    void clearStats();
    QJsonObject statsJson() const;
};

namespace LiveStream {
// Counts a routed live request (its head and the open connection until it closes).
void noteRequest(LiveState &state, const HttpRequest &request, const ResponderPtr &responder);
// Serves /stream/<sbid>: "--frame" parts of the phone's screen at `size`, fps a second, written
// raw so every switch goes out as meant.
void serve(LiveState &state, World &world, qint64 sbid, QSize size, const ResponderPtr &responder);
} // namespace LiveStream
