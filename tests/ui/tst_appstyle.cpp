// What the program sets application-wide: the look of the stock widgets in both themes, Qt's own
// texts in Chinese, and the version shown on the settings page.
#include "async/Clock.h"
#include "cards/DevicePhoneCard.h"
#include "cards/PreviewWell.h"
#include "common/AppContext.h"
#include "common/AppSetup.h"
#include "settings/SettingsPageView.h"
#include "theme/AppStyle.h"
#include "theme/QvPalette.h"
#include "theme/ThemeStore.h"
#include "windows/CastAlertBox.h"
#include "windows/CastWindowManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOption>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(ThemePref)

namespace {
// Mean lightness (0 to 1) of a region of a widget as drawn.
qreal lightness(QWidget *w, const QRect &region)
{
    const QImage img = w->grab(region).toImage().convertToFormat(QImage::Format_RGB32);
    qreal sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sum += QColor(img.pixel(x, y)).lightnessF();
    return img.isNull() ? -1 : sum / (img.width() * img.height());
}

bool hasChinese(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}
} // namespace

class TestAppStyle : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    ManualClock m_clock{QDateTime(QDate(2026, 1, 1), QTime(12, 0))};
    std::unique_ptr<ThemeStore> m_theme;
    std::unique_ptr<AppStyle> m_style;

private slots:
    void initTestCase()
    {
        m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        m_theme = std::make_unique<ThemeStore>(m_settings.get(), &m_clock);
        m_theme->setPref(ThemePref::dark);
        m_style = std::make_unique<AppStyle>(m_theme.get());
    }

    void paletteFollowsTheTheme()
    {
        QCOMPARE(QApplication::style()->name().toLower(), AppStyle::styleName().toLower());
        m_theme->setPref(ThemePref::dark);
        const QvPalette &dark = QvPalette::of(true);
        QCOMPARE(qApp->palette().color(QPalette::Window), dark.cardFill());
        QCOMPARE(qApp->palette().color(QPalette::WindowText), dark.textPrimary());
        QCOMPARE(qApp->palette().color(QPalette::Highlight), dark.primary());
        m_theme->setPref(ThemePref::light);
        const QvPalette &light = QvPalette::of(false);
        QCOMPARE(qApp->palette().color(QPalette::Window), light.pageBg());
        QCOMPARE(qApp->palette().color(QPalette::Text), light.textPrimary());
        QCOMPARE(qApp->palette().color(QPalette::Highlight), light.primary());
        // "Follow" switches with the clock.
        m_theme->setPref(ThemePref::follow);
        QCOMPARE(qApp->palette().color(QPalette::Window), light.pageBg());
        QTRY_VERIFY(m_clock.sleepers() > 0);
        m_clock.setNow(QDateTime(QDate(2026, 1, 1), QTime(19, 59)));
        m_clock.advance(60000);
        QTRY_COMPARE(qApp->palette().color(QPalette::Window), dark.cardFill());
        m_clock.setNow(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    }

    // A check box, a scroll bar and the menu bar are dark in the dark theme and light in the
    // light one (not light grey squares and bars on a dark screen).
    void stockWidgetsWearTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void stockWidgetsWearTheTheme()
    {
        QFETCH(bool, dark);
        m_theme->setPref(dark ? ThemePref::dark : ThemePref::light);
        QWidget window;
        window.resize(300, 200);
        auto *box = new QCheckBox(QStringLiteral("记住密码"), &window);
        box->setGeometry(10, 10, 120, 24);
        auto *bar = new QScrollBar(Qt::Vertical, &window);
        bar->setRange(0, 100);
        bar->setPageStep(10);
        bar->setGeometry(260, 10, 16, 180);
        auto *menus = new QMenuBar(&window);
        menus->addMenu(QStringLiteral("窗口"));
        menus->setGeometry(10, 150, 200, 28);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QStyleOptionButton opt = [&] {
            QStyleOptionButton o;
            o.initFrom(box);
            return o;
        }();
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
        const qreal boxLight = lightness(box, indicator.adjusted(2, 2, -2, -2));
        const qreal barLight = lightness(bar, QRect(0, bar->height() / 2, bar->width(), bar->height() / 2 - 20));
        const qreal menuLight = lightness(menus, menus->rect().adjusted(120, 2, -2, -2));
        const auto describe = [&] {
            return QStringLiteral("box %1 bar %2 menu bar %3").arg(boxLight).arg(barLight).arg(menuLight);
        };
        if (dark) {
            QVERIFY2(boxLight < 0.3 && barLight < 0.35 && menuLight < 0.3, qPrintable(describe()));
        } else {
            QVERIFY2(boxLight > 0.8 && barLight > 0.6 && menuLight > 0.7, qPrintable(describe()));
        }
    }

    // A card's ··· menu wears the look the page shows, whichever way it came about: chosen
    // directly, by the clock under "follow", or by the hour turning between two of the store's
    // minute ticks (the page, drawn after the turn, already shows the new look).
    void menusFollowTheLookInForce_data()
    {
        QTest::addColumn<ThemePref>("pref");
        QTest::addColumn<QTime>("before");
        QTest::addColumn<QTime>("after"); // the clock when the page is drawn and the menu opens
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << ThemePref::light << QTime(12, 0) << QTime(12, 0) << false;
        QTest::newRow("dark") << ThemePref::dark << QTime(12, 0) << QTime(12, 0) << true;
        QTest::newRow("follow by day") << ThemePref::follow << QTime(12, 0) << QTime(12, 0) << false;
        QTest::newRow("follow by night") << ThemePref::follow << QTime(22, 0) << QTime(22, 0) << true;
        QTest::newRow("follow, 07:00 between ticks")
            << ThemePref::follow << QTime(6, 59, 50) << QTime(7, 0, 5) << false;
        QTest::newRow("follow, 19:00 between ticks")
            << ThemePref::follow << QTime(18, 59, 50) << QTime(19, 0, 5) << true;
    }

    void menusFollowTheLookInForce()
    {
        QFETCH(ThemePref, pref);
        QFETCH(QTime, before);
        QFETCH(QTime, after);
        QFETCH(bool, dark);
        // Start from the other look, so that nothing passes by staying as it was.
        m_clock.setNow(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
        m_theme->setPref(dark ? ThemePref::light : ThemePref::dark);
        m_clock.setNow(QDateTime(QDate(2026, 1, 1), before));
        m_theme->setPref(pref);
        AppContext ctx;
        ctx.theme = m_theme.get();
        DeviceItem d;
        d.id = 7;
        d.name = QStringLiteral("云机7");
        DevicePhoneCard card(ctx, d, DeviceCardStyle::wall);
        card.resize(200, card.heightForWidth(200));
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // The clock moves on without a tick, and the page is drawn in the look of this moment.
        m_clock.setNow(QDateTime(QDate(2026, 1, 1), after));
        card.grab();
        QCOMPARE(m_theme->isDark(), dark);
        const QColor window = dark ? QvPalette::of(true).cardFill() : QvPalette::of(false).pageBg();
        QTRY_COMPARE(qApp->palette().color(QPalette::Window), window);

        QMenu *shown = nullptr;
        connect(&card, &DevicePhoneCard::menuOpened, this, [&](QMenu *m) { shown = m; });
        QTest::mouseClick(card.well(), Qt::LeftButton, {}, card.well()->moreButtonRect().center());
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        const qreal light = lightness(shown, shown->rect());
        shown->close();
        QVERIFY2(dark ? light < 0.35 : light > 0.8, qPrintable(QString::number(light)));
        m_clock.setNow(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    }

    // The phone-window registry's notices and its question: wide enough for the window manager's
    // title bar to show the program's name whole beside its buttons, every text on one whole line,
    // in both themes; the answer is the index of the button in the alert's order.
    void alertBoxesShowTitleAndTextWhole_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("press");
        const QString limit = QStringLiteral("同时最多 30 路投屏");
        const QString held = QStringLiteral("运维维护中，请稍候");
        const QString heldMore = QStringLiteral("维护结束后缩略图与开流会自动恢复。");
        const QString ask = QStringLiteral("将暂停在租客户的缩略图和视频");
        const QString askMore = QStringLiteral("直到你关闭对应云机。确认按网格开画？");
        const QStringList askButtons{QStringLiteral("继续开画"), QStringLiteral("取消")};
        for (const bool dark : {true, false}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("%s: limit", theme)
                << dark << limit << QString() << QStringList{QStringLiteral("确定")} << 0;
            QTest::addRow("%s: hold", theme)
                << dark << held << heldMore << QStringList{QStringLiteral("知道了")} << 0;
            QTest::addRow("%s: question, go on", theme) << dark << ask << askMore << askButtons << 0;
            QTest::addRow("%s: question, cancel", theme) << dark << ask << askMore << askButtons << 1;
        }
    }

    void alertBoxesShowTitleAndTextWhole()
    {
        QFETCH(bool, dark);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        QFETCH(QStringList, buttons);
        QFETCH(int, press);
        m_theme->setPref(dark ? ThemePref::dark : ThemePref::light);
        const QString title = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelqora"));
        int answer = -2;
        CastAlertBox::show({message, informative, buttons}, nullptr, [&answer](int a) { answer = a; });
        QGuiApplication::setApplicationDisplayName(title);
        QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->windowTitle(), QStringLiteral("Zelqora"));
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
        const auto describe = [&] { return QStringLiteral("box %1 wide").arg(box->width()); };
        QVERIFY2(box->width() >= CastAlertBox::kMinWidth, qPrintable(describe()));
        QVERIFY2(box->width() >=
                     titleFont.horizontalAdvance(box->windowTitle()) + 2 * CastAlertBox::kTitleBarSide,
                 qPrintable(describe()));
        QStringList shown;
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            shown << label->text();
            // A wrapping label breaks only a text wider than itself; and its whole height is there.
            const int oneLine = label->fontMetrics().horizontalAdvance(label->text());
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            QVERIFY2(label->width() >= oneLine && label->height() >= needed,
                     qPrintable(QStringLiteral("%1: %2×%3 for %4 on one line")
                                    .arg(label->text())
                                    .arg(label->width())
                                    .arg(label->height())
                                    .arg(oneLine)));
            QVERIFY(box->rect().contains(QRect(label->mapTo(box.data(), QPoint()), label->size())));
        }
        shown.sort();
        QStringList texts{message};
        if (!informative.isEmpty())
            texts << informative;
        texts.sort();
        QCOMPARE(shown, texts);
        // The box wears the theme: a dark box in the dark theme, a light one in the light.
        const qreal light = QColor(box->grab().toImage().pixel(4, box->height() / 2)).lightnessF();
        QVERIFY2(dark ? light < 0.3 : light > 0.8, qPrintable(QString::number(light)));

        QAbstractButton *button = nullptr;
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == buttons.at(press))
                button = b;
        }
        QVERIFY(button);
        button->click();
        QCOMPARE(answer, press);
        QTRY_VERIFY(!box); // closed and gone
    }

    // Standard dialogs and the platform's transport errors ("Connection refused") read in Chinese.
    void qtTextsInChinese()
    {
        QVERIFY2(AppSetup::installQtTranslations(), "qt6-translations-l10n is missing (scripts/install-deps)");
        QVERIFY(hasChinese(QCoreApplication::translate("QFileDialog", "Look in:")));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
        QVERIFY2(hasChinese(reply->errorString()), qPrintable(reply->errorString()));
        delete reply;
    }

    // The settings page shows the project's version, set on the application at start.
    void versionIsTheProjectVersion()
    {
        QFile cmake(QDir::cleanPath(QStringLiteral(ZELQORA_TEST_DATA "/../../CMakeLists.txt")));
        QVERIFY(cmake.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("project\\(Zelqora VERSION ([0-9.]+)"))
                .match(QString::fromUtf8(cmake.readAll()));
        QVERIFY(m.hasMatch());
        QCoreApplication::setApplicationVersion(QString());
        AppSetup::identify();
        QCOMPARE(QCoreApplication::applicationVersion(), m.captured(1));
        QCOMPARE(SettingsPageView::versionText(), m.captured(1));
    }

    void cleanupTestCase()
    {
        m_style.reset();
        m_theme.reset();
    }
};

QTEST_MAIN(TestAppStyle)
#include "tst_appstyle.moc"
