/*
 * Keeps the choices, loads and checkout of the commerce page in one object and announces changes
 * by signals. Navigation signals are gathered by scheduleSettle() into one settle(), which drops
 * the loads of the mode left and runs onAppearMode() for the current one. The setters compare,
 * store and emit, and those that affect the price also queue a quote. Catalogue loads and quotes
 * take a number from a Generation and, after their co_await, check that the page lives and the
 * number is still current before they write. placeOrder() ends in a hint or in a pending QR
 * payment, which paid() or closePay() clears.
 */
#include "CommercePageModel.h"

#include "api/CatalogUi.h"
#include "api/QvApi.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"

#include <QMetaObject>
#include <algorithm>

namespace {
const QString kStd = QStringLiteral("std");
// A package belongs to the preset variant when its name contains this text; showPreset() and
// tapCate() both rely on that.
const QString kPresetMarker = QStringLiteral("预装");

// After a payment: the device list first, then the devices page, which shows the confirmation
// (this page is gone by then). Runs on after the page has gone, so it holds only the store and
// the navigation.
QCoro::Task<> refreshThenShowDevices(QPointer<SessionStore> session, QPointer<ShellNav> nav, QString notice)
{
    // The store can go while the refresh is awaited, and so can the navigation, hence one check
    // before each use. The notice is taken by value because the coroutine outlives its caller.
    if (session)
        co_await session->refreshDevices();
    if (nav)
        nav->navigate(ShellPage::devices, notice);
}
} // namespace

CommercePageModel::CommercePageModel(QvApi *api, SessionStore *session, ShellNav *nav, QObject *parent)
    : QObject(parent), m_api(api), m_session(session), m_nav(nav)
{
    if (nav) {
        connect(nav, &ShellNav::pageChanged, this, &CommercePageModel::scheduleSettle);
        connect(nav, &ShellNav::commerceKindChanged, this, &CommercePageModel::scheduleSettle);
    }
    if (session) {
        // Signing out closes a QR payment with the account it belonged to.
        connect(session, &SessionStore::ticketChanged, this, [this] {
            // A ticket that merely changes to another one leaves the pending payment alone; it is
            // dropped when no ticket is left.
            if (!ticket())
                setPending(std::nullopt);
        });
    }
    // The page is being shown: the first setup starts now.
    settle();
}

CommercePageModel::~CommercePageModel() = default;

// ---- mode and setup

void CommercePageModel::scheduleSettle()
{
    // One navigation may emit both pageChanged and commerceKindChanged. The first queues settle(),
    // the second finds the flag set and returns.
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QMetaObject::invokeMethod(this, &CommercePageModel::settle, Qt::QueuedConnection);
}

void CommercePageModel::settle()
{
    // Cleared before anything else, so a navigation that arrives during the setup below can queue
    // another pass.
    m_settleQueued = false;
    const ShellPage now = mode();
    // Leaving for another page: the shell discards this page.
    if (now != ShellPage::buy && now != ShellPage::renew && now != ShellPage::redeem)
        return;
    // The loads of the mode left are superseded: their late answers would land on this mode's
    // hint, and a catalogue still loading must not hold the new mode's buttons.
    m_catalogGen.next();
    m_redeemGen.next();
    // A superseded load returns without touching the loading flag, so the flag has to be cleared
    // here. loadCatalog() sets it again if the new mode needs it.
    setLoading(false);
    emit modeChanged();
    Async::spawn(this, onAppearMode(), [this](const QString &text) { setHint(text); });
}

ShellPage CommercePageModel::mode() const
{
    return m_nav ? m_nav->page() : ShellPage::buy;
}

bool CommercePageModel::switchBuy() const
{
    return mode() == ShellPage::buy && m_nav && m_nav->commerceKind() == ShellNav::switchKind;
}

SessionStore *CommercePageModel::session() const
{
    return m_session;
}

ShellNav *CommercePageModel::nav() const
{
    return m_nav;
}

QvApi *CommercePageModel::api() const
{
    return m_api;
}

std::optional<Ticket> CommercePageModel::ticket() const
{
    return m_session ? m_session->ticket() : std::nullopt;
}

// Prepares the choices before loading, so that the first quote already uses the right unit count.
// Buying restarts at one unit and the standard preset. Switching and renewing take over the
// devices ticked on the devices page: with three ticked, a switch starts with three ids and m_nums
// at 3. With none ticked, the earlier renewal set stays.
QCoro::Task<> CommercePageModel::onAppearMode()
{
    const ShellPage m = mode();
    const QSet<qint64> chosen = m_nav ? m_nav->selectedDeviceIds() : QSet<qint64>();
    if (m == ShellPage::buy) {
        setNums(1);
        if (m_preset != kStd) {
            m_preset = kStd;
            emit catalogChanged();
        }
        if (switchBuy() && !chosen.isEmpty()) {
            setRenewIds(chosen);
            setNums(chosen.size());
        }
    } else if (m == ShellPage::renew && !chosen.isEmpty()) {
        setRenewIds(chosen);
    }
    if (m == ShellPage::redeem)
        co_await loadRedeem();
    else
        co_await loadCatalog();
}

// ---- derived values

QList<Product> CommercePageModel::shelf() const
{
    return CatalogUi::forShelf(m_products, switchBuy());
}

QString CommercePageModel::activeCate() const
{
    if (!m_cate.isEmpty())
        return m_cate;
    // Before a category is picked, the first tab of the shelf counts as active. With an empty
    // shelf value(0) gives an empty string instead of failing.
    return CatalogUi::cateTabs(shelf()).value(0);
}

bool CommercePageModel::showPreset() const
{
    if (mode() != ShellPage::buy || switchBuy())
        return false;
    const QString cate = activeCate();
    // Held in a local because shelf() returns a new list on each call; cbegin() and cend() must
    // come from the same one.
    const QList<Product> list = shelf();
    return std::any_of(list.cbegin(), list.cend(), [&](const Product &p) {
        return p.cateName == cate && p.proName.contains(kPresetMarker);
    });
}

QList<Product> CommercePageModel::packages() const
{
    // Where the preset switch is not shown, m_preset must not filter the list, so "all" is passed
    // in its place.
    return CatalogUi::packagesInCate(shelf(), activeCate(), showPreset() ? m_preset : QStringLiteral("all"));
}

// Falls back to the first package when m_pid is not in the visible list, for instance between a
// change of category and ensurePick(). The result is empty only when there are no packages.
std::optional<Product> CommercePageModel::selected() const
{
    const QList<Product> list = packages();
    for (const Product &p : list) {
        if (p.proId == m_pid)
            return p;
    }
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

// Renewing and switching are priced per chosen device, plain buying per m_nums. The floor of 1
// keeps a unit price on show while nothing is chosen: no device gives 1, three devices give 3.
qint64 CommercePageModel::unitCount() const
{
    if (mode() == ShellPage::renew || switchBuy())
        return std::max<qint64>(1, m_renewIds.size());
    return std::max<qint64>(1, m_nums);
}

// Built from selected(), while bumpQuote() builds its key from m_pid. The two agree once
// ensurePick() has put m_pid on a visible package; until then the quote counts as not settled.
CommercePageModel::QuoteKey CommercePageModel::currentQuoteKey() const
{
    const std::optional<Product> sel = selected();
    return {sel ? sel->proId : QString(), unitCount()};
}

bool CommercePageModel::quoteSettled() const
{
    // m_quoteFor is empty before the first quote, and an empty optional equals no key, so the
    // answer is false then.
    return m_quoteFor == currentQuoteKey();
}

double CommercePageModel::amount() const
{
    // A quote for another package or unit count no longer counts.
    if (m_quoteAmount > 0 && quoteSettled())
        return m_quoteAmount;
    // The local estimate: a price of 30 for 3 units shows 90 until the quote lands. A settled
    // quote of 0 ends up here too.
    const std::optional<Product> sel = selected();
    if (!sel)
        return 0;
    return sel->proPrice * double(unitCount());
}

QString CommercePageModel::titleText() const
{
    switch (mode()) {
    case ShellPage::renew:
        return QStringLiteral("续费云机");
    case ShellPage::redeem:
        return QStringLiteral("激活码");
    default:
        return switchBuy() ? QStringLiteral("购买换机") : QStringLiteral("购买云机");
    }
}

bool CommercePageModel::canPay() const
{
    // Not under an amount that is still being priced.
    if (busy() || !selected() || !quoteSettled())
        return false;
    if (mode() == ShellPage::renew)
        return !m_renewIds.isEmpty();
    return true;
}

QString CommercePageModel::missingPhones() const
{
    if (!m_renewIds.isEmpty())
        return {};
    if (mode() == ShellPage::renew)
        return QStringLiteral("请选择续费设备");
    if (switchBuy())
        return QStringLiteral("请先在设备页勾选要换的设备");
    return {};
}

QString CommercePageModel::sbidsText() const
{
    // A QSet has no stable order, so the ids are sorted as numbers before they are joined: the set
    // 12, 3, 7 becomes "3,7,12".
    QList<qint64> ids(m_renewIds.cbegin(), m_renewIds.cend());
    std::sort(ids.begin(), ids.end());
    QStringList parts;
    for (const qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(','));
}

// The gift part appears only for a positive giftDays: 30 days with 5 as a gift read "30天+赠5天",
// without a gift "30天".
QString CommercePageModel::pkgLabel(const Product &product)
{
    if (product.giftDays <= 0)
        return QString::number(product.proDays) + QStringLiteral("天");
    return QString::number(product.proDays) + QStringLiteral("天+赠") + QString::number(product.giftDays) +
           QStringLiteral("天");
}

QString CommercePageModel::priceText(double price)
{
    return QStringLiteral("¥") + CatalogUi::money(price);
}

QString CommercePageModel::badge(int index)
{
    static const QString words[] = {QStringLiteral("推荐"), QStringLiteral("热销"), QStringLiteral("超值"),
                                    QStringLiteral("优选")};
    // In C++ the remainder of a negative number is negative, so 4 is added before the second
    // remainder. Index 5 gives word 1, and index -1 gives -1, then 3, the last word.
    return words[((index % 4) + 4) % 4];
}

// ---- catalogue and quote

QCoro::Task<> CommercePageModel::loadCatalog()
{
    const std::optional<Ticket> t = ticket();
    if (!t) {
        setHint(QStringLiteral("请先登录"));
        co_return;
    }
    QPointer<CommercePageModel> self(this);
    const QPointer<QvApi> api = m_api;
    if (!api)
        co_return;
    // Taken before the request, so an older load that answers later finds its number outdated and
    // leaves the products alone.
    const quint64 gen = m_catalogGen.next();
    setLoading(true);
    QList<Product> list;
    QString failure;
    bool ok = false;
    try {
        list = co_await api->products(*t);
        ok = true;
    } catch (...) {
        // The error is kept as text and handled after the check below, so that a failed request,
        // like a successful one, writes nothing to a page that is gone or has moved on.
        failure = Async::errorText(std::current_exception());
    }
    // Gone, or a newer load owns the catalogue (and the loading flag) now.
    if (!self || !m_catalogGen.isCurrent(gen))
        co_return;
    if (!ok) {
        setHint(failure);
        m_products.clear();
        emit catalogChanged();
        setLoading(false);
        co_return;
    }
    m_products = list;
    const QStringList tabs = CatalogUi::cateTabs(shelf());
    // A category the user picked survives a reload as long as the new shelf still has it;
    // otherwise the first tab takes its place.
    if (m_cate.isEmpty() || !tabs.contains(m_cate))
        m_cate = tabs.value(0);
    emit catalogChanged();
    ensurePick();
    setHint(list.isEmpty() ? QStringLiteral("货架为空")
                           : QStringLiteral("已加载 %1 个套餐").arg(list.size()));
    // This quote covers whatever the pick above scheduled.
    m_quoteQueued = false;
    co_await bumpQuote();
    // Checked again because the quote was awaited too: a newer load may have started meanwhile and
    // would lose its loading flag.
    if (self && m_catalogGen.isCurrent(gen))
        setLoading(false);
}

// Keeps the current package if it is still visible, otherwise moves to the preferred one. Call it
// after each change of products, category or preset, since the quote is asked for m_pid. An empty
// list clears the pick.
void CommercePageModel::ensurePick()
{
    const QList<Product> list = packages();
    if (list.isEmpty()) {
        setPid(QString());
        return;
    }
    if (std::any_of(list.cbegin(), list.cend(), [this](const Product &p) { return p.proId == m_pid; }))
        return;
    setPid(CatalogUi::preferredPackage(list)->proId);
}

// Gathers several changes of one event-loop turn into a single request. If onAppearMode() changes
// both the ids and the unit count, one quote is asked, with the values found when the queued call
// runs.
void CommercePageModel::scheduleQuote()
{
    if (m_quoteQueued)
        return;
    m_quoteQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_quoteQueued)
                return;
            m_quoteQueued = false;
            Async::spawn(this, bumpQuote());
        },
        Qt::QueuedConnection);
}

QCoro::Task<> CommercePageModel::bumpQuote()
{
    // Any quote still in flight is superseded from here on, also by the early exits.
    const quint64 gen = m_quoteGen.next();
    const std::optional<Ticket> t = ticket();
    // The key is fixed before the request and stored with the answer. If the user changes the
    // choice meanwhile, the stored key no longer matches and quoteSettled() stays false.
    const QuoteKey key{m_pid, unitCount()};
    if (!t || m_pid.isEmpty() || !m_api) {
        // With nothing to ask, a zero quote is still stored under the key: it marks this choice as
        // settled, and amount() falls back to the local price.
        setQuote(0, key);
        co_return;
    }
    QPointer<CommercePageModel> self(this);
    const QvApi::Quote quote = co_await m_api->productQuote(*t, key.pid, key.units);
    if (!self || !m_quoteGen.isCurrent(gen))
        co_return;
    const std::optional<double> value = CatalogUi::decimalText(quote.amount);
    if (value && *value > 0) {
        setQuote(*value, key);
        co_return;
    }
    // An amount that cannot be read or is not positive is replaced by the local price, so the
    // choice still settles and can be paid.
    const std::optional<Product> sel = selected();
    setQuote(sel ? sel->proPrice * double(key.units) : 0.0, key);
}

// ---- checkout

QCoro::Task<> CommercePageModel::placeOrder()
{
    // One order at a time, whatever the button shows.
    if (m_ordering)
        co_return;
    const std::optional<Ticket> t = ticket();
    const std::optional<Product> sel = selected();
    if (!t || !sel) {
        setHint(QStringLiteral("请选择套餐"));
        co_return;
    }
    const bool renew = mode() == ShellPage::renew;
    const bool swap = switchBuy();
    if (const QString missing = missingPhones(); !missing.isEmpty()) {
        setHint(missing);
        co_return;
    }
    const QPointer<QvApi> api = m_api;
    if (!api)
        co_return;
    QPointer<CommercePageModel> self(this);
    QvApi::Fields extra;
    if (renew || swap)
        extra.insert(QStringLiteral("sbids"), sbidsText());
    const qint64 units = (renew || swap) ? std::max<qint64>(1, m_renewIds.size()) : m_nums;
    const QString type = m_payType;
    setOrdering(true);
    std::optional<PayOutcome> outcome;
    QString failure;
    try {
        outcome = co_await api->payCheckout(*t, sel->proId, units, type, extra);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    // Must come before any member is touched, since the page may have been destroyed while the
    // request ran.
    if (!self)
        co_return;
    if (!outcome)
        setHint(failure);
    else if (outcome->isNeedQr())
        setPending(CommercePayPending{outcome->orderId, outcome->payUrl, outcome->wepay});
    else
        setHint(outcome->message);
    // Comes after setPending(), so the overlay already covers the page when the pay button may
    // become active again.
    setOrdering(false);
}

void CommercePageModel::startPlaceOrder()
{
    Async::spawn(this, placeOrder(), [this](const QString &text) { setHint(text); });
}

void CommercePageModel::paid(const QString &orderId)
{
    // Clearing the pending payment makes the view take the overlay down before the devices are
    // refreshed.
    setPending(std::nullopt);
    const QString done = QStringLiteral("订单 ") + orderId + QStringLiteral(" 已支付");
    setHint(done);
    // Spawned without an owner because the navigation at its end removes this page; tied to the
    // page, the task could end with it.
    Async::spawn(nullptr, refreshThenShowDevices(m_session, m_nav, done));
}

void CommercePageModel::closePay()
{
    setPending(std::nullopt);
}

// ---- user actions

void CommercePageModel::tapCate(const QString &tab)
{
    m_cate = tab;
    const bool hasPreset = std::any_of(m_products.cbegin(), m_products.cend(), [&](const Product &p) {
        return p.cateName == tab && p.proName.contains(kPresetMarker);
    });
    // A category without preset packages shows no switch, so a choice made in an earlier category
    // is reset and does not come back later unseen.
    if (!hasPreset)
        m_preset = kStd;
    emit catalogChanged();
    ensurePick();
}

void CommercePageModel::tapPreset(const QString &id)
{
    m_preset = id;
    emit catalogChanged();
    ensurePick();
}

void CommercePageModel::tapPackage(const QString &proId)
{
    setPid(proId);
}

// Only the sign of delta counts, each call moves by one, and the result stays within 1 to
// kMaxNums: at 50 a plus does nothing, at 1 a minus does nothing.
void CommercePageModel::stepNums(int delta)
{
    if (delta < 0 && m_nums >= 2)
        setNums(m_nums - 1);
    else if (delta > 0 && m_nums <= kMaxNums - 1)
        setNums(m_nums + 1);
}

void CommercePageModel::setPayType(const QString &type)
{
    if (m_payType == type)
        return;
    m_payType = type;
    emit checkoutChanged();
}

QList<qint64> CommercePageModel::listedDeviceIds() const
{
    QList<qint64> ids;
    if (!m_session)
        return ids;
    ids.reserve(m_session->devices().size());
    for (const DeviceItem &d : m_session->devices())
        ids.append(d.id);
    return ids;
}

void CommercePageModel::toggleRenewId(qint64 id)
{
    QSet<qint64> ids = m_renewIds;
    // remove() reports whether the id was there, so one call both tests and unticks. The work is
    // done on a copy, so setRenewIds() can still see the difference.
    if (!ids.remove(id))
        ids.insert(id);
    setRenewIds(ids);
}

void CommercePageModel::selectAllDevices()
{
    const QList<qint64> listed = listedDeviceIds();
    setRenewIds(QSet<qint64>(listed.cbegin(), listed.cend()));
}

// Builds the new set from the listed devices alone, so chosen ids that are no longer listed drop
// out: with 1, 2, 3 listed and 2, 9 chosen, the result is 1, 3.
void CommercePageModel::invertDevices()
{
    QSet<qint64> ids;
    for (const qint64 id : listedDeviceIds()) {
        if (!m_renewIds.contains(id))
            ids.insert(id);
    }
    setRenewIds(ids);
}

void CommercePageModel::setHint(const QString &text)
{
    if (m_hint == text)
        return;
    m_hint = text;
    emit hintChanged(text);
}

// ---- setters with their triggers

void CommercePageModel::setPid(const QString &pid)
{
    if (m_pid == pid)
        return;
    m_pid = pid;
    emit catalogChanged();
    scheduleQuote();
}

void CommercePageModel::setNums(qint64 nums)
{
    if (m_nums == nums)
        return;
    m_nums = nums;
    emit checkoutChanged();
    scheduleQuote();
}

void CommercePageModel::setRenewIds(const QSet<qint64> &ids)
{
    if (m_renewIds == ids)
        return;
    m_renewIds = ids;
    emit renewIdsChanged();
    scheduleQuote();
}

void CommercePageModel::setQuote(double amount, const QuoteKey &key)
{
    // The key is compared as well: the same amount for another package or count must still be
    // stored and announced, because it settles the new choice.
    if (m_quoteAmount == amount && m_quoteFor == key)
        return;
    m_quoteAmount = amount;
    m_quoteFor = key;
    emit quoteChanged();
}

void CommercePageModel::setLoading(bool on)
{
    if (m_loading == on)
        return;
    m_loading = on;
    emit busyChanged();
}

void CommercePageModel::setOrdering(bool on)
{
    if (m_ordering == on)
        return;
    m_ordering = on;
    emit busyChanged();
}

void CommercePageModel::setRedeeming(bool on)
{
    if (m_redeeming == on)
        return;
    m_redeeming = on;
    emit busyChanged();
}

void CommercePageModel::setPending(const std::optional<CommercePayPending> &pending)
{
    if (m_pending == pending)
        return;
    m_pending = pending;
    emit pendingChanged();
}

// ---- fixtures

void CommercePageModel::applyCatalog(const QList<Product> &products)
{
    // A load still in flight is outdated by this and will then skip its own reset of the loading
    // flag, so the next line does it.
    m_catalogGen.next();
    setLoading(false);
    m_products = products;
    const QStringList tabs = CatalogUi::cateTabs(shelf());
    if (m_cate.isEmpty() || !tabs.contains(m_cate))
        m_cate = tabs.value(0);
    emit catalogChanged();
    ensurePick();
    setHint(products.isEmpty() ? QStringLiteral("货架为空")
                               : QStringLiteral("已加载 %1 个套餐").arg(products.size()));
}

void CommercePageModel::applyPending(const CommercePayPending &pending)
{
    setPending(pending);
}
