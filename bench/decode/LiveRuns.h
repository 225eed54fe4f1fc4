#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <optional>

// The benchmark's live part: a zelqora-sim on loopback and real decoders against its gateway.
class LiveRuns
{
public:
    ~LiveRuns();
    bool start(const QString &simBinary, QString *error);

    // Milliseconds from connect() to the first decoded picture, one fresh stream per run.
    QList<double> firstPictureMs(int runs);
    // Resident memory added per decoder while `count` decoders stream 720x1280 at once.
    std::optional<double> rssPerDecoderMb(int count, int streamMs);

private:
    QJsonObject mint();

    QProcess m_sim;
    QJsonObject m_ready;
};
