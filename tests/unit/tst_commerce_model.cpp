// The commerce page model without a server: mode setup per navigation, shelves, the pick, the
// unit count, the amount and the pay rule, and what the checkout rail shows of them.
#include "commerce/CommerceCheckoutRail.h"
#include "commerce/CommerceLabel.h"
#include "commerce/CommercePageModel.h"
#include "shell/ShellNav.h"

#include <QSignalSpy>
#include <QTest>

namespace {
Product product(const QString &id, qint64 days, double price, const QString &cate = QStringLiteral("安卓10"),
                const QString &name = QString(), qint64 sort = 0)
{
    Product p;
    p.proId = id;
    p.proName = name.isEmpty() ? id : name;
    p.proDays = days;
    p.proPrice = price;
    p.cateName = cate;
    p.sort = sort;
    return p;
}

QList<Product> catalogue()
{
    return {
        product(QStringLiteral("a7"), 7, 12.5), product(QStringLiteral("a30"), 30, 39.9),
        product(QStringLiteral("a30p"), 30, 45, QStringLiteral("安卓10"), QStringLiteral("安卓10 预装 30天")),
        product(QStringLiteral("b30"), 30, 59, QStringLiteral("安卓12")),
        product(QStringLiteral("sw"), 0, 5, QStringLiteral("安卓12"))};
}

// Lets a finished navigation reach the model (it reacts once the navigation is complete).
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
} // namespace

class TestCommerceModel : public QObject
{
    Q_OBJECT
private slots:
    void modeSetup()
    {
        ShellNav nav;
        nav.navigate(ShellPage::buy);
        CommercePageModel m(nullptr, nullptr, &nav);
        m.applyCatalog(catalogue());
        QCOMPARE(m.hint(), QStringLiteral("已加载 5 个套餐"));

        // Buy resets quantity and preset on every entry; renew keeps the quantity.
        m.stepNums(+1);
        m.stepNums(+1);
        m.tapPreset(QStringLiteral("preset"));
        QCOMPARE(m.nums(), 3);
        nav.navigate(ShellPage::renew);
        settle();
        QCOMPARE(m.nums(), 3);
        QCOMPARE(m.preset(), QStringLiteral("preset"));
        nav.navigate(ShellPage::buy);
        settle();
        QCOMPARE(m.nums(), 1);
        QCOMPARE(m.preset(), QStringLiteral("std"));

        // An empty selection keeps the renewal set, on renew and on switch entry.
        m.toggleRenewId(7);
        nav.navigate(ShellPage::renew);
        settle();
        QCOMPARE(m.renewIds(), QSet<qint64>{7});
        nav.prepareSwitch({});
        settle();
        QVERIFY(m.switchBuy());
        QCOMPARE(m.renewIds(), QSet<qint64>{7});
        QCOMPARE(m.nums(), 1);

        // Switch copies the selection and its size; one setup for the whole navigation.
        nav.navigate(ShellPage::renew);
        settle();
        QSignalSpy setups(&m, &CommercePageModel::modeChanged);
        nav.prepareSwitch({5, 9, 5});
        settle();
        QCOMPARE(setups.size(), 1);
        QCOMPARE(m.renewIds(), (QSet<qint64>{5, 9}));
        QCOMPARE(m.nums(), 2);
        QCOMPARE(m.titleText(), QStringLiteral("购买换机"));

        // Renew takes over a selection that is not empty.
        nav.setSelectedDeviceIds({11, 12, 13});
        nav.navigate(ShellPage::renew);
        settle();
        QCOMPARE(m.renewIds(), (QSet<qint64>{11, 12, 13}));
        QCOMPARE(m.titleText(), QStringLiteral("续费云机"));

        // Leaving for another page sets nothing up.
        setups.clear();
        nav.navigate(ShellPage::home);
        settle();
        QCOMPARE(setups.size(), 0);
    }

    void shelves()
    {
        ShellNav nav;
        nav.navigate(ShellPage::buy);
        CommercePageModel m(nullptr, nullptr, &nav);
        m.applyCatalog(catalogue());
        // Buy: no switch product; the preset row while the category has a preinstalled package.
        QCOMPARE(m.shelf().size(), 4);
        QCOMPARE(m.activeCate(), QStringLiteral("安卓10"));
        QVERIFY(m.showPreset());
        QCOMPARE(m.packages().size(), 2);
        QCOMPARE(m.pid(), QStringLiteral("a30"));
        m.tapPreset(QStringLiteral("preset"));
        QCOMPARE(m.pid(), QStringLiteral("a30p"));
        // A category without preinstalled packages resets the preset.
        m.tapCate(QStringLiteral("安卓12"));
        QCOMPARE(m.preset(), QStringLiteral("std"));
        QVERIFY(!m.showPreset());
        QCOMPARE(m.pid(), QStringLiteral("b30"));

        // Switch: only switch products; a category missing there is replaced on the next load.
        nav.prepareSwitch({1});
        settle();
        m.applyCatalog(catalogue());
        QCOMPARE(m.shelf().size(), 1);
        QCOMPARE(m.pid(), QStringLiteral("sw"));
        QVERIFY(!m.showPreset());

        // Nothing for this shelf.
        m.applyCatalog({product(QStringLiteral("a7"), 7, 12.5)});
        QVERIFY(m.packages().isEmpty());
        QCOMPARE(m.pid(), QString());
        QVERIFY(!m.selected());
        QCOMPARE(m.amount(), 0.0);
        QVERIFY(!m.canPay());
    }

    void preferredPackage_data()
    {
        QTest::addColumn<QList<qint64>>("days");
        QTest::addColumn<qint64>("picked");
        QTest::newRow("7/30/90 -> 30") << QList<qint64>{7, 90, 30} << qint64(30);
        QTest::newRow("3/7 -> 7") << QList<qint64>{3, 7} << qint64(7);
        QTest::newRow("1/3 -> 1") << QList<qint64>{3, 1} << qint64(1);
    }
    void preferredPackage()
    {
        QFETCH(QList<qint64>, days);
        QFETCH(qint64, picked);
        ShellNav nav;
        nav.navigate(ShellPage::buy);
        CommercePageModel m(nullptr, nullptr, &nav);
        QList<Product> list;
        for (const qint64 d : days)
            list << product(QStringLiteral("p%1").arg(d), d, 1);
        m.applyCatalog(list);
        QCOMPARE(m.selected()->proDays, picked);
        // A pick that is still listed survives a reload.
        m.tapPackage(list.first().proId);
        m.applyCatalog(list);
        QCOMPARE(m.pid(), list.first().proId);
    }

    void checkout_data()
    {
        QTest::addColumn<QString>("page"); // buy, renew, switch
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<int>("steps");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("canPay");
        QTest::addColumn<QString>("sbids");
        // What the rail shows: the count (台数 or 续费台数) and the amount line.
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("buy, three")
            << "buy" << QList<qint64>{} << 2 << qint64(3) << "37.5" << true << "" << "3" << "应付 ¥37.50";
        QTest::newRow("buy ignores the renewal set")
            << "buy" << QList<qint64>{4} << 0 << qint64(1) << "12.5" << true << "4" << "1" << "应付 ¥12.50";
        QTest::newRow("renew, three phones ascending") << "renew" << QList<qint64>{12, 3, 7} << 5 << qint64(3)
                                                       << "37.5" << true << "3,7,12" << "续费台数 × 3"
                                                       << "应付 ¥37.50";
        QTest::newRow("renew, none: one unit, cannot pay") << "renew" << QList<qint64>{} << 0 << qint64(1)
                                                           << "12.5" << false << "" << "续费台数 × 0"
                                                           << "请选择续费设备";
        QTest::newRow("switch, none: can press, one unit")
            << "switch" << QList<qint64>{} << 3 << qint64(1) << "5" << true << "" << "0"
            << "请先在设备页勾选要换的设备";
        QTest::newRow("switch, two phones") << "switch" << QList<qint64>{20, 10} << 0 << qint64(2) << "10" << true
                                            << "10,20" << "2" << "应付 ¥10";
        QTest::newRow("switch, two phones, stepped") << "switch" << QList<qint64>{20, 10} << 3 << qint64(2)
                                                     << "10" << true << "10,20" << "2" << "应付 ¥10";
    }
    void checkout()
    {
        QFETCH(QString, page);
        QFETCH(QList<qint64>, ids);
        QFETCH(int, steps);
        QFETCH(qint64, units);
        QFETCH(QString, amount);
        QFETCH(bool, canPay);
        QFETCH(QString, sbids);
        QFETCH(QString, count);
        QFETCH(QString, shown);
        ShellNav nav;
        if (page == QLatin1String("switch"))
            nav.prepareSwitch({});
        else
            nav.navigate(page == QLatin1String("renew") ? ShellPage::renew : ShellPage::buy);
        CommercePageModel m(nullptr, nullptr, &nav);
        m.applyCatalog({product(QStringLiteral("a7"), 7, 12.5), product(QStringLiteral("sw"), 0, 5)});
        for (const qint64 id : ids)
            m.toggleRenewId(id);
        for (int i = 0; i < steps; ++i)
            m.stepNums(+1);
        QCOMPARE(m.unitCount(), units);
        // No quote without a server: price times units.
        QCOMPARE(m.quoteAmount(), 0.0);
        QCOMPARE(QString::number(m.amount()), amount);
        // Pay waits for the quote of this choice; without a server it settles on the next turn.
        QVERIFY(!m.canPay());
        QCoreApplication::processEvents();
        QVERIFY(m.quoteSettled());
        QCOMPARE(QString::number(m.amount()), amount);
        QCOMPARE(m.canPay(), canPay);
        QCOMPARE(m.sbidsText(), sbids);

        // A switch counts the chosen phones, whatever the stepper was left at, and the stepper
        // rests; with no phone chosen the amount line says so rather than price one.
        const CommerceCheckoutRail rail(nullptr, &m);
        const bool renew = page == QLatin1String("renew");
        QCOMPARE(renew ? rail.renewCount()->fullText() : rail.numsLabel()->fullText(), count);
        QCOMPARE(rail.amountLabel()->fullText(), shown);
        const bool stepper = page != QLatin1String("switch");
        QCOMPARE(rail.plusButton()->isEnabled(), stepper);
        QCOMPARE(rail.minusButton()->isEnabled(), stepper);
        QCOMPARE(rail.payButton()->isEnabled(), canPay);
    }

    void stepperBounds()
    {
        ShellNav nav;
        nav.navigate(ShellPage::buy);
        CommercePageModel m(nullptr, nullptr, &nav);
        m.stepNums(-1);
        QCOMPARE(m.nums(), 1);
        for (int i = 0; i < 55; ++i)
            m.stepNums(+1);
        QCOMPARE(m.nums(), 50);
    }

    void renewPickerSets()
    {
        ShellNav nav;
        nav.navigate(ShellPage::renew);
        CommercePageModel m(nullptr, nullptr, &nav);
        // Without a device list, select-all and invert both empty the set.
        m.toggleRenewId(3);
        m.selectAllDevices();
        QVERIFY(m.renewIds().isEmpty());
        m.toggleRenewId(3);
        m.invertDevices();
        QVERIFY(m.renewIds().isEmpty());
    }

    void searchAndHints()
    {
        ShellNav nav;
        nav.navigate(ShellPage::redeem);
        CommercePageModel m(nullptr, nullptr, &nav);
        RedeemCard a{QStringLiteral("QVK-ABC-1"), QStringLiteral("月卡"), 1, {}, false, {}};
        RedeemCard b{QStringLiteral("QVK-2"), QStringLiteral("xabcx 周卡"), 2, {}, false, {}};
        RedeemCard c{QStringLiteral("QVK-3"), QStringLiteral("年卡"), 3, {}, false, {}};
        m.applyRedeemCards({a, b, c});
        m.setCardSearch(QStringLiteral("  AbC "));
        QCOMPARE(m.filteredRedeemCards(), (QList<RedeemCard>{a, b}));
        m.setCardSearch(QStringLiteral("   "));
        QCOMPARE(m.filteredRedeemCards().size(), 3);
        // Without a ticket, check and redeem say nothing.
        m.setCard(QStringLiteral("X1"));
        QCoro::waitFor(m.checkCard());
        QCOMPARE(m.redeemParsed(), QStringList{QStringLiteral("X1")});
        QVERIFY(!m.busy());
    }
};

QTEST_MAIN(TestCommerceModel)
#include "tst_commerce_model.moc"
