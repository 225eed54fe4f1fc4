// The redeem-code half of the commerce page model: the paste field, check and redeem, and the
// account's own codes.
#include "CommercePageModel.h"

#include "api/QvApi.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"

#include <QTextBoundaryFinder>

namespace {
bool isSeparator(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QLatin1Char(' ');
}

// White space and line breaks in the Unicode sense (ideographic and no-break spaces included).
QString trimUnicode(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    // The test against begin stops this at text that is white space throughout, which yields an
    // empty string.
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return text.mid(begin, end - begin);
}

// Boundaries of user-perceived characters.
QList<qsizetype> graphemeStarts(const QString &text)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 past the end, which stops the loop. A letter followed by a combining
    // accent adds one entry, 2, not two.
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary())
        starts.append(pos);
    return starts; // each entry is the end of one character
}
} // namespace

// Keeps the order of first appearance and drops repeats and empty pieces, so the limit counts
// distinct codes: "A1, B2,A1" gives A1 and B2.
QStringList CommercePageModel::splitRedeemCards(const QString &text)
{
    QStringList codes;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // i runs up to n inclusive, so the end of the text closes the last piece as a separator would.
    for (qsizetype i = 0; i <= n && codes.size() < kMaxRedeemCodes; ++i) {
        if (i < n && !isSeparator(text.at(i)))
            continue;
        const QString piece = trimUnicode(text.mid(start, i - start));
        start = i + 1;
        if (!piece.isEmpty() && !codes.contains(piece))
            codes.append(piece);
    }
    return codes;
}

// Keeps five characters at the front and four at the back: ABCDEFGHIJK becomes ABCDE…HIJK. Up to
// ten characters are returned whole, as the short form is itself ten long. Cutting at grapheme
// ends never splits a combined character.
QString CommercePageModel::shownCode(const QString &code)
{
    const QList<qsizetype> ends = graphemeStarts(code);
    if (ends.size() < 11)
        return code;
    const qsizetype headEnd = ends.at(4);
    const qsizetype tailStart = ends.at(ends.size() - 5);
    return code.left(headEnd) + QStringLiteral("…") + code.mid(tailStart);
}

QList<RedeemCard> CommercePageModel::filteredRedeemCards() const
{
    // Matching ignores case and looks at the full code, not the shortened one on screen.
    const QString needle = m_cardSearch.trimmed().toLower();
    if (needle.isEmpty())
        return m_redeemCards;
    QList<RedeemCard> out;
    for (const RedeemCard &c : m_redeemCards) {
        if (c.code.toLower().contains(needle) || c.name.toLower().contains(needle))
            out.append(c);
    }
    return out;
}

void CommercePageModel::setCard(const QString &text)
{
    // This guard ends the round trip between the field and the model.
    if (m_card == text)
        return;
    m_card = text;
    emit cardChanged();
}

void CommercePageModel::setCardSearch(const QString &text)
{
    if (m_cardSearch == text)
        return;
    m_cardSearch = text;
    // The search filters cards already loaded, so the view is told to redraw and no request is
    // sent.
    emit redeemChanged();
}

void CommercePageModel::tapRedeemTab(qint64 state)
{
    if (m_redeemFilter != state) {
        // Announced before the reload so the highlight moves at once; the old cards remain until
        // the answer arrives. Tapping the current tab just reloads.
        m_redeemFilter = state;
        emit redeemChanged();
    }
    startLoadRedeem();
}

void CommercePageModel::redeemRow(const QString &code)
{
    // A row can start nothing while a check or a redeem runs: the field keeps its text too.
    if (m_redeeming)
        return;
    setCard(code);
    startRedeemCard(code);
}

void CommercePageModel::noteCopied()
{
    setHint(QStringLiteral("已复制卡号"));
}

QCoro::Task<> CommercePageModel::checkCard()
{
    if (m_redeeming)
        co_return;
    const std::optional<Ticket> t = ticket();
    const QPointer<QvApi> api = m_api;
    if (!t || !api)
        co_return;
    const QStringList codes = splitRedeemCards(m_card);
    if (codes.isEmpty()) {
        setHint(QStringLiteral("请输入激活码"));
        co_return;
    }
    // The model may be deleted during the wait, so self is tested before any member is touched
    // again.
    QPointer<CommercePageModel> self(this);
    // checkCard and redeemCard share this flag, so neither can start while the other runs.
    setRedeeming(true);
    const QString answer = co_await api->checkRedeem(*t, codes.join(QLatin1Char(',')));
    if (!self)
        co_return;
    if (answer == QLatin1String("ok"))
        setHint(QStringLiteral("校验通过 · %1 张可兑换").arg(codes.size()));
    else
        setHint(answer);
    setRedeeming(false);
}

// Takes the text by value: the coroutine outlives the call, and a reference could dangle after the
// first wait.
QCoro::Task<> CommercePageModel::redeemCard(QString text)
{
    if (m_redeeming)
        co_return;
    const std::optional<Ticket> t = ticket();
    const QPointer<QvApi> api = m_api;
    if (!t || !api)
        co_return;
    const QStringList codes = splitRedeemCards(text);
    if (codes.isEmpty()) {
        setHint(QStringLiteral("请输入激活码"));
        co_return;
    }
    QPointer<CommercePageModel> self(this);
    // Local copies, because members cannot be read once the model is gone, yet the refresh and the
    // navigation must still run.
    const QPointer<SessionStore> session = m_session;
    const QPointer<ShellNav> nav = m_nav;
    setRedeeming(true);
    const QString answer = co_await api->redeem(*t, codes.join(QLatin1Char(',')), QString());
    if (!self)
        co_return;
    if (answer != QLatin1String("ok")) {
        // The field keeps its text here, so the user can correct it and try again.
        setHint(answer);
        setRedeeming(false);
        co_return;
    }
    const QString done = QStringLiteral("已兑换 %1 张").arg(codes.size());
    setHint(done);
    setCard(QString());
    if (session)
        co_await session->refreshDevices();
    // The page may have gone meanwhile; the move to the devices page still happens, and the
    // confirmation goes with it.
    if (self)
        co_await loadRedeem();
    if (nav)
        nav->navigate(ShellPage::devices, done);
    // Released last, so no second redeem starts during the device refresh or the reload.
    if (self)
        setRedeeming(false);
}

QCoro::Task<> CommercePageModel::loadRedeem()
{
    const std::optional<Ticket> t = ticket();
    const QPointer<QvApi> api = m_api;
    if (!t || !api)
        co_return;
    QPointer<CommercePageModel> self(this);
    // Taken before the request, so a later load makes this one outdated.
    const quint64 gen = m_redeemGen.next();
    const QList<RedeemCard> list = co_await api->listRedeemCards(*t, m_redeemFilter);
    // Only the newest answer is shown: a slow one for a tab already left is dropped.
    if (!self || !m_redeemGen.isCurrent(gen))
        co_return;
    m_redeemCards = list;
    emit redeemChanged();
    // Replaces just an empty hint or an earlier load message. A result such as 已兑换 2 张 thus
    // survives the reload that redeemCard runs.
    if (m_hint.isEmpty() || m_hint.startsWith(QStringLiteral("已加载")) ||
        m_hint == QStringLiteral("暂无记录"))
        setHint(list.isEmpty() ? QStringLiteral("暂无记录")
                               : QStringLiteral("已加载 %1 张卡").arg(list.size()));
}

void CommercePageModel::startCheckCard()
{
    Async::spawn(this, checkCard(), [this](const QString &text) { setHint(text); });
}

void CommercePageModel::startRedeemCard(const QString &text)
{
    Async::spawn(this, redeemCard(text), [this](const QString &text) { setHint(text); });
}

void CommercePageModel::startLoadRedeem()
{
    Async::spawn(this, loadRedeem());
}

void CommercePageModel::applyRedeemCards(const QList<RedeemCard> &cards)
{
    // Moves the generation on, so a load still under way is dropped and cannot overwrite these
    // cards.
    m_redeemGen.next();
    m_redeemCards = cards;
    emit redeemChanged();
}
