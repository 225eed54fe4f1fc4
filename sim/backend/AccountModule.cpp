// Accounts without a session: the picture captcha ("auth/code"), SMS codes, SMS sign-in,
// registration and password reset; and the profile edits of a signed-in account.
#include "backend/Backend.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QRandomGenerator>

namespace {

// Ties a code to the number and the purpose it was requested for. takeCode compares all three
// values, so a code requested for "login" can't be used to register or to reset a password.
struct SmsCode
{
    QString tel;
    QString type;
    QString code;
};

// The result has two hex digits per byte: randomHex(16) gives 32 characters. The array starts
// uninitialized because the loop overwrites every byte.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Draws each character independently, so characters can repeat. The alphabet must be a non-empty
// Latin-1 string, since bounded(n) picks an index from 0 to n-1.
QString randomText(const char *alphabet, int length)
{
    const int n = int(qstrlen(alphabet));
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(n)]);
    return out;
}

// A small PNG of the answer with a little noise, so that it looks like what it is.
QByteArray captchaPng(const QString &answer)
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 240));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(rng->bounded(256), rng->bounded(256), rng->bounded(256)), 1));
        p.drawLine(rng->bounded(120), rng->bounded(40), rng->bounded(120), rng->bounded(40));
    }
    QFont font;
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(40, 60, 120));
    p.drawText(QRect(0, 0, 120, 40), Qt::AlignCenter, answer);
    // Painting has to be finished before the image is encoded below.
    p.end();
    QByteArray png;
    // The buffer writes straight into png, so the array holds the finished file once save()
    // returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Looks at customers alone: a staff account with the same mobile is passed over. The first match
// wins. The result points into world.accounts, so don't keep it across an append to that list.
Account *accountByMobile(World &world, const QString &tel)
{
    for (Account &a : world.accounts) {
        if (a.role == AccountRole::Customer && a.mobile == tel)
            return &a;
    }
    return nullptr;
}

// The calls build on one another: "auth/code" hands out a captcha, "mobile/getphonecode" trades
// its answer for an SMS code handle, and sign-in, registration or reset then spends that handle
// through takeCode. The hashes below carry the state between these steps.
class AccountModule : public SimModule
{
public:
    void install(SimContext &ctx) override
    {
        // The handlers capture this world by reference and use it on later requests, so it has to
        // outlive the routes.
        World &world = ctx.world;
        using Backend::fail;

        ctx.api.get(QStringLiteral("auth/code"), [this](const HttpRequest &) {
            const QString uuid = randomHex(16);
            // The alphabet leaves out I, O, 0 and 1, which are easily confused in a picture.
            const QString answer = randomText("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 4);
            m_captchas.insert(uuid, answer);
            const QString b64 = QString::fromLatin1(captchaPng(answer).toBase64());
            const QString img = m_imagePrefix ? QStringLiteral("data:image/png;base64,") + b64 : b64;
            return Backend::ok(QJsonObject{{QStringLiteral("uuid"), uuid}, {QStringLiteral("img"), img}});
        });

        ctx.api.post(QStringLiteral("mobile/getphonecode"), [this, &world](const HttpRequest &req) {
            // A captcha answers one code request, right or wrong.
            const QString answer = m_captchas.take(req.field(QStringLiteral("uuid")));
            // take() returns an empty string for a uuid that is unknown or already spent, so both
            // end here. Stored answers have four characters, so an empty one can't be genuine.
            if (answer.isEmpty())
                return fail(QStringLiteral("图形验证码已失效"));
            // Letter case doesn't matter: "ab2c" passes for "AB2C".
            if (req.field(QStringLiteral("code")).compare(answer, Qt::CaseInsensitive) != 0)
                return fail(QStringLiteral("图形验证码错误"));
            const QString tel = req.field(QStringLiteral("tel"));
            const QString type = req.field(QStringLiteral("type"));
            // The captcha is already spent at this point, so a refusal from here on costs the
            // client a new picture.
            if (tel.isEmpty())
                return fail(QStringLiteral("请填写手机号"));
            if (type != QLatin1String("login") && type != QLatin1String("register") && type != QLatin1String("forget"))
                return fail(QStringLiteral("验证码类型错误"));
            // Registration needs a number no customer has yet, while "login" and "forget" need one
            // that a customer already has.
            const bool known = accountByMobile(world, tel) != nullptr;
            if (type == QLatin1String("register") && known)
                return fail(QStringLiteral("手机号已注册"));
            if (type != QLatin1String("register") && !known)
                return fail(QStringLiteral("手机号未注册"));
            // For a login code to a number ending in 5678 the handle is 24 hex digits followed by
            // "|login|5678". It is compared as a whole and not parsed again; the purpose and
            // number that count are those stored in SmsCode.
            const QString handle = randomHex(12) + u'|' + type + u'|' + tel.right(4);
            m_codes.insert(handle, SmsCode{tel, type, randomText("0123456789", 6)});
            // A second request for the same number replaces this entry, so it names the newest
            // handle.
            m_lastByTel.insert(tel, handle);
            // The client gets the handle, not the code itself. Tests read the code through
            // "/_sim/account/sms".
            return Backend::ok(handle);
        });

        ctx.api.post(QStringLiteral("api/smslogin"), [this, &world](const HttpRequest &req) {
            const QString tel = req.field(QStringLiteral("tel"));
            // A matching code is used up here, even if the account lookup that follows fails.
            if (!takeCode(req, QStringLiteral("login")))
                return fail(QStringLiteral("短信验证码错误"));
            Account *account = accountByMobile(world, tel);
            if (!account)
                return fail(QStringLiteral("手机号未注册"));
            return Backend::ok(QJsonObject{{QStringLiteral("token"), world.openSession(account->username)},
                                           {QStringLiteral("username"), account->username}});
        });

        ctx.api.post(QStringLiteral("user/register"), [this, &world](const HttpRequest &req) {
            const QString tel = req.field(QStringLiteral("tel"));
            const QString password = req.field(QStringLiteral("password"));
            // Tested before takeCode, so that a form with an empty password doesn't use up the
            // code.
            if (password.isEmpty())
                return fail(QStringLiteral("密码不能为空"));
            if (!takeCode(req, QStringLiteral("register")))
                return fail(QStringLiteral("短信验证码错误"));
            // The number becomes the username as well, so it must be free as both. The test in
            // "mobile/getphonecode" isn't enough: two register codes can be requested for one
            // number before either is used, and the second registration is then stopped here.
            if (accountByMobile(world, tel) || world.account(tel))
                return fail(QStringLiteral("手机号已注册"));
            Account account;
            account.username = tel;
            account.password = password;
            account.mobile = tel;
            account.nickname = req.field(QStringLiteral("nickname"));
            world.accounts.append(account);
            return Backend::ok();
        });

        ctx.api.post(QStringLiteral("forget"), [this, &world](const HttpRequest &req) {
            const QString password = req.field(QStringLiteral("password"));
            if (password.isEmpty())
                return fail(QStringLiteral("密码不能为空"));
            // As in registration, the password has been checked by now, so an empty one leaves the
            // code usable.
            if (!takeCode(req, QStringLiteral("forget")))
                return fail(QStringLiteral("短信验证码错误"));
            Account *account = accountByMobile(world, req.field(QStringLiteral("tel")));
            if (!account)
                return fail(QStringLiteral("手机号未注册"));
            account->password = password;
            return Backend::ok();
        });

        ctx.api.post(QStringLiteral("user/nickname.json"),
                     Backend::signedIn(world, Backend::Family::Any, [](const HttpRequest &req, Account &a) {
                         // Trimming comes before the test, so a nickname made of spaces counts as
                         // empty.
                         const QString nick = req.field(QStringLiteral("nickname")).trimmed();
                         if (nick.isEmpty())
                             return fail(QStringLiteral("昵称不能为空"));
                         a.nickname = nick;
                         return Backend::ok();
                     }));
        ctx.api.post(QStringLiteral("user/pass.json"),
                     Backend::signedIn(world, Backend::Family::Any, [](const HttpRequest &req, Account &a) {
                         // The old password is tested first, so a wrong one is reported even when
                         // the new one is empty too.
                         if (req.field(QStringLiteral("oldpass")) != a.password)
                             return fail(QStringLiteral("原密码错误"));
                         const QString next = req.field(QStringLiteral("newpass"));
                         if (next.isEmpty())
                             return fail(QStringLiteral("新密码不能为空"));
                         a.password = next;
                         return Backend::ok();
                     }));

        // Inspection for tests: the answer of a captcha, the last code sent to a number.
        ctx.control.get(QStringLiteral("/_sim/account/captcha"), [this](const HttpRequest &req) {
            // value() reads without removing, so looking up the answer leaves the captcha usable.
            // An unknown or spent uuid gives an empty answer.
            return QJsonObject{{QStringLiteral("answer"), m_captchas.value(req.queryValue(QStringLiteral("uuid")))}};
        });
        ctx.control.get(QStringLiteral("/_sim/account/sms"), [this](const HttpRequest &req) {
            // The handle stays here after its code has been used. The reply then still shows the
            // "uuid", but with an empty "type" and "code", because m_codes no longer has the
            // entry.
            const QString handle = m_lastByTel.value(req.queryValue(QStringLiteral("tel")));
            const SmsCode code = m_codes.value(handle);
            return QJsonObject{{QStringLiteral("uuid"), handle},
                               {QStringLiteral("type"), code.type},
                               {QStringLiteral("code"), code.code}};
        });
        // {"prefix":false}: the captcha picture as bare Base64, without the "data:" prefix.
        ctx.control.post(QStringLiteral("/_sim/account/captcha-mode"), [this](const HttpRequest &req) {
            // A body that isn't a JSON object becomes an empty one. Together with the default in
            // toBool(true), a missing or non-boolean "prefix" turns the prefix on.
            const QJsonObject body = QJsonDocument::fromJson(req.body).object();
            m_imagePrefix = body.value(QStringLiteral("prefix")).toBool(true);
            return QJsonObject{{QStringLiteral("ok"), true}};
        });
    }

    void reset() override
    {
        // Captchas and SMS handles given out before the reset stop working. Accounts registered
        // here live in World and aren't touched by this method.
        m_captchas.clear();
        m_codes.clear();
        m_lastByTel.clear();
        m_imagePrefix = true;
    }

private:
    // The code named by "tel_uuid" for this number and purpose; used up when it matches.
    bool takeCode(const HttpRequest &req, const QString &type)
    {
        const QString handle = req.field(QStringLiteral("tel_uuid"));
        const auto it = m_codes.constFind(handle);
        // The end test must come first, since the others dereference the iterator. A mismatch
        // returns without erasing, so a client that mistypes "tel_code" can try again with the
        // same handle.
        if (it == m_codes.constEnd() || it->type != type || it->tel != req.field(QStringLiteral("tel"))
            || it->code != req.field(QStringLiteral("tel_code")))
            return false;
        // Erasing on success makes the code single-use: a repeat of the same request fails at the
        // lookup.
        m_codes.erase(it);
        return true;
    }

    QHash<QString, QString> m_captchas; // uuid -> answer
    QHash<QString, SmsCode> m_codes;    // tel_uuid -> code
    // Number -> newest handle; read by the inspection route alone.
    QHash<QString, QString> m_lastByTel;
    bool m_imagePrefix = true;
};

} // namespace

SIM_REGISTER_MODULE(AccountModule)
