/*
 * Runs the account calls: captcha and SMS code, SMS login, sign-up, password reset, and changes of
 * nickname and password. The SMS steps follow one another: fetchCaptcha yields a picture and its
 * uuid, sendSms posts that uuid with the typed answer, and loginSms, registerAccount or forget
 * then post a telUuid and telCode. Calls made before sign-in pass std::nullopt as the token, while
 * setNickname and setPassword take token and address from a Ticket. A reply whose envelope is not
 * ok becomes an ApiError through requireEnvelope, which the other QvApi sources use too.
 */
#include "QvApi.h"

#include "ApiJSON.h"

#include <QImage>

namespace {
QString stringOr(const QJsonValue &v, const QString &fallback)
{
    return v.isString() ? v.toString() : fallback;
}

// The picture arrives as Base64, with or without a "data:image/…;base64," prefix.
QImage decodeCaptchaImage(const QString &text)
{
    // Trimming comes first, since the prefix test looks at the very first character and leading
    // white space would hide "data:".
    QString b64 = text.trimmed();
    if (b64.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = b64.indexOf(u',');
        // A "data:" text without a comma has no payload, so it becomes empty and ends as a null
        // image instead of being decoded as if it were Base64.
        b64 = comma < 0 ? QString() : b64.mid(comma + 1);
    }
    // fromBase64 skips characters outside the alphabet by default, so line breaks in the payload
    // do no harm. Bytes that are no known picture format also give a null QImage, so callers test
    // isNull() and need no error path.
    const QByteArray bytes = QByteArray::fromBase64(b64.toLatin1());
    return bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
}

// Strips white space, then every slash at either end, so " example.com// " becomes "example.com".
// Slashes inside the address stay.
QString cleanBase(const QString &apiBase)
{
    QString base = apiBase.trimmed();
    while (base.startsWith(u'/'))
        base.remove(0, 1);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}
} // namespace

// Returns quietly when the envelope is ok; otherwise it throws the server's "msg", or the fallback
// when "msg" is missing or not a string. An empty "msg" string is still a string and is passed on
// as it is.
void QvApi::requireEnvelope(const QJsonObject &reply, const QString &fallback)
{
    if (!ApiJSON::envelopeOk(reply))
        throw ApiError::message(stringOr(reply.value(QLatin1String("msg")), fallback));
}

QvApi::SmsCodeSent QvApi::smsCodeSent(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    QString text;
    // A whole number is printed as plain digits, since the general format could turn a long one
    // into exponent form. The isDouble() test keeps that branch to JSON numbers, so a boolean
    // reaches its own branch. Other numbers get 17 significant digits, enough to restore the same
    // double.
    if (data.isString())
        text = data.toString();
    else if (const std::optional<qint64> whole = ApiJSON::asInt(data); whole && data.isDouble())
        text = QString::number(*whole);
    else if (data.isDouble())
        text = QString::number(data.toDouble(), 'g', 17);
    else if (data.isBool())
        text = data.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Objects, arrays and null carry no code handle: the empty text.
    const QStringList pieces = text.split(u'|', Qt::SkipEmptyParts);
    // The third piece counts after empty ones are dropped: "a|b|c" gives "c", while "a||c" has
    // just two pieces and gives an empty string. The full text is returned in both cases.
    return {text, pieces.size() >= 3 ? pieces.at(2) : QString()};
}

// Parameters are taken by value, here and in the other coroutines, because the frame outlives the
// call expression and a reference could dangle after the first suspension.
QCoro::Task<QvApi::SmsCaptcha> QvApi::fetchCaptcha(QString apiBase)
{
    const QJsonObject reply = co_await get(std::move(apiBase), QStringLiteral("auth/code"), std::nullopt);
    SmsCaptcha captcha;
    const QJsonValue data = reply.value(QLatin1String("data"));
    // Any other shape of data leaves the captcha as default-constructed; no error is thrown here.
    if (data.isObject()) {
        const QJsonObject d = data.toObject();
        captcha.uuid = stringOr(d.value(QLatin1String("uuid")), QString());
        captcha.image = decodeCaptchaImage(stringOr(d.value(QLatin1String("img")), QString()));
    }
    co_return captcha;
}

QCoro::Task<QvApi::SmsCodeSent> QvApi::sendSms(QString apiBase, QString tel, QString type, QString captchaUuid,
                                                QString captchaCode)
{
    // The blank check runs on the trimmed text and before the request, so an answer of spaces
    // costs no round trip.
    const QString code = captchaCode.trimmed();
    if (code.isEmpty())
        throw ApiError::message(QStringLiteral("请填写图形验证码"));
    const Fields fields{{QStringLiteral("tel"), tel},
                        {QStringLiteral("type"), type},
                        {QStringLiteral("uuid"), captchaUuid},
                        {QStringLiteral("code"), code}};
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), std::move(apiBase),
                                                   QStringLiteral("mobile/getphonecode"), fields, std::nullopt);
    requireEnvelope(reply, QStringLiteral("发送失败"));
    co_return smsCodeSent(reply);
}

QCoro::Task<Ticket> QvApi::loginSms(QString apiBase, QString tel, QString telUuid, QString telCode)
{
    const Fields fields{{QStringLiteral("tel"), tel},
                        {QStringLiteral("tel_uuid"), telUuid},
                        {QStringLiteral("tel_code"), telCode}};
    // apiBase is copied here, not moved as in sendSms, because the ticket still needs it after the
    // reply.
    const QJsonObject reply =
        co_await formRequest(QByteArrayLiteral("POST"), apiBase, QStringLiteral("api/smslogin"), fields, std::nullopt);
    Ticket ticket;
    ticket.role = Role::personal;
    ticket.apiBase = cleanBase(apiBase);
    ticket.token = ApiJSON::tokenFromLogin(reply);
    // The phone number serves as the user name; the reply is read for the token alone.
    ticket.username = tel;
    co_return ticket;
}

QCoro::Task<> QvApi::registerAccount(QString apiBase, QString tel, QString password, QString nick, QString telUuid,
                                     QString telCode)
{
    const Fields fields{{QStringLiteral("tel"), tel},
                        {QStringLiteral("password"), password},
                        {QStringLiteral("nickname"), nick},
                        {QStringLiteral("tel_uuid"), telUuid},
                        {QStringLiteral("tel_code"), telCode}};
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), std::move(apiBase),
                                                   QStringLiteral("user/register"), fields, std::nullopt);
    requireEnvelope(reply, QStringLiteral("注册失败"));
}

QCoro::Task<> QvApi::forget(QString apiBase, QString tel, QString password, QString telUuid, QString telCode)
{
    const Fields fields{{QStringLiteral("tel"), tel},
                        {QStringLiteral("password"), password},
                        {QStringLiteral("tel_uuid"), telUuid},
                        {QStringLiteral("tel_code"), telCode}};
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), std::move(apiBase),
                                                   QStringLiteral("forget"), fields, std::nullopt);
    requireEnvelope(reply, QStringLiteral("重置失败"));
}

QCoro::Task<> QvApi::setNickname(Ticket ticket, QString nick)
{
    const Fields fields{{QStringLiteral("nickname"), nick}};
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase,
                                                   QStringLiteral("user/nickname.json"), fields, ticket.token);
    requireEnvelope(reply, QStringLiteral("改昵称失败"));
}

// The caller supplies the complete form, so the field names and any checks on the passwords are
// its job.
QCoro::Task<> QvApi::setPassword(Ticket ticket, Fields fields)
{
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase,
                                                   QStringLiteral("user/pass.json"), std::move(fields), ticket.token);
    requireEnvelope(reply, QStringLiteral("改密失败"));
}
