/*
 * Turns JSON definitions into picture faults, hands them out to requests and reports the counts.
 * fromJson refuses a definition that makes no sense; takeFault picks the first listed fault that
 * fits a route and phone and uses up one of its turns. reset puts switches and counters back to
 * their defaults, the live stream's included.
 */
#include "thumbs/ThumbState.h"

#include <QJsonArray>

namespace {
std::optional<PictureFault::Mode> modeOf(const QString &text)
{
    using M = PictureFault::Mode;
    // Both "ok" and "slow" give None: the picture itself is sound, and any fault lies in the delay
    // or the cut.
    static const QList<QPair<QString, M>> names = {
        {QStringLiteral("ok"), M::None},          {QStringLiteral("slow"), M::None},
        {QStringLiteral("404"), M::NotFound},     {QStringLiteral("json"), M::Json},
        {QStringLiteral("tiny"), M::Tiny},        {QStringLiteral("broken"), M::Broken},
        {QStringLiteral("empty"), M::Empty},      {QStringLiteral("placeholder"), M::Placeholder},
        {QStringLiteral("drop"), M::Drop},        {QStringLiteral("cut"), M::Cut},
        {QStringLiteral("corrupt"), M::Corrupt},  {QStringLiteral("huge"), M::Huge},
    };
    for (const auto &[name, mode] : names) {
        if (name == text)
            return mode;
    }
    return std::nullopt;
}
} // namespace

// On failure *error gets the reason and nothing is returned, so error must point to a string.
std::optional<PictureFault> PictureFault::fromJson(const QJsonObject &def, QString *error)
{
    PictureFault f;
    f.route = def.value(QLatin1String("route")).toString(QStringLiteral("*"));
    if (f.route != QLatin1String("*") && f.route != QLatin1String("gateway") && f.route != QLatin1String("snapshot")
        && f.route != QLatin1String("avatar")) {
        *error = QStringLiteral("route must be gateway, snapshot, avatar or *");
        return std::nullopt;
    }
    // A missing mode reads as "ok", while an unknown word gives no mode and is refused.
    const auto mode = modeOf(def.value(QLatin1String("mode")).toString(QStringLiteral("ok")));
    if (!mode) {
        *error = QStringLiteral("mode must be ok, slow, 404, json, tiny, broken, empty, placeholder, drop, cut, "
                                "corrupt or huge");
        return std::nullopt;
    }
    f.mode = *mode;
    f.delayMs = qMax(0, def.value(QLatin1String("delayMs")).toInt(0));
    f.sbid = qint64(def.value(QLatin1String("sbid")).toDouble(0));
    // The key's presence decides, since 0 is a real cut: the full length is announced and no body
    // byte follows. -1 means no cut.
    f.cutAfter = def.contains(QLatin1String("cutAfter")) ? qMax(0, def.value(QLatin1String("cutAfter")).toInt(0)) : -1;
    f.remaining = def.contains(QLatin1String("times")) ? def.value(QLatin1String("times")).toInt(1) : -1;
    // Refuses a definition that would change nothing, such as mode "slow" without a delayMs above
    // 0.
    if (f.mode == Mode::None && f.delayMs == 0 && f.cutAfter < 0) {
        *error = QStringLiteral("a fault needs a mode, a delay or cutAfter");
        return std::nullopt;
    }
    if (f.route == QLatin1String("avatar") && f.mode != Mode::None) {
        *error = QStringLiteral("the avatar route takes only delayMs and cutAfter");
        return std::nullopt;
    }
    return f;
}

std::optional<PictureFault> ThumbState::takeFault(const QString &route, qint64 sbid)
{
    for (qsizetype i = 0; i < faults.size(); ++i) {
        PictureFault &f = faults[i];
        // "*" means the phone pictures; the avatar is only faulted when named.
        const bool routeMatches = f.route == route || (f.route == QLatin1String("*") && route != QLatin1String("avatar"));
        if (!routeMatches || (f.sbid != 0 && f.sbid != sbid))
            continue;
        // Copied before the countdown, because removeAt destroys the entry. With "times" at 2, the
        // first request leaves 1 and the second removes the fault.
        PictureFault used = f;
        if (f.remaining > 0 && --f.remaining == 0)
            faults.removeAt(i);
        return used;
    }
    return std::nullopt;
}

// The signer and its key are not touched, so addresses signed before a reset still verify until
// they expire.
void ThumbState::reset()
{
    gatewayBaseUrl.reset();
    scale = QStringLiteral("15");
    configHasData = true;
    ttlSec = 600;
    avatarTtlSec = 86400;
    faults.clear();
    inFlight = 0;
    maxInFlight = 0;
    refused = 0;
    arrivals.clear();
    avatars.clear();
    avatarVersion = 0;
    live.reset();
}

QJsonObject ThumbState::statsJson() const
{
    QJsonArray order;
    for (const qint64 id : arrivals)
        order.append(id);
    return {{QStringLiteral("inFlight"), inFlight},
            {QStringLiteral("maxInFlight"), maxInFlight},
            {QStringLiteral("refused"), refused},
            {QStringLiteral("arrivals"), order}};
}
