#pragma once

#include <QByteArray>
#include <QString>

// The JSON text messages of the media gateway's video socket: what the client sends and how it
// reads what the gateway sends back.
namespace MediaProtocol {

// The stream request's parameters, as clamped before they go on the wire.
struct StreamParams
{
    int w = 750;
    int h = 1334;
    int bps = 1800000;
    int fps = 30;
    int gop = 100000;

    bool operator==(const StreamParams &) const = default;
};

// Sizes rounded toward zero to an even number and at least 16, frame rate 1..60, key-frame
// interval at least 1; the bit rate passes as given.
StreamParams clampParams(int w, int h, int bps, int fps, int gop);

// {"action":"websocket/connect","body":{"token":…}}; opens both the video and the control socket.
QByteArray connectMessage(const QString &token);
// {"action":"screen/stream","body":{"w","h","bps","fps","gop"}}
QByteArray streamRequest(const StreamParams &p);

// What a text message from the gateway means to the video socket.
struct GatewayText
{
    enum class Kind
    {
        Ignored, // not a JSON object, or nothing the video socket acts on
        Error,   // report `error` to the owner
        Ack,     // the connect acknowledgement: send the stream request if not done yet
    };
    Kind kind = Kind::Ignored;
    QString error;
};
GatewayText readGatewayText(const QString &text);

} // namespace MediaProtocol
