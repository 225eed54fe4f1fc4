// Products, price quotes, orders and payment arrival for customers. Orders are paid by themselves a
// configurable time after they were placed, so that arrival polling sees "not yet", then "arrived".
//
//   client/products        POST  {"code":0,"data":[rows]} (CommerceCatalog: test and broken rows included)
//   client/product_quote   POST  pid, nums -> {"code":0,"data":{"amount":<number>,"unitPrice":"<text>"}}
//   pay                    POST  pid, nums, type ("alipay"|"wepay"), payscene ("native"), sbids (own
//                                phones; required for switch products) -> {"code":0,"msg":<order id>,
//                                "data":{"qrcode"|"code_url":<address>}}; refusals {"success":false,"msg"}
//   myorder.request.json   POST  id -> "data" false ("待支付") until paid, then true ("订单已经到账")
//
// Control: POST /_sim/commerce/config {"payDelayMs":N (default 5000), "payUrl":"<address every order
// gets instead of its own>" ("" restores)}, POST /_sim/commerce/paid
// {"id":order} (paid now), GET /_sim/commerce/orders.
#include "backend/Backend.h"
#include "backend/CommerceCatalog.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>

namespace {
constexpr qint64 kDefaultPayDelayMs = 5000;

// One placed order, with its values fixed at that moment. Whether it is paid is not stored;
// isPaid() works it out from placedMs, the delay and paidByHand.
struct Order
{
    QString id;
    QString owner;
    QString pid;
    int nums = 0;
    QString type;
    QString sbids;
    // Total for all nums pieces, already rounded by cents().
    double amount = 0;
    qint64 placedMs = 0;
    // Set through the control path "paid"; it makes the order paid whatever the delay is.
    bool paidByHand = false;
};

// Rounds to two decimals. 39.9 has no exact binary form, so 39.9 * 3 may miss 119.7 slightly;
// scaled to about 11970, rounded and divided again, it becomes 119.7.
double cents(double amount)
{
    return std::round(amount * 100.0) / 100.0;
}

class CommerceModule : public SimModule
{
public:
    void install(SimContext &ctx) override;
    // Returns orders and settings to their starting values. m_world stays set, because the
    // handlers registered by install() still use it. Numbering restarts as well, so an id can
    // occur again on the same day, but the order that had it before is gone.
    void reset() override
    {
        m_orders.clear();
        m_payDelayMs = kDefaultPayDelayMs;
        m_payUrl.clear();
        m_nextOrder = 1;
    }

private:
    QJsonObject quote(const HttpRequest &request) const;
    QJsonObject pay(const HttpRequest &request, const Account &account);
    QJsonObject arrival(const HttpRequest &request, const Account &account) const;
    bool isPaid(const Order &order) const;
    // The phones named by "sbids" when every one of them is in the account's list.
    bool ownsAll(const Account &account, const QString &sbids) const;
    QJsonObject ordersJson() const;

    // Borrowed, not owned, and null until install() has run; ownsAll() uses it without a check.
    World *m_world = nullptr;
    QList<Order> m_orders;
    qint64 m_payDelayMs = kDefaultPayDelayMs;
    // Empty means that each order gets an address built from its own id.
    QString m_payUrl;
    int m_nextOrder = 1;
};

void CommerceModule::install(SimContext &ctx)
{
    // Kept because ownsAll() runs later, from request handlers, so the world must live as long as
    // they do.
    m_world = &ctx.world;
    using Backend::Family;
    ctx.api.post(QStringLiteral("client/products"),
                 Backend::signedIn(ctx.world, Family::Customer, [](const HttpRequest &, Account &) {
                     return QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), CommerceCatalog::rows()}};
                 }));
    ctx.api.post(QStringLiteral("client/product_quote"),
                 Backend::signedIn(ctx.world, Family::Customer,
                                   [this](const HttpRequest &r, Account &) { return quote(r); }));
    ctx.api.post(QStringLiteral("pay"), Backend::signedIn(ctx.world, Family::Customer,
                                                          [this](const HttpRequest &r, Account &a) { return pay(r, a); }));
    ctx.api.post(QStringLiteral("myorder.request.json"),
                 Backend::signedIn(ctx.world, Family::Customer,
                                   [this](const HttpRequest &r, Account &a) { return arrival(r, a); }));

    const auto done = [] { return QJsonObject{{QStringLiteral("ok"), true}}; };
    // Only the keys present in the body change. A body that is not a JSON object reads as empty,
    // changes nothing and is still answered with ok.
    ctx.control.post(QStringLiteral("/_sim/commerce/config"), [this, done](const HttpRequest &request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Negative values become 0, and so does a value that is not a whole number, such as the
        // text "100". With 0 an order counts as paid as soon as it is placed. The new delay also
        // applies to orders already placed.
        if (body.contains(QStringLiteral("payDelayMs")))
            m_payDelayMs = qMax<qint64>(0, body.value(QStringLiteral("payDelayMs")).toInteger());
        // Testing for the key keeps a missing "payUrl" (no change) apart from an empty one (back
        // to the orders' own addresses).
        if (body.contains(QStringLiteral("payUrl")))
            m_payUrl = body.value(QStringLiteral("payUrl")).toString();
        return done();
    });
    ctx.control.post(QStringLiteral("/_sim/commerce/paid"), [this, done](const HttpRequest &request) {
        const QString id = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("id")).toString();
        // Iterates by reference so that the stored order changes. An id that matches no order is
        // also answered with ok.
        for (Order &o : m_orders) {
            if (o.id == id)
                o.paidByHand = true;
        }
        return done();
    });
    ctx.control.get(QStringLiteral("/_sim/commerce/orders"), [this](const HttpRequest &) { return ordersJson(); });
}

// Uses the same product lookup, quantity range and rounding as pay(), so the quoted amount equals
// the amount of an order for the same pid and nums. Stock is not looked at: a sold-out product
// still gets a quote, and only pay() refuses it.
QJsonObject CommerceModule::quote(const HttpRequest &request) const
{
    const CommerceCatalog::Item *item = CommerceCatalog::find(request.field(QStringLiteral("pid")));
    if (!item)
        return {{QStringLiteral("success"), false}, {QStringLiteral("msg"), QStringLiteral("套餐不存在")}};
    bool ok = false;
    const int nums = request.field(QStringLiteral("nums")).toInt(&ok);
    // ok is false for missing text, for text like "2x" and for numbers too large for an int. Of
    // the rest, 1 to 999 pass, so "0" and "1000" are refused.
    if (!ok || nums < 1 || nums > 999)
        return {{QStringLiteral("success"), false}, {QStringLiteral("msg"), QStringLiteral("数量不正确")}};
    // The total as a number, the unit price as text: the server is not consistent, the client copes.
    return {{QStringLiteral("code"), 0},
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("amount"), cents(item->price * nums)},
                         {QStringLiteral("unitPrice"), QString::number(item->price, 'f', 2)}}}};
}

bool CommerceModule::ownsAll(const Account &account, const QString &sbids) const
{
    QSet<qint64> mine;
    for (const Device *d : m_world->customerDevices(account.username)) {
        // Only owned phones count; one that was merely granted to the account does not qualify for
        // an order.
        if (d->owner == account.username)
            mine.insert(d->id);
    }
    // Empty pieces are kept here, unlike in DeviceAccess::parseIds(). "12,,13" or "12," therefore
    // has a piece that is no number, and the whole list is refused instead of being shortened.
    const QStringList parts = sbids.split(QLatin1Char(','));
    for (const QString &part : parts) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok || !mine.contains(id))
            return false;
    }
    return !parts.isEmpty();
}

// The checks run in a fixed order and the first failure decides the refusal text. Nothing is
// stored and no order number is used up until all of them have passed.
QJsonObject CommerceModule::pay(const HttpRequest &request, const Account &account)
{
    const auto refuse = [](const QString &msg) {
        return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}};
    };
    const CommerceCatalog::Item *item = CommerceCatalog::find(request.field(QStringLiteral("pid")));
    if (!item)
        return refuse(QStringLiteral("套餐不存在"));
    bool ok = false;
    const int nums = request.field(QStringLiteral("nums")).toInt(&ok);
    if (!ok || nums < 1 || nums > 999)
        return refuse(QStringLiteral("数量不正确"));
    const QString type = request.field(QStringLiteral("type"));
    if (type != QLatin1String("alipay") && type != QLatin1String("wepay"))
        return refuse(QStringLiteral("不支持的支付方式"));
    if (request.field(QStringLiteral("payscene")) != QLatin1String("native"))
        return refuse(QStringLiteral("不支持的支付场景"));
    const QString sbids = request.field(QStringLiteral("sbids"));
    // Phones are optional for lease products, but when they are named the account must own every
    // one.
    if (!sbids.isEmpty() && !ownsAll(account, sbids))
        return refuse(QStringLiteral("设备不属于当前账号"));
    // A switch product replaces phones, so it needs the phones it replaces.
    if (item->days <= 0 && sbids.isEmpty())
        return refuse(QStringLiteral("请选择要更换的设备"));
    // Checked last, so this refusal means that everything else about the order was acceptable.
    if (item->stockOut)
        return refuse(QStringLiteral("库存不足"));

    Order order;
    // "QV", the date as eight digits, then the counter padded to five, so the first order after a
    // reset ends in 00001. The counter does not restart at midnight, and above 99999 the id simply
    // gets longer.
    order.id = QStringLiteral("QV%1%2")
                   .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
                   .arg(m_nextOrder++, 5, 10, QLatin1Char('0'));
    order.owner = account.username;
    order.pid = item->id;
    order.nums = nums;
    order.type = type;
    order.sbids = sbids;
    order.amount = cents(item->price * nums);
    order.placedMs = QDateTime::currentMSecsSinceEpoch();
    m_orders.append(order);

    // The two channels name their QR address differently.
    QJsonObject data;
    // The configured address is read at this moment and not stored in the order, so changing it
    // later affects only later orders.
    if (type == QLatin1String("wepay"))
        data.insert(QStringLiteral("code_url"), m_payUrl.isEmpty() ? QString(QStringLiteral("weixin://wxpay/bizpayurl?pr=") + order.id) : m_payUrl);
    else
        data.insert(QStringLiteral("qrcode"), m_payUrl.isEmpty() ? QString(QStringLiteral("https://qr.pay.example/") + order.id) : m_payUrl);
    data.insert(QStringLiteral("amount"), order.amount);
    // "msg" carries the order id, which the client sends back as "id" when it polls arrival().
    return {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), order.id}, {QStringLiteral("data"), data}};
}

// Evaluated anew on each call against the current delay. With 5000 ms, an order placed at 1000 is
// unpaid at 5999 and paid from 6000 on. Raising the delay can make such an order unpaid again,
// while one marked by hand stays paid.
bool CommerceModule::isPaid(const Order &order) const
{
    return order.paidByHand || QDateTime::currentMSecsSinceEpoch() - order.placedMs >= m_payDelayMs;
}

QJsonObject CommerceModule::arrival(const HttpRequest &request, const Account &account) const
{
    const QString id = request.field(QStringLiteral("id"));
    for (const Order &o : m_orders) {
        // Another account's order is passed over like a wrong id, so both end in the same "订单不存在"
        // reply.
        if (o.id != id || o.owner != account.username)
            continue;
        if (isPaid(o))
            return {{QStringLiteral("code"), 0}, {QStringLiteral("data"), true}, {QStringLiteral("msg"), QStringLiteral("订单已经到账")}};
        return {{QStringLiteral("code"), 0}, {QStringLiteral("data"), false}, {QStringLiteral("msg"), QStringLiteral("待支付")}};
    }
    // "data" is false here as well as for a waiting order; "success":false and the missing "code"
    // tell the two apart.
    return {{QStringLiteral("success"), false}, {QStringLiteral("data"), false}, {QStringLiteral("msg"), QStringLiteral("订单不存在")}};
}

// Lists the orders of all accounts in the order they were placed, with "paid" computed at the time
// of the call.
QJsonObject CommerceModule::ordersJson() const
{
    QJsonArray list;
    for (const Order &o : m_orders) {
        list.append(QJsonObject{{QStringLiteral("id"), o.id},
                                {QStringLiteral("owner"), o.owner},
                                {QStringLiteral("pid"), o.pid},
                                {QStringLiteral("nums"), o.nums},
                                {QStringLiteral("type"), o.type},
                                {QStringLiteral("sbids"), o.sbids},
                                {QStringLiteral("amount"), o.amount},
                                {QStringLiteral("paid"), isPaid(o)}});
    }
    return {{QStringLiteral("orders"), list}, {QStringLiteral("payDelayMs"), m_payDelayMs}};
}
} // namespace

SIM_REGISTER_MODULE(CommerceModule)
