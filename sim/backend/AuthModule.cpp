// Sign-in, ticket check, rights, sign-out and profile flags for both account families, and the
// control switch that expires an account's tickets.
#include "backend/Backend.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// One text for an unknown name, the wrong family, a wrong password and disagreeing staff names, so
// the reply doesn't tell which of them it was.
const QString kBadLogin = QStringLiteral("账号或密码错误");

// Has no fields of its own: accounts and sessions live in World, so there is no reset here. Both
// sign-in paths end in signIn, and the other business paths go through Backend::signedIn.
class AuthModule : public SimModule
{
public:
    void install(SimContext &ctx) override
    {
        World &world = ctx.world;
        using Backend::Family;

        ctx.api.post(QStringLiteral("client/login"), [&world](const HttpRequest &req) {
            return signIn(world, AccountRole::Customer, req.field(QStringLiteral("username")),
                          req.field(QStringLiteral("password")));
        });
        ctx.api.post(QStringLiteral("admin/login"), [&world](const HttpRequest &req) {
            // Staff forms name the account twice ("account" and "username"); both must agree.
            const QString account = req.field(QStringLiteral("account"));
            const QString username = req.field(QStringLiteral("username"));
            // hasField tells an absent field from an empty one. "username" alone is accepted, but
            // an empty "account" sent beside "username" = "ops" counts as a disagreement and is
            // refused.
            if (req.hasField(QStringLiteral("account")) && req.hasField(QStringLiteral("username"))
                && account != username)
                return Backend::fail(kBadLogin);
            // Falls back to "username" when "account" is empty, so a form with just one of the two
            // fields works.
            return signIn(world, AccountRole::Staff, account.isEmpty() ? username : account,
                          req.field(QStringLiteral("password")));
        });

        // Ticket checks: any live session passes; the customer check also carries the profile flags.
        ctx.api.post(QStringLiteral("checklogin.json"),
                     Backend::signedIn(world, Family::Any, [](const HttpRequest &, Account &a) {
                         return Backend::ok(profile(a));
                     }));
        // Carries the account's rights, the same list that signedIn consults when a path requires
        // a right.
        ctx.api.post(QStringLiteral("auth.json"), Backend::signedIn(world, Family::Any, [](const HttpRequest &, Account &a) {
                         return Backend::ok(QJsonObject{{QStringLiteral("username"), a.username},
                                                        {QStringLiteral("auths"), QJsonArray::fromStringList(a.rights)}});
                     }));

        ctx.api.post(QStringLiteral("userlogout"),
                     Backend::signedIn(world, Family::Customer, [&world](const HttpRequest &req, Account &) {
                         // The handler is given the account but not the token, so it reads the
                         // token from the request again. signedIn has already found a live session
                         // for it. Other sessions aren't named here.
                         world.closeSession(Backend::requestToken(req));
                         return Backend::ok();
                     }));
        ctx.api.post(QStringLiteral("admin/logout"),
                     Backend::signedIn(world, Family::Staff, [&world](const HttpRequest &req, Account &) {
                         // The family matters: a customer's ticket sent here is answered as an
                         // unknown path by signedIn, so this line isn't reached and the session
                         // stays open.
                         world.closeSession(Backend::requestToken(req));
                         return Backend::ok();
                     }));

        // The server lets an account's tickets expire: every later request with them is refused.
        ctx.control.post(QStringLiteral("/_sim/sessions/expire"), [&world](const HttpRequest &req) {
            // A body that can't be parsed, or one without "account", gives an empty name, which
            // goes through the same lookup as any other.
            const QString name =
                QJsonDocument::fromJson(req.body).object().value(QLatin1String("account")).toString();
            // Reports an unknown name as an error, so a mistyped account in a test isn't mistaken
            // for one without sessions.
            if (!world.account(name))
                return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no such account")}};
            return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("ended"), world.expireSessions(name)}};
        });
    }

private:
    static QJsonObject signIn(World &world, AccountRole role, const QString &name, const QString &password)
    {
        const Account *account = world.account(name);
        // The null test must come first, since the others dereference the account. An empty
        // password is refused before the comparison, so an account stored with an empty password
        // can't be signed in to.
        if (!account || account->role != role || password.isEmpty() || account->password != password)
            return Backend::fail(kBadLogin);
        const QString token = world.openSession(account->username);
        return Backend::ok(QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("username"), account->username}});
    }

    // Lists the fields to send one by one, so a field added to Account doesn't reach clients until
    // it is named here. The password is left out.
    static QJsonObject profile(const Account &a)
    {
        return {
            {QStringLiteral("username"), a.username},
            {QStringLiteral("nickname"), a.nickname},
            {QStringLiteral("mobile"), a.mobile},
            {QStringLiteral("avatarUrl"), a.avatarUrl},
            {QStringLiteral("canBuyDevice"), a.canBuyDevice},
            {QStringLiteral("canBuyCode"), a.canBuyCode},
            {QStringLiteral("isMasterAgent"), a.isMasterAgent},
            {QStringLiteral("fLevel"), a.fLevel},
        };
    }
};
} // namespace

SIM_REGISTER_MODULE(AuthModule)
