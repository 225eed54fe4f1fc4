/*
 * Shop and redeem-code calls: each coroutine builds form fields, posts them with the ticket and
 * hands the JSON reply to a separate parser that takes only values, so parsing needs no network
 * and keeps no state. Products and checkout let a failed request throw to the caller. The quote,
 * the arrival poll and the redeem calls catch it and go on with an empty reply, or an empty card
 * list, so there a failure looks like a plain negative answer. A new redemption runs the card
 * check first and goes on only when that returns "ok".
 */
#include "QvApi.h"

#include "ApiJSON.h"
#include "CatalogUi.h"

#include <algorithm>

namespace {
// Only a JSON string counts: a number, null or missing key reads as empty text and is not
// converted.
QString trimmedText(const QJsonValue &v)
{
    return v.isString() ? v.toString().trimmed() : QString();
}

QString textOf(const QJsonValue &v)
{
    return v.isString() ? v.toString() : QString();
}

// Spaces and tabs only: a payment address keeps any line break the server put in it.
QString trimBlanks(const QString &text)
{
    // The tab needs its own test because Unicode files it under control characters, as it does the
    // line feed. The space category also takes in no-break and full-width spaces.
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    // Stopping at begin keeps the length from going negative: for text that is all blanks both
    // ends meet and the result is empty.
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// A price as the server may send it: a JSON number, or a text that is a whole decimal number.
std::optional<double> priceValue(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return CatalogUi::decimalText(v.toString());
    // No value, rather than zero, lets each caller pick its fallback: a product row takes 0.0, a
    // quote shows empty text.
    return std::nullopt;
}

// Every request of this family is a form POST with the ticket. String literals are kept out of
// co_await expressions: GCC 12 miscompiles array temporaries there.
QCoro::Task<QJsonObject> postForm(QvApi *api, Ticket ticket, QString path, QvApi::Fields fields)
{
    const QByteArray method("POST");
    // Ticket, path and fields are held by value, so they live in this coroutine's frame while the
    // request is pending. formRequest puts the token in the form as well as in the headers.
    co_return co_await api->formRequest(method, ticket.apiBase, path, std::move(fields), ticket.token);
}
} // namespace

std::optional<Product> QvApi::productFromRow(const QJsonObject &row)
{
    // The id must be a JSON string; a row with a numeric proId is dropped by the test below.
    const QJsonValue id = row.value(QLatin1String("proId"));
    const std::optional<qint64> days = ApiJSON::intVal(row.value(QLatin1String("proDays")));
    const QString name = textOf(row.value(QLatin1String("proName")));
    // Rows with lease days of 0 or less are switch products and stay; rows without any are broken.
    if (!id.isString() || id.toString().isEmpty() || !days || CatalogUi::isFixtureName(name))
        return std::nullopt;

    Product p;
    p.proId = id.toString();
    p.proDays = *days;
    p.proName = name;
    // An unreadable price does not drop the row: the product stays, priced 0.0.
    p.proPrice = priceValue(row.value(QLatin1String("proPrice"))).value_or(0.0);
    p.cateName = trimmedText(row.value(QLatin1String("cateName")));
    if (p.cateName.isEmpty())
        p.cateName = QStringLiteral("默认");
    p.giftDays = ApiJSON::intVal(row.value(QLatin1String("giftDays"))).value_or(0);
    p.sort = ApiJSON::intVal(row.value(QLatin1String("sort"))).value_or(0);
    return p;
}

QList<Product> QvApi::productsOf(const QJsonObject &reply)
{
    // The reply's data may be the row array itself or an object holding it under "list". The
    // object form is tried only when data gives no rows directly, and a reply with neither yields
    // an empty list.
    const QJsonValue data = reply.value(QLatin1String("data"));
    std::optional<QList<QJsonObject>> rows = ApiJSON::asObjects(data);
    if (!rows && data.isObject())
        rows = ApiJSON::asObjects(data.toObject().value(QLatin1String("list")));
    QList<Product> out;
    for (const QJsonObject &row : rows.value_or(QList<QJsonObject>())) {
        if (std::optional<Product> p = productFromRow(row))
            out.append(*p);
    }
    return out;
}

QCoro::Task<QList<Product>> QvApi::products(Ticket ticket)
{
    const QString path = QStringLiteral("client/products");
    // Not caught here: a failed request reaches the caller as an exception, so an empty list means
    // the reply held no usable product.
    const QJsonObject reply = co_await postForm(this, ticket, path, {});
    co_return productsOf(reply);
}

QvApi::Quote QvApi::quoteOf(const QJsonObject &reply)
{
    // A refused reply, or data that is not an object, gives an empty Quote. Otherwise the two
    // amounts are read independently, so one can be filled while the other is empty.
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (!ApiJSON::envelopeOk(reply) || !data.isObject())
        return {};
    const QJsonObject d = data.toObject();
    // A missing amount becomes empty text and not a formatted zero, so the page can tell "no
    // quote" from "costs nothing".
    const auto money = [](const QJsonValue &v) {
        const std::optional<double> value = priceValue(v);
        return value ? CatalogUi::money(*value) : QString();
    };
    return {money(d.value(QLatin1String("amount"))), money(d.value(QLatin1String("unitPrice")))};
}

QCoro::Task<QvApi::Quote> QvApi::productQuote(Ticket ticket, QString pid, qint64 nums)
{
    const QString path = QStringLiteral("client/product_quote");
    // Units below 1 are quoted as 1: 0 and -3 both send "1", while 5 sends "5". payCheckout has no
    // such floor and sends the number it is given.
    const Fields fields{{QStringLiteral("pid"), pid}, {QStringLiteral("nums"), QString::number(std::max<qint64>(nums, 1))}};
    // Declared outside the try so that a failed request leaves it empty; without a data object
    // quoteOf then returns an empty Quote.
    QJsonObject reply;
    try {
        reply = co_await postForm(this, ticket, path, fields);
    } catch (const std::exception &) {
        // A quote is only a hint: the page falls back to price times units.
    }
    co_return quoteOf(reply);
}

QvApi::Fields QvApi::checkoutFields(const QString &pid, qint64 nums, const QString &type, const Fields &extra)
{
    Fields fields{{QStringLiteral("pid"), pid},
                  {QStringLiteral("nums"), QString::number(nums)},
                  {QStringLiteral("type"), type},
                  {QStringLiteral("payscene"), QStringLiteral("native")},
                  {QStringLiteral("m"), QStringLiteral("1")}};
    // Extras go in after the base fields. payOutcomeOf still judges by the type argument, not by
    // anything passed in extra.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

QString QvApi::payUrlOf(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    // Data that is itself text is taken as the pay address. Blank text falls through and, not
    // being an object, ends in the empty result.
    if (data.isString()) {
        const QString url = trimBlanks(data.toString());
        if (!url.isEmpty())
            return url;
    }
    if (!data.isObject())
        return {};
    const QJsonObject d = data.toObject();
    // Tried in this order, and the first text that is not blank wins: with payurl "  " and qrcode
    // "abc" the result is "abc". Values that are not strings are skipped, not converted.
    for (const char *key : {"payurl", "qrcode", "code_url", "qr_code", "h5_url"}) {
        const QJsonValue v = d.value(QLatin1String(key));
        if (!v.isString())
            continue;
        const QString url = trimBlanks(v.toString());
        if (!url.isEmpty())
            return url;
    }
    return {};
}

PayOutcome QvApi::payOutcomeOf(const QJsonObject &reply, const QString &type)
{
    // On an accepted order msg carries the order id, not a message, so it is trimmed here. The
    // failure path below reads the same field again, untrimmed, as text for the user.
    const QString orderId = trimmedText(reply.value(QLatin1String("msg")));
    // A msg holding "://" is an address and not an order id, so such a reply is not accepted even
    // if its envelope is good.
    const bool accepted =
        ApiJSON::envelopeOk(reply) && !orderId.isEmpty() && !orderId.contains(QLatin1String("://"));
    if (accepted) {
        const QString url = payUrlOf(reply);
        // The order was accepted but there is no address to draw a code from, so the outcome is a
        // fail whose text says that the order exists and awaits payment.
        if (url.isEmpty())
            return PayOutcome::fail(QStringLiteral("已下单，待扫码入账"));
        return PayOutcome::needQr(orderId, url, type == QLatin1String("wepay"));
    }
    const QString msg = textOf(reply.value(QLatin1String("msg")));
    return PayOutcome::fail(msg.isEmpty() ? QStringLiteral("下单失败") : msg);
}

QCoro::Task<PayOutcome> QvApi::payCheckout(Ticket ticket, QString pid, qint64 nums, QString type, Fields extra)
{
    const QString path = QStringLiteral("pay");
    const Fields fields = checkoutFields(pid, nums, type, extra);
    // A request error passes to the caller as an exception; PayOutcome::fail is made only from a
    // reply that was read.
    const QJsonObject reply = co_await postForm(this, ticket, path, fields);
    co_return payOutcomeOf(reply, type);
}

bool QvApi::arrivedOf(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    // Only a real true or the number 1 counts: the text "1" and the number 2 do not.
    if ((data.isBool() && data.toBool()) || (data.isDouble() && data.toDouble() == 1.0))
        return true;
    // The message is a second, independent sign of arrival: it counts even when data is false or
    // missing.
    const QJsonValue msg = reply.value(QLatin1String("msg"));
    return msg.isString() && msg.toString().contains(QStringLiteral("已经到账"));
}

QCoro::Task<bool> QvApi::orderArrived(Ticket ticket, QString orderId, CancelToken cancel)
{
    const QString path = QStringLiteral("myorder.request.json");
    const Fields fields{{QStringLiteral("id"), orderId}};
    const QByteArray method("POST");
    QJsonObject reply;
    try {
        // Calls formRequest directly because postForm has no way to pass the cancel token on.
        reply = co_await formRequest(method, ticket.apiBase, path, fields, ticket.token, std::move(cancel));
    } catch (const std::exception &) {
        // Not arrived yet as far as we know; the overlay simply asks again.
    }
    co_return arrivedOf(reply);
}

QString QvApi::redeemResultOf(const QJsonObject &reply, const QString &fallback)
{
    // "ok" is a marker that redeem compares against, not text for the user; every other result is
    // a message to show. So the fallback must never be "ok".
    if (ApiJSON::envelopeOk(reply))
        return QStringLiteral("ok");
    const QString msg = textOf(reply.value(QLatin1String("msg")));
    return msg.isEmpty() ? fallback : msg;
}

QCoro::Task<QString> QvApi::checkRedeem(Ticket ticket, QString card)
{
    // A card of nothing but spaces is answered here, without a request.
    const QString cards = card.trimmed();
    if (cards.isEmpty())
        co_return QStringLiteral("请输入激活码");
    const QString path = QStringLiteral("redeemcode.check.json");
    const Fields fields{{QStringLiteral("cards"), cards}};
    QJsonObject reply;
    try {
        reply = co_await postForm(this, ticket, path, fields);
    } catch (const std::exception &) {
        // Shown as the plain check failure below.
    }
    // After a caught error reply is empty, so showing the fallback relies on envelopeOk turning
    // down an empty object.
    co_return redeemResultOf(reply, QStringLiteral("校验失败"));
}

QCoro::Task<QString> QvApi::redeem(Ticket ticket, QString card, QString sbid)
{
    // The client may be destroyed while the check is awaited. The guard is tested before `this` is
    // used for the second request.
    QPointer<QvApi> guard(this);
    // Opening a new phone goes through the check first; renewing a given phone does not.
    if (sbid.isEmpty()) {
        const QString check = co_await checkRedeem(ticket, card);
        if (check != QLatin1String("ok"))
            co_return check;
        if (!guard)
            co_return QStringLiteral("兑换失败");
    }
    const QString path = QStringLiteral("redeemcode.used.json");
    Fields fields{{QStringLiteral("cards"), card}};
    // The presence of sbids is what marks a renewal in the request; for a new phone the key is
    // left out, not sent empty.
    if (!sbid.isEmpty())
        fields.insert(QStringLiteral("sbids"), sbid);
    QJsonObject reply;
    try {
        reply = co_await postForm(this, ticket, path, fields);
    } catch (const std::exception &) {
    }
    // The wording follows the path taken: one fallback for redeeming a new phone, another for
    // renewing a given one.
    co_return redeemResultOf(reply, sbid.isEmpty() ? QStringLiteral("兑换失败") : QStringLiteral("续费失败"));
}

std::optional<RedeemCard> QvApi::redeemCardFromRow(const QJsonObject &row)
{
    RedeemCard card;
    // Key spellings in order of preference, the general "id" last. A card without a code is
    // dropped, since nothing could be redeemed with it.
    card.code = ApiJSON::firstStr(row, {QStringLiteral("CardNo"), QStringLiteral("cardNo"), QStringLiteral("code"),
                                        QStringLiteral("cards"), QStringLiteral("id")});
    if (card.code.isEmpty())
        return std::nullopt;
    // State is preferred, then state, then 0: with State unreadable and state 2 the card gets 2.
    // State 0 has no wording of its own and ends as the dash below.
    card.state = ApiJSON::asInt(row.value(QLatin1String("State")))
                     .value_or(ApiJSON::asInt(row.value(QLatin1String("state"))).value_or(0));
    // Comparing the optional with true makes an absent or unreadable flag count as false.
    card.softExpired = ApiJSON::asBool(row.value(QLatin1String("SoftExpired"))) == true
                       || ApiJSON::asBool(row.value(QLatin1String("softExpired"))) == true;
    card.name = ApiJSON::firstStr(row, {QStringLiteral("ProName"), QStringLiteral("proName")});
    if (card.name.isEmpty())
        card.name = QStringLiteral("兑换卡");
    // Ten characters keep the day of a text shaped like yyyy-MM-dd HH:mm:ss and drop the time.
    card.expire = ApiJSON::firstStr(row, {QStringLiteral("ExpireTime"), QStringLiteral("expireTime")}).left(10);

    // Only an unused card (state 1) can be past its hint, and this wording beats even the server's
    // own label. A used card with the flag set keeps the server's label or the one for state 2.
    const bool unusedPastHint = card.state == 1 && card.softExpired;
    const QString label = ApiJSON::firstStr(
        row, {QStringLiteral("statusLabel"), QStringLiteral("stateText"), QStringLiteral("StateText")});
    if (unusedPastHint)
        card.statusLabel = QStringLiteral("建议期已过");
    else if (!label.isEmpty())
        card.statusLabel = label;
    else if (card.state == 1)
        card.statusLabel = QStringLiteral("未使用");
    else if (card.state == 2)
        card.statusLabel = QStringLiteral("已使用");
    else if (card.state == 3)
        card.statusLabel = QStringLiteral("已作废");
    else
        card.statusLabel = QStringLiteral("—");
    return card;
}

QCoro::Task<QList<RedeemCard>> QvApi::listRedeemCards(Ticket ticket, qint64 state)
{
    const QString path = QStringLiteral("redeemcode.list.json");
    // One page of at most 50 cards is asked for, with no paging after it. The size goes out under
    // two spellings.
    const Fields fields{{QStringLiteral("page"), QStringLiteral("1")},
                        {QStringLiteral("pagesize"), QStringLiteral("50")},
                        {QStringLiteral("page_size"), QStringLiteral("50")},
                        {QStringLiteral("state"), QString::number(state)}};
    QJsonObject reply;
    try {
        reply = co_await postForm(this, ticket, path, fields);
    } catch (const std::exception &) {
        // A failed request and an account without cards both come back as an empty list.
        co_return {};
    }
    QList<RedeemCard> out;
    for (const QJsonObject &row : ApiJSON::rowsOf(reply)) {
        if (std::optional<RedeemCard> card = redeemCardFromRow(row))
            out.append(*card);
    }
    co_return out;
}
