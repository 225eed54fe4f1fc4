// The shell's navigation state, the account texts and menu, and the avatar's image bounds.
#include "shell/AccountText.h"
#include "shell/ShellNav.h"
#include "shell/ShellSideBar.h"
#include "shell/ShellView.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

// Drives the shell's logic through Qt Test tables: a slot ending in _data fills rows, and the slot
// of the same name runs once per row and fetches its columns by name. Navigation rows carry small
// text scripts that are replayed on a new ShellNav before its state is compared. Image tests paint
// coloured bands, encode them in memory and judge the result by a few pixels, so they need no
// picture files. Each test builds its own objects, so no state passes from one to the next. The
// metatype declarations let the page, role and optional types be used as table columns.
Q_DECLARE_METATYPE(ShellPage)
Q_DECLARE_METATYPE(std::optional<ShellPage>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<Role>)

namespace {
// Steps of a navigation script: "nav:<page>", "switch:<id>,<id>,...", "select:<id>,...".
void run(ShellNav &nav, const QStringList &steps)
{
    // Steps run in order on the same nav, so each one starts from the state the previous one left.
    for (const QString &step : steps) {
        const QString op = step.section(QLatin1Char(':'), 0, 0);
        // Takes everything after the first colon. "switch:3,3,5" gives the step "switch" and the
        // argument "3,3,5"; "switch:" gives an empty argument.
        const QString arg = step.section(QLatin1Char(':'), 1);
        QList<qint64> ids;
        // Skipping empty parts makes "switch:" an empty list; otherwise the empty text would
        // convert to an id of 0. A page name also passes through here and becomes 0, which the nav
        // branch does not read.
        for (const QString &id : arg.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids.append(id.toLongLong());
        // A script's page name must be one that shellPageFromRaw knows, since the optional is
        // dereferenced at once. The switch branch hands over the list with its repeats, so
        // collapsing them is left to ShellNav, while the select branch already collapses them by
        // building a set.
        if (op == QLatin1String("nav"))
            nav.navigate(*shellPageFromRaw(arg));
        else if (op == QLatin1String("switch"))
            nav.prepareSwitch(ids);
        else if (op == QLatin1String("select"))
            nav.setSelectedDeviceIds(QSet<qint64>(ids.cbegin(), ids.cend()));
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

// Decodes the literals as UTF-8, which the Chinese titles below need.
QStringList strs(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// Gives a row a value of the column's own type; a bare brace list cannot follow the << operator.
QSet<qint64> idSet(std::initializer_list<qint64> ids)
{
    return QSet<qint64>(ids);
}

// Returns the image as the bytes of a file in the given format. The buffer writes straight into
// the returned array.
QByteArray encode(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// Three vertical (or horizontal) bands: red, green, blue.
QImage bands(QSize size, bool across)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
    // Each band is one pixel longer than a third, so rounding leaves no unpainted strip at the
    // end. With a width of 64 the bands start at 0, 21 and 42 and are 22 wide, so the last one
    // reaches column 63. The next band paints over the extra pixel of the one before.
    for (int i = 0; i < 3; ++i) {
        if (across)
            p.fillRect(QRect(i * size.width() / 3, 0, size.width() / 3 + 1, size.height()), colors[i]);
        else
            p.fillRect(QRect(0, i * size.height() / 3, size.width(), size.height() / 3 + 1), colors[i]);
    }
    return image;
}

// The tolerance absorbs JPEG loss and blending from scaling. Pure red, green and blue differ from
// each other by 255 in two channels, so a limit of 40 cannot confuse them.
bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}
} // namespace

class TestShellNav : public QObject
{
    Q_OBJECT

private slots:
    void freshState()
    {
        // The scripts build on these values: one that selects nothing, such as "nav:devices" then
        // "nav:support", expects an empty selection at its end.
        ShellNav nav;
        QCOMPARE(nav.page(), ShellPage::home);
        QVERIFY(nav.deviceFilter().isEmpty());
        QVERIFY(!nav.supportOpen());
        QVERIFY(nav.selectedDeviceIds().isEmpty());
        QVERIFY(nav.commerceKind().isEmpty());
    }

    void navigation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<ShellPage>("page");
        QTest::addColumn<bool>("supportOpen");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSet<qint64>>("selected");

        // Support is a toggle laid over the current page: devices stays the page while the drawer
        // opens, and a second support step closes it.
        QTest::newRow("support opens the drawer only")
            << strs({"nav:devices", "nav:support"}) << ShellPage::devices << true << QString()
            << QSet<qint64>();
        QTest::newRow("support twice closes it again")
            << strs({"nav:devices", "nav:support", "nav:support"}) << ShellPage::devices << false << QString()
            << QSet<qint64>();
        // Navigating to the page already shown is not a no-op, because it still has to close the
        // drawer.
        QTest::newRow("same page closes the drawer")
            << strs({"nav:renew", "nav:support", "nav:renew"}) << ShellPage::renew << false << QString()
            << QSet<qint64>();
        // A switch does four things at once: it shows the buy page, closes the drawer, sets the
        // kind to "switch" and replaces the selection, here 3,3,5 as the set of 3 and 5.
        QTest::newRow("switch collapses repeated ids")
            << strs({"nav:support", "switch:3,3,5"}) << ShellPage::buy << false << QStringLiteral("switch")
            << idSet({3, 5});
        // Only the kind tells a switch from plain buying, as both show the buy page. Navigating to
        // buy must therefore clear it, while the selected ids survive.
        QTest::newRow("buy after switch is plain buying, ids kept")
            << strs({"switch:3,3,5", "nav:buy"}) << ShellPage::buy << false << QString() << idSet({3, 5});
        QTest::newRow("support keeps a prepared switch")
            << strs({"switch:7", "nav:support"}) << ShellPage::buy << true << QStringLiteral("switch")
            << idSet({7});
        // An empty list still replaces the selection, so the id 1 selected before is dropped.
        QTest::newRow("switch with no ids still opens buying")
            << strs({"select:1", "switch:"}) << ShellPage::buy << false << QStringLiteral("switch")
            << QSet<qint64>();
        QTest::newRow("renew keeps the selection")
            << strs({"select:4,9", "nav:renew"}) << ShellPage::renew << false << QString() << idSet({4, 9});
        QTest::newRow("switch replaces the selection") << strs({"select:4,9", "switch:5"}) << ShellPage::buy
                                                       << false << QStringLiteral("switch") << idSet({5});
    }

    void navigation()
    {
        QFETCH(QStringList, steps);
        ShellNav nav;
        run(nav, steps);
        QTEST(nav.page(), "page");
        QTEST(nav.supportOpen(), "supportOpen");
        QTEST(nav.commerceKind(), "kind");
        QTEST(nav.selectedDeviceIds(), "selected");
    }

    void signalsFollowRealChanges()
    {
        ShellNav nav;
        // The spies are attached before the first call, so their counts cover every change from
        // the fresh state on.
        QSignalSpy page(&nav, &ShellNav::pageChanged);
        QSignalSpy drawer(&nav, &ShellNav::supportOpenChanged);
        QSignalSpy kind(&nav, &ShellNav::commerceKindChanged);
        nav.navigate(ShellPage::support);
        QCOMPARE(page.count(), 0); // the drawer toggle is never a page
        QCOMPARE(drawer.count(), 1);
        nav.navigate(ShellPage::home); // already shown: only the drawer closes
        QCOMPARE(page.count(), 0);
        QCOMPARE(drawer.count(), 2);
        // This moves from home to buy and sets the kind. The navigate call after it finds buy
        // already shown, so the page count stays at 1 and only the kind changes again.
        nav.prepareSwitch({1});
        nav.navigate(ShellPage::buy);
        QCOMPARE(page.count(), 1);
        QCOMPARE(kind.count(), 2); // "switch", then empty again
        QSignalSpy filter(&nav, &ShellNav::deviceFilterChanged);
        // The second call stores an equal text and must not signal. The blanks around the letter
        // show that the filter is not trimmed.
        nav.setDeviceFilter(QStringLiteral(" a "));
        nav.setDeviceFilter(QStringLiteral(" a "));
        QCOMPARE(filter.count(), 1);
        QCOMPARE(nav.deviceFilter(), QStringLiteral(" a ")); // stored as typed
    }

    void pageFromRaw_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<ShellPage>>("page");
        QTest::newRow("home") << "home" << std::optional(ShellPage::home);
        QTest::newRow("redeem") << "redeem" << std::optional(ShellPage::redeem);
        QTest::newRow("support") << "support" << std::optional(ShellPage::support);
        // Raw names match exactly: a capital letter or a leading blank yields no page instead of
        // being corrected.
        QTest::newRow("capital letter") << "Home" << std::optional<ShellPage>();
        QTest::newRow("empty") << "" << std::optional<ShellPage>();
        QTest::newRow("padded") << " settings" << std::optional<ShellPage>();
    }

    void pageFromRaw()
    {
        QFETCH(QString, raw);
        QTEST(shellPageFromRaw(raw), "page");
    }

    void pagesRoundTripInSideBarOrder()
    {
        const QList<ShellPage> all = allShellPages();
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(all, (QList<ShellPage>{ShellPage::home, ShellPage::devices, ShellPage::buy, ShellPage::renew,
                                        ShellPage::redeem, ShellPage::settings, ShellPage::support}));
        // Reading each raw name back must give the same page, which also means that no two pages
        // can share a name.
        for (const ShellPage page : all)
            QCOMPARE(shellPageFromRaw(shellPageRaw(page)), std::optional(page));
    }

    void sideBarRows()
    {
        QStringList titles, symbols;
        for (const ShellPage page : allShellPages()) {
            titles << ShellSideBar::title(page);
            symbols << ShellSideBar::systemImage(page);
        }
        QCOMPARE(titles, (strs({"工作台", "设备", "购买", "续费", "激活码", "设置", "客服"})));
        QCOMPARE(symbols, (strs({"square.grid.2x2", "iphone", "cart", "arrow.triangle.2.circlepath", "key",
                                 "gearshape", "headphones"})));
        // Exactly one row is active: support while the drawer is open, else the page shown.
        for (const bool open : {false, true}) {
            // Counting over all pages catches two lit rows as well as none, for example devices
            // staying lit behind an open drawer.
            int active = 0;
            for (const ShellPage page : allShellPages())
                active += ShellSideBar::isActive(page, ShellPage::devices, open) ? 1 : 0;
            QCOMPARE(active, 1);
        }
        // The count would also accept a single wrong row, so these two lines pin down which row is
        // lit.
        QVERIFY(ShellSideBar::isActive(ShellPage::support, ShellPage::devices, true));
        QVERIFY(!ShellSideBar::isActive(ShellPage::devices, ShellPage::devices, true));
    }

    // A number is masked only if, once trimmed, it has eleven numeric characters and starts with
    // an ASCII 1. The first three and last four are kept, so 13800138000 becomes 138****8000;
    // anything else gives no value, not an empty text.
    void maskedMobile_data()
    {
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<std::optional<QString>>("masked");
        const std::optional<QString> none;
        QTest::newRow("plain") << "13800138000" << std::optional<QString>(QStringLiteral("138****8000"));
        QTest::newRow("trimmed") << " 13800138000\n" << std::optional<QString>(QStringLiteral("138****8000"));
        QTest::newRow("country prefix") << "+8613800138000" << none;
        QTest::newRow("other first digit") << "23800138000" << none;
        QTest::newRow("ten digits") << "1380013800" << none;
        QTest::newRow("blank inside") << "138 0013800" << none;
        QTest::newRow("letter inside") << "1380013800a" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("full-width first digit") << QStringLiteral("１3800138000") << none;
        // Only the first digit has to be ASCII. The other ten may be full-width and are kept as
        // they were typed.
        QTest::newRow("full-width digits after 1")
            << QStringLiteral("1３８００１３８０００")
            << std::optional<QString>(QStringLiteral("1３８****８０００"));
        // One numeric character outside the basic plane: still 11 characters.
        QTest::newRow("astral digit") << QStringLiteral("1380013800\U0001D7CE")
                                      << std::optional<QString>(QStringLiteral("138****800\U0001D7CE"));
    }

    void maskedMobile()
    {
        QFETCH(QString, mobile);
        QTEST(AccountText::maskedMobile(mobile), "masked");
    }

    // The title is the trimmed nick, else the masked mobile, else a fixed word. The subtitle is
    // the masked mobile only when a nick holds the title, so the number is not shown twice;
    // otherwise it names the role, and a missing role reads as personal.
    void titleAndSubtitle_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<std::optional<Role>>("role");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const QString mobile = QStringLiteral("13800138000");
        // A row's value must have exactly the column's type, so the role is wrapped in an optional
        // here; a plain Role would not match.
        const auto personal = std::optional(Role::personal);
        const auto staff = std::optional(Role::staff);
        QTest::newRow("nick and mobile") << " 小王 " << mobile << personal << "小王"
                                         << "138****8000";
        QTest::newRow("mobile only") << "" << mobile << personal << "138****8000"
                                     << "个人";
        QTest::newRow("blank nick falls back") << "   " << mobile << personal << "138****8000"
                                               << "个人";
        QTest::newRow("nothing") << ""
                                 << "" << personal << "账号"
                                 << "个人";
        QTest::newRow("nick without usable mobile") << "小王"
                                                    << "+8613800138000" << personal << "小王"
                                                    << "个人";
        QTest::newRow("staff nick") << "运维甲"
                                    << "" << staff << "运维甲"
                                    << "运维";
        QTest::newRow("staff nick and mobile") << "运维甲" << mobile << staff << "运维甲"
                                               << "138****8000";
        // The mobile "12" cannot be masked, so it counts as missing and both texts fall back.
        QTest::newRow("staff bare") << ""
                                    << "12" << staff << "账号"
                                    << "运维";
        QTest::newRow("no ticket") << ""
                                   << "" << std::optional<Role>() << "账号"
                                   << "个人";
    }

    void titleAndSubtitle()
    {
        QFETCH(QString, nick);
        QFETCH(QString, mobile);
        QFETCH(std::optional<Role>, role);
        UserFlags flags;
        flags.nick = nick;
        flags.mobile = mobile;
        QTEST(AccountText::title(flags), "title");
        QTEST(AccountText::subtitle(flags, role), "subtitle");
    }

    void menuEntries()
    {
        QStringList titles, keys;
        for (const AccountMenuEntry &e : accountMenuEntries(false)) {
            // Dividers are entries too. They appear as a dash among the titles and with an empty
            // key among the keys, which keeps both lists aligned with the menu.
            titles << (e.divider ? QStringLiteral("—") : e.title);
            keys << e.key;
            QVERIFY(e.enabled);
            // Holds in both directions: logout must be marked as dangerous, and no other entry may
            // be.
            QCOMPARE(e.danger, e.key == QLatin1String("logout"));
        }
        QCOMPARE(titles, (strs({"更换头像", "修改昵称", "修改密码", "—", "外观设置", "用户协议", "隐私政策",
                                "平铺控机窗口", "—", "退出登录"})));
        QCOMPARE(keys, (strs({"avatar", "nickname", "password", "", "settings", "terms", "privacy", "tile",
                              "", "logout"})));

        // While an upload runs only the avatar row changes: "上传中…" with one ellipsis character.
        const QList<AccountMenuEntry> busy = accountMenuEntries(true);
        QCOMPARE(busy.first().title, QStringLiteral("上传中\u2026"));
        QVERIFY(!busy.first().enabled);
        // Compares whole entries, not just titles, so a changed key or enabled state in a later
        // row also fails.
        QCOMPARE(busy.mid(1), accountMenuEntries(false).mid(1));
    }

    void avatarFileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("accepted");
        // Both bounds are inclusive: 32 bytes and 5 × 1024 × 1024 = 5242880 bytes pass, and one
        // byte beyond either end fails.
        QTest::newRow("empty") << qint64(0) << false;
        QTest::newRow("31") << qint64(31) << false;
        QTest::newRow("32") << qint64(32) << true;
        QTest::newRow("5 MiB") << qint64(5242880) << true;
        QTest::newRow("5 MiB + 1") << qint64(5242881) << false;
    }

    void avatarFileSize()
    {
        QFETCH(qint64, bytes);
        QTEST(ShellView::avatarFileSizeAccepted(bytes), "accepted");
    }

    void avatarCrop_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("across");
        QTest::addColumn<QByteArray>("format");
        // The sizes place the middle square inside one band. For 900×150 it spans x from 375 to
        // 525, within green's 300 to 600; for 120×1200 it spans y from 540 to 660, within green's
        // 400 to 800.
        QTest::newRow("wide png") << QSize(900, 150) << true << QByteArray("PNG");
        QTest::newRow("tall jpeg") << QSize(120, 1200) << false << QByteArray("JPEG");
        QTest::newRow("square") << QSize(60, 60) << true << QByteArray("PNG");
    }

    // The middle of the picture fills the square; the source is never stretched.
    void avatarCrop()
    {
        QFETCH(QSize, size);
        QFETCH(bool, across);
        QFETCH(QByteArray, format);
        const QImage source = bands(size, across);
        const std::optional<QByteArray> jpeg = ShellView::avatarJPEG(encode(source, format.constData()));
        QVERIFY(jpeg);
        // FF D8 is the marker that opens a JPEG stream, so a PNG input must have been encoded
        // anew.
        QVERIFY(jpeg->startsWith("\xFF\xD8"));
        QVERIFY(jpeg->size() <= ShellView::avatarTargetBytes);
        const QImage out = QImage::fromData(*jpeg);
        QCOMPARE(out.size(), QSize(256, 256));

        const bool square = size.width() == size.height();
        // A long picture shows only its middle band; a square one keeps all three.
        const QColor edge = square ? QColor(Qt::red) : QColor(Qt::green);
        // Lies 4 pixels inside the edge the bands run towards, halfway along the other axis. For
        // the 60×60 source this falls at about pixel 1, well within the red band.
        const QPoint edgePoint = across ? QPoint(4, 128) : QPoint(128, 4);
        QVERIFY(near(out.pixelColor(128, 128), Qt::green));
        QVERIFY2(near(out.pixelColor(edgePoint), edge), qPrintable(out.pixelColor(edgePoint).name()));

        // The thumbnail is cut from the source image itself, not from the JPEG, and must show the
        // same crop at its smaller size.
        const QImage thumb = ShellView::squareThumb(source, ShellView::avatarThumbSide);
        QCOMPARE(thumb.size(), QSize(88, 88));
        QVERIFY(near(thumb.pixelColor(44, 44), Qt::green));
        QVERIFY(near(thumb.pixelColor(across ? QPoint(1, 44) : QPoint(44, 1)), edge));
    }

    void avatarRefusals_data()
    {
        QTest::addColumn<QByteArray>("data");
        // 64 bytes lie within the accepted file size, so only the content can be the reason for
        // the refusal.
        QTest::newRow("not an image") << QByteArray(64, 'x');
        // A valid picture is still refused when a side is a single pixel; the 2×1 row shows that
        // one such side is enough.
        QTest::newRow("1 x 1") << encode(QImage(1, 1, QImage::Format_RGB32), "PNG");
        QTest::newRow("2 x 1") << encode(QImage(2, 1, QImage::Format_RGB32), "PNG");
        // The first 40 bytes hold the PNG signature and the whole header chunk, 33 bytes together,
        // but no complete pixel data. The size can be read although the picture cannot.
        QTest::newRow("truncated png") << encode(bands({64, 64}, true), "PNG").left(40);
    }

    void avatarRefusals()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!ShellView::avatarJPEG(data));
    }

    void coverRect_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("rect");
        // The larger of the two scale factors applies and the overflow is split evenly. For
        // 400×200 the factor is 256 / 200 = 1.28, which gives 512×256 and a left offset of (256 −
        // 512) / 2 = −128.
        QTest::newRow("wide") << QSizeF(400, 200) << QRectF(-128, 0, 512, 256);
        QTest::newRow("tall") << QSizeF(100, 400) << QRectF(0, -384, 256, 1024);
        QTest::newRow("small square") << QSizeF(16, 16) << QRectF(0, 0, 256, 256);
        // An empty size has no scale factor, so the result is the target square itself.
        QTest::newRow("degenerate") << QSizeF(0, 0) << QRectF(0, 0, 256, 256);
    }

    void coverRect()
    {
        QFETCH(QSizeF, size);
        QTEST(ShellView::coverRect(size, 256), "rect");
    }
};

// A core application without a GUI is enough, because painting goes to QImage and the side bar and
// view are used only through static functions.
QTEST_GUILESS_MAIN(TestShellNav)
#include "tst_shellnav.moc"
