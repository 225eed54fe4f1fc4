#pragma once

#include "async/Async.h"
#include "models/Product.h"
#include "models/RedeemCard.h"
#include "models/Ticket.h"
#include "shell/ShellPage.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class QvApi;
class SessionStore;
class ShellNav;

// An order placed at checkout that waits to be paid by QR code.
struct CommercePayPending
{
    QString id;  // the order number
    QString url; // what the QR code encodes
    bool wepay = false;

    bool operator==(const CommercePayPending &) const = default;
};

// The state of the commerce page (buying, switching, renewing and redeeming) and everything it
// does, without widgets: the views bind to it and tests drive it directly. GUI thread only.
//
// The mode follows ShellNav::page. The page reacts to a navigation once it has finished (a
// navigation changes several fields one after the other): one setup per navigation.
//
// Replies are never applied out of turn: only the newest catalogue load, quote and redeem-list
// answer write their results, and a change of mode drops the loads of the mode left. A quote
// counts only for the package and unit count it was asked for: until the quote for the current
// choice lands, the amount is the local estimate and pay stays off. Loading, ordering and
// checking/redeeming keep their own in-flight flags; busy() is any of them. A request of each
// kind runs at most once at a time.
class CommercePageModel : public QObject
{
    Q_OBJECT
public:
    // Any pointer may be null (gallery, unit tests): no session means no ticket, no nav means
    // the buy page.
    CommercePageModel(QvApi *api, SessionStore *session, ShellNav *nav, QObject *parent = nullptr);
    ~CommercePageModel() override;

    // ---- state
    const QList<Product> &products() const { return m_products; }
    const QString &cate() const { return m_cate; }
    const QString &preset() const { return m_preset; }
    const QString &pid() const { return m_pid; }
    qint64 nums() const { return m_nums; }
    const QString &payType() const { return m_payType; }
    double quoteAmount() const { return m_quoteAmount; }
    // The quote for the current package and unit count has landed (also when it fell back to
    // the local price, or there was nothing to ask).
    bool quoteSettled() const;
    const QString &hint() const { return m_hint; }
    bool busy() const { return m_loading || m_ordering || m_redeeming; }
    bool loading() const { return m_loading; }
    bool ordering() const { return m_ordering; }
    bool redeeming() const { return m_redeeming; }
    const QSet<qint64> &renewIds() const { return m_renewIds; }
    const QString &card() const { return m_card; }
    qint64 redeemFilter() const { return m_redeemFilter; }
    const QList<RedeemCard> &redeemCards() const { return m_redeemCards; }
    const QString &cardSearch() const { return m_cardSearch; }
    const std::optional<CommercePayPending> &pending() const { return m_pending; }

    // ---- derived values, computed on every read
    ShellPage mode() const;
    bool switchBuy() const;
    QList<Product> shelf() const;
    QString activeCate() const;
    bool showPreset() const;
    QList<Product> packages() const;
    std::optional<Product> selected() const;
    qint64 unitCount() const;
    double amount() const;
    QString titleText() const;
    bool canPay() const;
    // A renewal or a switch with no phone chosen: what the user must do first, said instead of
    // an amount and as the refusal of an order. Empty otherwise.
    QString missingPhones() const;
    QStringList redeemParsed() const { return splitRedeemCards(m_card); }
    QList<RedeemCard> filteredRedeemCards() const;
    // The renewal set as the order's "sbids": ascending, decimal, joined by ",".
    QString sbidsText() const;
    std::optional<Ticket> ticket() const;
    SessionStore *session() const;
    ShellNav *nav() const;
    QvApi *api() const;

    // ---- pure helpers
    static QString pkgLabel(const Product &product);
    static QString badge(int index);
    // "¥" and the money text of a price.
    static QString priceText(double price);
    static QStringList splitRedeemCards(const QString &text);
    // Whole below 11 user-perceived characters, else the first 5, "…", the last 4.
    static QString shownCode(const QString &code);
    static constexpr int kMaxNums = 50;
    static constexpr int kMaxRedeemCodes = 50;

    // ---- operations (coroutines never throw; buttons start them with Async::spawn)
    QCoro::Task<> onAppearMode();
    QCoro::Task<> loadCatalog();
    QCoro::Task<> bumpQuote();
    void ensurePick();
    QCoro::Task<> placeOrder();
    QCoro::Task<> checkCard();
    QCoro::Task<> redeemCard(QString text);
    QCoro::Task<> loadRedeem();

    // Fire-and-forget forms for buttons.
    void startPlaceOrder();
    void startCheckCard();
    void startRedeemCard(const QString &text);
    void startLoadRedeem();

    // ---- user actions
    void tapCate(const QString &tab);
    void tapPreset(const QString &id);
    void tapPackage(const QString &proId);
    void stepNums(int delta);
    void setPayType(const QString &type);
    void toggleRenewId(qint64 id);
    void selectAllDevices();
    void invertDevices();
    void setCard(const QString &text);
    void setCardSearch(const QString &text);
    void tapRedeemTab(qint64 state);
    // A row's "兑换开卡": the code goes into the paste field, then it is redeemed.
    void redeemRow(const QString &code);
    void noteCopied();
    void setHint(const QString &text);

    // The overlay's two actions.
    void paid(const QString &orderId);
    void closePay();

    // Fixtures (gallery, tests): the state a finished load would leave, without any request.
    // A load still in flight is superseded.
    void applyCatalog(const QList<Product> &products);
    void applyRedeemCards(const QList<RedeemCard> &cards);
    void applyPending(const CommercePayPending &pending);

signals:
    void modeChanged();
    void catalogChanged(); // products, cate, preset, pid
    void quoteChanged();
    void checkoutChanged(); // nums, payType
    void renewIdsChanged();
    void busyChanged();
    void hintChanged(const QString &hint);
    void cardChanged();
    void redeemChanged(); // redeemCards, redeemFilter, cardSearch
    void pendingChanged();

private:
    // What a quote prices: the package and the unit count.
    struct QuoteKey
    {
        QString pid;
        qint64 units = 0;
        bool operator==(const QuoteKey &) const = default;
    };
    QuoteKey currentQuoteKey() const;
    void scheduleSettle();
    void settle();
    void scheduleQuote();
    void setPid(const QString &pid);
    void setNums(qint64 nums);
    void setRenewIds(const QSet<qint64> &ids);
    void setQuote(double amount, const QuoteKey &key);
    void setLoading(bool on);
    void setOrdering(bool on);
    void setRedeeming(bool on);
    void setPending(const std::optional<CommercePayPending> &pending);
    QList<qint64> listedDeviceIds() const;

    QPointer<QvApi> m_api;
    QPointer<SessionStore> m_session;
    QPointer<ShellNav> m_nav;

    QList<Product> m_products;
    QString m_cate;
    QString m_preset = QStringLiteral("std");
    QString m_pid;
    qint64 m_nums = 1;
    QString m_payType = QStringLiteral("alipay");
    double m_quoteAmount = 0;
    // What m_quoteAmount priced; none before the first quote.
    std::optional<QuoteKey> m_quoteFor;
    QString m_hint;
    bool m_loading = false;
    bool m_ordering = false;
    bool m_redeeming = false;
    QSet<qint64> m_renewIds;
    QString m_card;
    qint64 m_redeemFilter = 0;
    QList<RedeemCard> m_redeemCards;
    QString m_cardSearch;
    std::optional<CommercePayPending> m_pending;

    bool m_settleQueued = false;
    bool m_quoteQueued = false;
    Generation m_catalogGen;
    Generation m_quoteGen;
    Generation m_redeemGen;
};
