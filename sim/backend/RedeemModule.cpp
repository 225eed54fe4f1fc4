// Redeem codes: check, use (opening a phone, or renewing one the account holds) and the account's
// own list. The seeded codes of "demo" cover every state (QVK-1xxx unused, one of them past its
// suggested period, QVK-2xxx used, QVK-3001 voided); rows mix the two key spellings the real
// server uses ("CardNo"/"State"/... and "cardNo"/"state"/...).
//
//   redeemcode.check.json  POST  cards ("," separated) -> {"code":0} or {"success":false,"msg"}
//   redeemcode.used.json   POST  cards, sbids (optional, a phone the account owns: its lease is
//                                extended by the codes' days) -> {"code":0} or {"success":false,"msg"}
//   redeemcode.list.json   POST  page, pagesize|page_size, state (0 all) -> {"code":0,"data":{"list","total"}}
//
// Control: GET /_sim/redeem/codes.
#include "backend/Backend.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>

namespace {
// Used for both reading and writing lease ends: use() parses a phone's expireTime with it, so a
// string in another layout counts as invalid and is handled like a lease that has run out.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// seed() fills these by position, so a field added or moved here must be matched in every seeded
// row.
struct Code
{
    QString code;
    QString owner; // whose list shows it; any account may redeem a code it knows
    QString name;
    int days = 30;
    int state = 1; // 1 unused, 2 used, 3 voided
    // Only shown in the list: validate() does not look at it, so QVK-1002-BBBB can still be
    // redeemed.
    bool softExpired = false;
    QString label; // the server's own status word, often absent
    // Counted from the world's seed date, not from today, and may be negative (-3 puts the end
    // three days before the seed date). It affects the listed date only, not whether a code is
    // accepted.
    int expiresInDays = 60;
    bool capitalKeys = false; // "CardNo"/"State"/... instead of "cardNo"/"state"/...
};

QJsonObject refuse(const QString &msg)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}};
}

class RedeemModule : public SimModule
{
public:
    void install(SimContext &ctx) override;
    // Seeding replaces the whole list, so codes spent since the last reset are unused again.
    void reset() override { seed(); }

private:
    void seed();
    // The codes of a "cards" value, or the text of the refusal.
    QList<Code *> validate(const QString &cards, QString &error);
    QJsonObject check(const HttpRequest &request);
    QJsonObject use(const HttpRequest &request, const Account &account);
    QJsonObject list(const HttpRequest &request, const Account &account) const;
    QJsonObject row(const Code &code) const;

    // Set by install(); use() and row() dereference it without a test.
    World *m_world = nullptr;
    QList<Code> m_codes;
};

void RedeemModule::install(SimContext &ctx)
{
    m_world = &ctx.world;
    seed();
    using Backend::Family;
    ctx.api.post(QStringLiteral("redeemcode.check.json"),
                 Backend::signedIn(ctx.world, Family::Customer, [this](const HttpRequest &r, Account &) { return check(r); }));
    ctx.api.post(QStringLiteral("redeemcode.used.json"),
                 Backend::signedIn(ctx.world, Family::Customer, [this](const HttpRequest &r, Account &a) { return use(r, a); }));
    ctx.api.post(QStringLiteral("redeemcode.list.json"),
                 Backend::signedIn(ctx.world, Family::Customer, [this](const HttpRequest &r, Account &a) { return list(r, a); }));
    // Unlike the account's list, this shows the codes of all owners with their raw state.
    ctx.control.get(QStringLiteral("/_sim/redeem/codes"), [this](const HttpRequest &) {
        QJsonArray out;
        for (const Code &c : m_codes)
            out.append(QJsonObject{{QStringLiteral("code"), c.code}, {QStringLiteral("owner"), c.owner}, {QStringLiteral("state"), c.state}});
        return QJsonObject{{QStringLiteral("codes"), out}};
    });
}

void RedeemModule::seed()
{
    const QString demo = QStringLiteral("demo");
    const QString month = QStringLiteral("安卓12 标准 30天");
    // The peer's code stays out of demo's list but demo can still redeem it, because validate()
    // does not compare owners.
    m_codes = {
        {QStringLiteral("QVK-1001-AAAA"), demo, month, 30, 1, false, {}, 60, true},
        {QStringLiteral("QVK-1002-BBBB"), demo, month, 30, 1, true, {}, -3, false},
        {QStringLiteral("QVK-1003-CCCC"), demo, QStringLiteral("安卓10 标准 7天"), 7, 1, false, QStringLiteral("可用"), 20, false},
        {QStringLiteral("QVK-1004-DDDD"), demo, QStringLiteral("安卓12 Pro 标准 30天"), 30, 1, false, {}, 90, true},
        {QStringLiteral("QVK-2001-EEEE"), demo, month, 30, 2, false, QStringLiteral("已核销"), 10, false},
        {QStringLiteral("QVK-2002-FFFF"), demo, month, 30, 2, false, {}, 10, true},
        {QStringLiteral("QVK-3001-GGGG"), demo, month, 30, 3, false, {}, 10, false},
        {QStringLiteral("QVK-5001-PEER"), QStringLiteral("peer"), month, 30, 1, false, {}, 60, false},
    };
}

// All or nothing: the first bad code empties the result and sets the error, and no code is changed
// here. The pointers lead into m_codes, so they must not be kept once that list is changed or
// seeded again.
QList<Code *> RedeemModule::validate(const QString &cards, QString &error)
{
    QList<Code *> found;
    QSet<QString> seen;
    for (const QString &part : cards.split(QLatin1Char(','))) {
        const QString text = part.trimmed();
        // Blank pieces are skipped, so "A,,B," is read as A and B.
        if (text.isEmpty())
            continue;
        // Without this test a code named twice would add its days twice: a 7 day code would renew
        // a phone by 14.
        if (seen.contains(text)) {
            error = QStringLiteral("激活码重复");
            return {};
        }
        seen.insert(text);
        Code *code = nullptr;
        for (Code &c : m_codes) {
            // The match is exact, including upper and lower case; only surrounding blanks were
            // trimmed.
            if (c.code == text)
                code = &c;
        }
        if (!code) {
            error = QStringLiteral("卡号无效");
            return {};
        }
        if (code->state == 2) {
            error = QStringLiteral("激活码已使用");
            return {};
        }
        // State 2 is handled above, so whatever else is not 1 is reported as voided.
        if (code->state != 1) {
            error = QStringLiteral("激活码已作废");
            return {};
        }
        found.append(code);
    }
    // Reached with nothing found only when the input held no text at all. It ensures that an empty
    // result comes with an error, which is why the callers test the list alone.
    if (found.isEmpty())
        error = QStringLiteral("请输入激活码");
    return found;
}

QJsonObject RedeemModule::check(const HttpRequest &request)
{
    QString error;
    // The same test as in use(), but the codes keep their state, so a check can be repeated.
    const QList<Code *> codes = validate(request.field(QStringLiteral("cards")), error);
    if (codes.isEmpty())
        return refuse(error);
    return {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("校验通过")},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("count"), codes.size()}}}};
}

QJsonObject RedeemModule::use(const HttpRequest &request, const Account &account)
{
    QString error;
    const QList<Code *> codes = validate(request.field(QStringLiteral("cards")), error);
    if (codes.isEmpty())
        return refuse(error);

    const QString sbids = request.field(QStringLiteral("sbids"));
    Device *renewed = nullptr;
    // The phone is settled before any code is marked, so a refused renewal costs no codes.
    if (!sbids.isEmpty()) {
        bool ok = false;
        // The whole text must be one number: "12,13" does not parse and is refused, so a request
        // renews a single phone.
        renewed = m_world->device(sbids.toLongLong(&ok));
        if (!ok || !renewed || renewed->owner != account.username)
            return refuse(QStringLiteral("设备不存在"));
    }
    int days = 0;
    for (Code *c : codes) {
        c->state = 2;
        // A seeded word such as "可用" would contradict the new state, so the row falls back to
        // having no status text.
        c->label.clear();
        days += c->days;
    }
    if (!renewed)
        return {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("兑换成功，新设备开通中")}};

    // A lease that has run out restarts today; a running one is extended.
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime end = QDateTime::fromString(renewed->expireTime, kTimeFormat);
    // An empty or unreadable end is invalid and restarts too. With a 7 day code on day 10, a lease
    // that ended on day 2 now ends on day 17 at 23:59:59, while one running to day 20 at noon ends
    // on day 27 at noon.
    if (!end.isValid() || end < now)
        end = QDateTime(now.date(), QTime(23, 59, 59));
    renewed->expireTime = end.addDays(days).toString(kTimeFormat);
    return {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("续费成功")}};
}

QJsonObject RedeemModule::row(const Code &c) const
{
    const bool cap = c.capitalKeys;
    QJsonObject r{
        {cap ? QStringLiteral("CardNo") : QStringLiteral("cardNo"), c.code},
        {cap ? QStringLiteral("State") : QStringLiteral("state"), c.state},
        {cap ? QStringLiteral("ProName") : QStringLiteral("proName"), c.name},
        {cap ? QStringLiteral("ExpireTime") : QStringLiteral("expireTime"),
         QDateTime(m_world->seedDate().addDays(c.expiresInDays), QTime(23, 59, 59)).toString(kTimeFormat)},
    };
    // This key and the status text are left out when they have nothing to say, so a reader must
    // cope with their absence.
    if (c.softExpired)
        r.insert(cap ? QStringLiteral("SoftExpired") : QStringLiteral("softExpired"), true);
    if (!c.label.isEmpty())
        r.insert(cap ? QStringLiteral("StateText") : QStringLiteral("stateText"), c.label);
    return r;
}

QJsonObject RedeemModule::list(const HttpRequest &request, const Account &account) const
{
    // A missing or unreadable state becomes 0, which means no filter.
    const int state = request.field(QStringLiteral("state")).toInt();
    int size = request.field(QStringLiteral("pagesize")).toInt();
    if (size < 1)
        size = request.field(QStringLiteral("page_size")).toInt();
    // The order is pagesize, then page_size, then 20, with a ceiling of 100: page_size=500 alone
    // gives 100, and neither field gives 20.
    size = qBound(1, size < 1 ? 20 : size, 100);
    const int page = qMax(1, request.field(QStringLiteral("page")).toInt());

    QJsonArray rows;
    int total = 0;
    for (const Code &c : m_codes) {
        if (c.owner != account.username || (state != 0 && c.state != state))
            continue;
        // Here total is the number of matches before this row. For demo's 7 codes with page 2 and
        // size 3, matches 3, 4 and 5 (from 0) are returned.
        if (total >= (page - 1) * size && total < page * size)
            rows.append(row(c));
        // Counting goes on past the requested page, so the reply gives the full number of matches,
        // 7 in that example.
        ++total;
    }
    return {{QStringLiteral("code"), 0},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), rows}, {QStringLiteral("total"), total}}}};
}
} // namespace

SIM_REGISTER_MODULE(RedeemModule)
