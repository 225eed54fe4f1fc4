/*
 * Paints the chrome widgets into images and compares chosen pixels with palette colours, then
 * drives them with synthetic mouse, key and hover events to check clicks, links, sheet closing and
 * layer stacking. init() gives every test row a fresh settings object, manual clock and theme
 * store set to dark, and cleanup() takes them down again. Pixel checks pass through renderOf() and
 * near(). The theme test takes a widget and probe point from make() and the matching colour from
 * expected(), so those two must agree on every kind. Tests that click, type or wait for a repaint
 * first show a window and wait until it is exposed.
 */
#include "async/Clock.h"
#include "chrome/DuneBackdrop.h"
#include "chrome/ElevatedCard.h"
#include "chrome/GoldNumber.h"
#include "chrome/GoldPrimaryButton.h"
#include "chrome/HeaderChip.h"
#include "chrome/LegalAgreeRow.h"
#include "chrome/LoginButton.h"
#include "chrome/PageTitleRow.h"
#include "chrome/QuietButton.h"
#include "chrome/StatusPill.h"
#include "common/OverlayHost.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "common/QvSheet.h"
#include "theme/ThemeStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// Paints the widget without needing it on screen. A widget that was never given an explicit size
// is resized to its hint, and keeps that size afterwards; one the test has resized is left alone.
QImage renderOf(QWidget *w)
{
    if (w->size().isEmpty() || !w->testAttribute(Qt::WA_Resized))
        w->resize(w->sizeHint());
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Starting from transparent also lets a test read the
    // widget's own opacity from the alpha channel.
    img.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which is in the default flags. With it,
    // the window colour would lie under translucent fills and the alpha checks would read 255.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Compared premultiplied, as painted: faint colours lose precision when un-premultiplied.
bool near(const QColor &got, const QColor &want, int tol = 3)
{
    // At alpha 31 (0.12 of 255) one premultiplied step spans about 8 steps of the plain colour, so
    // a tolerance of 3 on plain values would fail on rounding alone.
    const QRgb g = qPremultiply(got.rgba());
    const QRgb w = qPremultiply(want.rgba());
    return qAbs(qRed(g) - qRed(w)) <= tol && qAbs(qGreen(g) - qGreen(w)) <= tol &&
           qAbs(qBlue(g) - qBlue(w)) <= tol && qAbs(qAlpha(g) - qAlpha(w)) <= tol;
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1,%2,%3,a%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A macro rather than a function, so that a failure is reported at the calling line and QVERIFY2
// returns from the test itself. It therefore fits only functions returning void, and "got" may be
// evaluated more than once.
#define QCOMPARE_COLOR(got, want)                                                                            \
    QVERIFY2(near((got), (want)), qPrintable(describe(got) + QStringLiteral(" != ") + describe(want)))

// Counts paint events so a test can tell that a widget redrew on its own.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints.
        return false;
    }
};

} // namespace

class TestChrome : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The theme store receives raw pointers to the settings and the clock, so both must outlive
    // it. Declaring it last makes it the first to be destroyed.
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ThemeStore> m_theme;

    // Builds one control of the given kind; the point is where its fill shows without text.
    QWidget *make(const QString &kind, ThemeStore *theme, QPoint *probe)
    {
        // The kind must be one of the names below, since w is used without a null check after the
        // chain. The widget has no parent, so the caller owns it.
        QWidget *w = nullptr;
        if (kind == u"quiet") {
            w = new QuietButton(theme, QStringLiteral("取消"), [] {});
        } else if (kind == u"gold") {
            w = new GoldPrimaryButton(theme, QStringLiteral("确定"), true, [] {});
        } else if (kind == u"pill") {
            w = new StatusPill(theme, QStringLiteral("在线"));
        } else if (kind == u"pill-danger") {
            // The accent is taken from the dark palette whatever the current look, so after a
            // theme switch only the strength of the tint changes, not its hue. expected() relies
            // on the same fixed colour.
            w = new StatusPill(theme, QStringLiteral("维护"), QvPalette(true).danger());
        } else if (kind == u"chip") {
            w = new HeaderChip(theme, QStringLiteral("主题"), QStringLiteral("paintpalette"), std::nullopt,
                               [] {});
        } else if (kind == u"chip-accent") {
            w = new HeaderChip(theme, QStringLiteral("设备 12"), {}, QvPalette(true).success());
        } else if (kind == u"card") {
            w = new ElevatedCard(theme, QvPalette::cardPad);
            w->resize(120, 80);
        } else if (kind == u"backdrop") {
            w = new DuneBackdrop(theme);
            w->resize(200, 120);
        }
        // Card and backdrop were resized above and keep that size; the others take their hint. The
        // 120 x 80 card is probed at (60, 40), its centre, while the controls with text are probed
        // 3 pixels from the left edge, ahead of the label.
        w->resize(w->size().isEmpty() || !w->testAttribute(Qt::WA_Resized) ? w->sizeHint() : w->size());
        *probe = kind == u"card" || kind == u"backdrop" ? QPoint(w->width() / 2, w->height() / 2)
                                                        : QPoint(3, w->height() / 2);
        return w;
    }

    // Restates each control's colour rule in terms of the palette. A kind without a branch here
    // falls through to the page background, so a new kind in make() needs its own line.
    static QColor expected(const QString &kind, bool dark)
    {
        const QvPalette p(dark);
        auto alpha = [](QColor c, qreal a) {
            c.setAlphaF(float(a));
            return c;
        };
        if (kind == u"quiet")
            return p.surface2();
        if (kind == u"gold")
            return p.primary(); // the middle stop of the gradient, at half height
        // Opacity 0.18 gives alpha 46 and 0.12 gives 31, far enough apart for near() to notice a
        // pill that kept its dark tint in the light look.
        if (kind == u"pill")
            return alpha(p.primary(), dark ? 0.18 : 0.12);
        if (kind == u"pill-danger")
            return alpha(QvPalette(true).danger(), dark ? 0.18 : 0.12);
        if (kind == u"chip")
            return p.chipFill();
        // Unlike the pills, an accented chip keeps 0.12 in both looks.
        if (kind == u"chip-accent")
            return alpha(QvPalette(true).success(), 0.12);
        if (kind == u"card")
            return p.cardFill();
        return p.pageBg(); // backdrop: the wash is clear in the middle
    }

private slots:
    // Runs once, before any widget exists, so that fonts and size hints are measured with the
    // application font in place.
    void initTestCase() { QvFont::installApplicationFont(); }

    void init()
    {
        // The directory lives as long as the test object, so every row reopens the same t.ini and
        // may find values written by an earlier one.
        m_settings =
            std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
        m_clock = std::make_unique<ManualClock>();
        m_theme = std::make_unique<ThemeStore>(m_settings.get(), m_clock.get());
        // Set explicitly so that expectations built on QvPalette(true) do not depend on stored
        // values or the system's look.
        m_theme->setPref(ThemePref::dark);
    }

    void cleanup()
    {
        // The store goes first because it was given pointers to the other two.
        m_theme.reset();
        m_clock.reset();
        m_settings.reset();
    }

    // Each row name is also the kind, so it must be known to both make() and expected().
    void followsThemeSwitch_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *k :
             {"quiet", "gold", "pill", "pill-danger", "chip", "chip-accent", "card", "backdrop"})
            QTest::newRow(k) << QString::fromLatin1(k);
    }
    // Checks one kind in three steps: dark before it is shown, light after a live switch, and dark
    // again with a null store. The last step runs while the shared store is already light, so a
    // control that found the store some other way would fail.
    void followsThemeSwitch()
    {
        QFETCH(QString, kind);
        QPoint probe;
        std::unique_ptr<QWidget> w(make(kind, m_theme.get(), &probe));
        QCOMPARE_COLOR(renderOf(w.get()).pixelColor(probe), expected(kind, true));

        // Shown, the control must repaint by itself when the look changes.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QEvent leave(QEvent::Leave); // the pointer may start over the new window
        QApplication::sendEvent(w.get(), &leave);
        PaintCounter counter;
        // Installed after the window is exposed, so the paints of its first showing are not taken
        // for a reaction to the theme.
        w->installEventFilter(&counter);
        m_theme->setPref(ThemePref::light);
        // The repaint arrives through the event loop, which this macro keeps running for up to two
        // seconds. It has to come before renderOf(), because render() sends a paint event that the
        // filter would count too.
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 2000);
        QCOMPARE_COLOR(renderOf(w.get()).pixelColor(probe), expected(kind, false));

        // Without a theme store a control draws dark.
        QPoint probe2;
        std::unique_ptr<QWidget> orphan(make(kind, nullptr, &probe2));
        QCOMPARE_COLOR(renderOf(orphan.get()).pixelColor(probe2), expected(kind, true));
    }

    // The backdrop keeps its painting: once resized (or re-themed) it must paint like a new one.
    void backdropRepaintsAfterResize()
    {
        DuneBackdrop kept(m_theme.get());
        kept.resize(200, 120);
        // The image is thrown away; painting once at the old size gives the backdrop something to
        // keep, so a stale painting would show up in the comparison below.
        renderOf(&kept);
        kept.resize(320, 90);
        DuneBackdrop fresh(m_theme.get());
        fresh.resize(320, 90);
        QCOMPARE(renderOf(&kept), renderOf(&fresh));
        // Comparing kept with fresh is not enough after the switch, since both would match if
        // neither followed the theme. The saved dark image proves that the look changed.
        const QImage dark = renderOf(&kept);
        m_theme->setPref(ThemePref::light);
        QVERIFY(renderOf(&kept) != dark);
        QCOMPARE(renderOf(&kept), renderOf(&fresh));
        // The wash runs corner to corner, so the far corners differ.
        const QImage img = renderOf(&kept);
        // In the 320 x 90 image these are the bottom left and top right pixels.
        QVERIFY(img.pixel(0, 89) != img.pixel(319, 0));
    }

    // Enter and leave events are sent straight to the chip, so neither a window nor the real
    // pointer is involved. Both the hover flag and the painted fill must follow, and both must go
    // back.
    void chipHover()
    {
        HeaderChip chip(m_theme.get(), QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"),
                        std::nullopt, [] {});
        const QPoint probe(3, HeaderChip::height / 2);
        QVERIFY(!chip.hover());
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&chip, &enter);
        QVERIFY(chip.hover());
        QCOMPARE_COLOR(renderOf(&chip).pixelColor(probe), QvPalette(true).chipFillHover());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&chip, &leave);
        QVERIFY(!chip.hover());
        QCOMPARE_COLOR(renderOf(&chip).pixelColor(probe), QvPalette(true).chipFill());
    }

    // "calls" is the expected count for the action and for the clicked signal alike, so an inert
    // chip must not even emit clicked.
    void clicks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("calls");
        QTest::newRow("gold enabled") << QStringLiteral("gold") << 1;
        QTest::newRow("gold disabled") << QStringLiteral("gold-off") << 0;
        QTest::newRow("chip with action") << QStringLiteral("chip") << 1;
        QTest::newRow("chip without action") << QStringLiteral("chip-inert") << 0;
        QTest::newRow("quiet") << QStringLiteral("quiet") << 1;
        QTest::newRow("login gradient disabled") << QStringLiteral("login-off") << 0;
        QTest::newRow("login fill") << QStringLiteral("login-fill") << 1;
    }
    void clicks()
    {
        QFETCH(QString, kind);
        QFETCH(int, calls);
        int actions = 0;
        auto act = [&actions] { ++actions; };
        // Declared after the counter that the action captures by reference, so the button is
        // destroyed first.
        std::unique_ptr<QAbstractButton> b;
        ThemeStore *t = m_theme.get();
        if (kind == u"gold")
            b.reset(new GoldPrimaryButton(t, QStringLiteral("提交"), true, act));
        else if (kind == u"gold-off")
            b.reset(new GoldPrimaryButton(t, QStringLiteral("提交"), false, act));
        else if (kind == u"chip")
            b.reset(new HeaderChip(t, QStringLiteral("刷新"), {}, std::nullopt, act));
        else if (kind == u"chip-inert")
            b.reset(new HeaderChip(t, QStringLiteral("设备 3"), {}, QvPalette().success()));
        else if (kind == u"quiet")
            b.reset(new QuietButton(t, QStringLiteral("取消"), act));
        else if (kind == u"login-off")
            b.reset(new LoginButton(QStringLiteral("登录中…"), GoldGradientButtonStyle{true, 48}));
        else
            b.reset(new LoginButton(QStringLiteral("获取验证码"), GoldFillButtonStyle{false, 46, 108}));
        // LoginButton takes no action in its constructor, so the counter is connected to clicked
        // and the enabled state set from outside. The other kinds received both when they were
        // built.
        if (kind.startsWith(u"login")) {
            connect(b.get(), &QAbstractButton::clicked, this, act);
            b->setEnabled(kind != u"login-off");
        }
        QSignalSpy clicked(b.get(), &QAbstractButton::clicked);
        b->resize(b->sizeHint());
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.get()));
        // Goes through a real press and release at the centre, so the enabled state is respected,
        // unlike calling the action directly.
        QTest::mouseClick(b.get(), Qt::LeftButton, {}, b->rect().center());
        QCOMPARE(actions, calls);
        QCOMPARE(clicked.count(), calls);
    }

    // A disabled gold button is drawn at 0.45; the quiet button has no disabled look.
    void disabledLook()
    {
        GoldPrimaryButton on(m_theme.get(), QStringLiteral("提交"), true, [] {});
        GoldPrimaryButton off(m_theme.get(), QStringLiteral("提交"), false, [] {});
        const QPoint probe(3, GoldPrimaryButton::height / 2);
        QCOMPARE(renderOf(&on).pixelColor(probe).alpha(), 255);
        // 0.45 x 255 rounds to 115, so 113 to 117 passes. Reading alpha works because renderOf()
        // leaves the background transparent.
        QVERIFY(qAbs(renderOf(&off).pixelColor(probe).alpha() - qRound(0.45 * 255)) <= 2);

        QuietButton quiet(m_theme.get(), QStringLiteral("取消"), [] {});
        quiet.setEnabled(false);
        QCOMPARE_COLOR(renderOf(&quiet).pixelColor(3, QuietButton::height / 2), QvPalette(true).surface2());
    }

    void loginPressed_data()
    {
        QTest::addColumn<int>("style");
        QTest::newRow("gradient") << 0;
        QTest::newRow("fill") << 1;
        QTest::newRow("ghost") << 2;
    }
    void loginPressed()
    {
        QFETCH(int, style);
        // The row's number indexes this array: 0 gradient, 1 fill, 2 ghost. Reordering it means
        // changing the rows as well.
        const LoginButtonStyle styles[] = {GoldGradientButtonStyle{true, 40},
                                           GoldFillButtonStyle{true, 42, 108},
                                           GhostButtonStyle{true, QColor(154, 148, 138)}};
        LoginButton b(QStringLiteral("确定"), styles[style]);
        b.resize(qMax(108, b.sizeHint().width()), b.sizeHint().height());
        const QPoint probe(4, b.height() / 2);
        QCOMPARE(renderOf(&b).pixelColor(probe).alpha(), 255);
        // setDown() switches to the pressed look without emitting a click. At opacity 0.88 the
        // alpha is 224, give or take 2, and it must return to 255 on release.
        b.setDown(true);
        QVERIFY(qAbs(renderOf(&b).pixelColor(probe).alpha() - qRound(0.88 * 255)) <= 2);
        b.setDown(false);
        QCOMPARE(renderOf(&b).pixelColor(probe).alpha(), 255);
    }

    void gradientFontByHeight_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("px");
        // 47 and 48 lie on either side of the step from 13 to 16 pixels; 40 and 56 confirm the
        // sizes further out. The requested height must also come back unchanged in the size hint.
        QTest::newRow("40") << 40 << 13;
        QTest::newRow("47") << 47 << 13;
        QTest::newRow("48") << 48 << 16;
        QTest::newRow("56") << 56 << 16;
    }
    void gradientFontByHeight()
    {
        QFETCH(int, height);
        QFETCH(int, px);
        LoginButton b(QStringLiteral("登录"), GoldGradientButtonStyle{true, height});
        QCOMPARE(b.font().pixelSize(), px);
        QCOMPARE(b.font().bold(), true);
        QCOMPARE(b.sizeHint().height(), height);
    }

    // What shows on the top edge: the border where there is one, else the fill itself.
    void borders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("edge");
        const QColor red(200, 30, 30);
        // The red fill is far from every border colour, so the edge pixel shows at once whether a
        // border was drawn over it.
        QTest::newRow("card dark, own fill: no border") << QStringLiteral("card") << true << red;
        QTest::newRow("card light, own fill: hairline")
            << QStringLiteral("card") << false << QColor(232, 227, 218);
        QTest::newRow("ghost night: no outline") << QStringLiteral("ghost") << true << QColor(28, 34, 46);
        QTest::newRow("ghost day: outline") << QStringLiteral("ghost") << false << QColor(232, 227, 218);
    }
    void borders()
    {
        QFETCH(QString, kind);
        QFETCH(bool, dark);
        QFETCH(QColor, edge);
        // Only the card reads the store; the ghost button takes its look from the flag in its
        // style, which is why the row's value is used twice.
        m_theme->setPref(dark ? ThemePref::dark : ThemePref::light);
        std::unique_ptr<QWidget> w;
        if (kind == u"card")
            w.reset(new ElevatedCard(m_theme.get(), 17, QColor(200, 30, 30)));
        else
            w.reset(new LoginButton(QStringLiteral("取消"), GhostButtonStyle{dark, QColor(139, 126, 106)}));
        w->resize(160, 40);
        const QImage img = renderOf(w.get());
        // Half way along the top edge of a 160 x 40 widget, well away from the corners.
        QCOMPARE_COLOR(img.pixelColor(80, 0), edge);
    }

    // The code button keeps its fixed 108 x 42 while the other two split the rest evenly despite
    // their different label lengths: 520 - 108 - 24 leaves 388, or 194 each.
    void flexibleLoginButtonsShareARow()
    {
        QWidget row;
        auto *lay = new QHBoxLayout(&row);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(12);
        auto *cancel = new LoginButton(QStringLiteral("取消"), GhostButtonStyle{true, QColor(154, 148, 138)});
        auto *submit = new LoginButton(QStringLiteral("提交注册并登录"), GoldGradientButtonStyle{true, 40});
        auto *code = new LoginButton(QStringLiteral("获取验证码"), GoldFillButtonStyle{true, 42, 108});
        // Adding the buttons to the layout makes them children of row, which deletes them when the
        // test ends.
        lay->addWidget(cancel);
        lay->addWidget(submit);
        lay->addWidget(code);
        row.resize(520, 60);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(code->size(), QSize(108, 42));
        QCOMPARE(cancel->width(), submit->width());
        QCOMPARE(cancel->width() + submit->width(), 520 - 108 - 2 * 12);
        QCOMPARE(cancel->height(), 40);
    }

    void agreeRowLinks_data()
    {
        QTest::addColumn<bool>("agreeBefore");
        QTest::newRow("unticked") << false;
        QTest::newRow("ticked") << true;
    }
    void agreeRowLinks()
    {
        QFETCH(bool, agreeBefore);
        LegalAgreeRow row(QColor(154, 148, 138), QColor(232, 163, 61));
        // Set before the spies exist, so a signal from this call is not counted.
        row.setAgree(agreeBefore);
        row.resize(row.sizeHint());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QSignalSpy legal(&row, &LegalAgreeRow::legalRequested);
        QSignalSpy agree(&row, &LegalAgreeRow::agreeChanged);
        // Children are looked up by object name, so renaming one in the row breaks this test.
        auto *terms = row.findChild<QAbstractButton *>(QStringLiteral("termsLink"));
        auto *privacy = row.findChild<QAbstractButton *>(QStringLiteral("privacyLink"));
        auto *box = row.findChild<QCheckBox *>(QStringLiteral("agreeBox"));
        QVERIFY(terms && privacy && box);
        QCOMPARE(terms->text(), QStringLiteral("《用户协议》"));
        QCOMPARE(privacy->text(), QStringLiteral("《隐私政策》"));

        QTest::mouseClick(terms, Qt::LeftButton, {}, terms->rect().center());
        QTest::mouseClick(privacy, Qt::LeftButton, {}, privacy->rect().center());
        QCOMPARE(legal.count(), 2);
        // The signal's argument tells the links apart: false for the terms, true for the privacy
        // policy. Following either must not touch the tick, hence the rows for both starting
        // states.
        QCOMPARE(legal.at(0).at(0).toBool(), false);
        QCOMPARE(legal.at(1).at(0).toBool(), true);
        QCOMPARE(row.agree(), agreeBefore);
        QCOMPARE(agree.count(), 0);

        box->click();
        QCOMPARE(row.agree(), !agreeBefore);
        QCOMPARE(agree.count(), 1);
        QCOMPARE(legal.count(), 2);
    }

    // Only the empty subtitle is left out: a blank one still takes its gap and width.
    void titleRowSubtitle()
    {
        PageTitleRow none(m_theme.get(), QStringLiteral("设置"), QString());
        PageTitleRow blank(m_theme.get(), QStringLiteral("设置"), QStringLiteral(" "));
        // Strictly more than the spacing, so the width of the single space must be counted as well
        // as the gap.
        QVERIFY(blank.sizeHint().width() > none.sizeHint().width() + PageTitleRow::spacing);
        QCOMPARE(none.sizeHint().height(), QvFont::lineHeight(QvFont::px(QvPalette::fontTitle)));
    }

    // The figure's gradient ends in the accent when only the top colour is given.
    void goldNumberDefaults()
    {
        GoldNumber n(m_theme.get(), QStringLiteral("888"), QColor(255, 0, 0));
        n.resize(n.sizeHint());
        // Scanned from the bottom up, and the first fully opaque pixel decides the test; blended
        // edge pixels are skipped. The top colour has no green at all, so the green channel shows
        // which end of the gradient was reached.
        const QImage img = renderOf(&n);
        // The lowest inked row is close to the bottom stop (the accent), not to the given top colour.
        for (int y = img.height() - 1; y >= 0; --y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() == 255) {
                    const QColor accent = QvPalette(true).primary();
                    QVERIFY2(qAbs(c.green() - accent.green()) < 40 && c.green() > 100,
                             qPrintable(describe(c)));
                    return;
                }
            }
        }
        QFAIL("the figure drew nothing");
    }

    void icons_data()
    {
        QTest::addColumn<QString>("name");
        // One row per name the icon set reports, so a newly added icon is tested without editing
        // this list.
        for (const QString &n : QvIcons::names())
            QTest::newRow(qPrintable(n)) << n;
    }
    void icons()
    {
        QFETCH(QString, name);
        QVERIFY(QvIcons::has(name));
        const QColor tint(10, 200, 90);
        const QPixmap pm = QvIcons::pixmap(name, 24, tint, 2.0);
        QCOMPARE(pm.deviceIndependentSize().toSize(), QSize(24, 24));
        const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Faint edge pixels lose colour precision when un-premultiplied, so only nearly
                // solid ones are compared.
                if (c.alpha() < 200)
                    continue;
                ++inked;
                // Rebuilt without alpha, so that coverage does not count as a colour difference
                // from the opaque tint.
                QVERIFY2(near(QColor(c.red(), c.green(), c.blue()), tint, 6), qPrintable(describe(c)));
            }
        }
        // Guards against an empty icon, for which the loop above would check nothing and pass.
        QVERIFY2(inked > 40, qPrintable(QString::number(inked)));
    }

    void unknownIconDrawsPlaceholder()
    {
        QVERIFY(!QvIcons::has(QStringLiteral("no.such.symbol")));
        // An unknown name still gives a pixmap of the requested size with something drawn in it.
        const QPixmap pm = QvIcons::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red);
        QCOMPARE(pm.size(), QSize(16, 16));
        const QImage img = pm.toImage();
        bool any = false;
        for (int y = 0; y < img.height() && !any; ++y)
            for (int x = 0; x < img.width() && !any; ++x)
                any = qAlpha(img.pixel(x, y)) > 0;
        QVERIFY(any);
        // A size of 0 must also give a non-null pixmap.
        QVERIFY(!QvIcons::pixmap(QString(), 0, Qt::red).isNull());
    }

    // Walks one sheet through its life: keys reach the default button or ask for cancellation, and
    // the sheet stays open until dismiss() is called.
    void sheetKeysAndClosing()
    {
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        auto *sheet = new QvSheet(&owner);
        int submits = 0;
        auto *field = new QLineEdit(sheet);
        auto *ok = new GoldPrimaryButton(
            m_theme.get(), QStringLiteral("确定"), true, [&submits] { ++submits; }, sheet);
        auto *lay = new QVBoxLayout(sheet);
        lay->addWidget(field);
        lay->addWidget(ok);
        sheet->setDefaultButton(ok);
        QSignalSpy cancels(sheet, &QvSheet::cancelRequested);
        sheet->present();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);

        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(submits, 1);
        // With the default button disabled, Enter must do nothing, so the count stays at 1. Return
        // and the keypad's Enter are separate key codes, and both are tried here.
        ok->setEnabled(false);
        QTest::keyClick(field, Qt::Key_Enter);
        QCOMPARE(submits, 1);

        // Escape only emits the request; hiding the sheet is left to whoever listens.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(cancels.count(), 1);
        QVERIFY(sheet->isVisible());

        sheet->close(); // the window's close button
        QCOMPARE(cancels.count(), 2);
        QVERIFY(sheet->isVisible());
        // Even accept(), which closes an ordinary QDialog, must leave the sheet open.
        sheet->accept();
        QVERIFY(sheet->isVisible());

        // The one call here that hides the sheet. It adds no cancel request, so the count stays at
        // 2, and the object lives on until it is deleted below.
        sheet->dismiss();
        QVERIFY(!sheet->isVisible());
        QCOMPARE(cancels.count(), 2);
        delete sheet;
    }

    void overlayLayers()
    {
        OverlayHost host;
        auto *page = new QWidget;
        host.setPage(page);
        auto *drawer = new QWidget;
        auto *modal = new QWidget;
        host.resize(300, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy shown(&host, &OverlayHost::layerShown);

        host.showLayer(drawer);
        host.showLayer(modal);
        QCOMPARE(shown.count(), 2);
        QVERIFY(host.isLayerShown(drawer) && host.isLayerShown(modal));
        // childAt() returns the topmost visible child at a point, here the centre of the 300 x 200
        // host, so it reveals the stacking order. The layer shown last is on top.
        QCOMPARE(host.childAt(150, 100), modal);

        host.showLayer(drawer); // raising a shown layer is not a new showing
        QCOMPARE(shown.count(), 2);
        QCOMPARE(host.childAt(150, 100), drawer);

        // The page and both layers must follow the host to its new size, not just the one on top.
        host.resize(500, 400);
        QCOMPARE(page->geometry(), QRect(0, 0, 500, 400));
        QCOMPARE(drawer->geometry(), QRect(0, 0, 500, 400));
        QCOMPARE(modal->geometry(), QRect(0, 0, 500, 400));

        // Hiding keeps the layer registered: drawer is still listed in layers() further down,
        // while the removed modal is not.
        host.hideLayer(drawer);
        QVERIFY(!host.isLayerShown(drawer));
        QCOMPARE(host.childAt(150, 100), modal);
        // QPointer turns null when its widget is destroyed. The check at the end runs the event
        // loop, so the host may delete a removed layer later rather than at once.
        QPointer<QWidget> gone(modal);
        host.removeLayer(modal);
        QCOMPARE(host.layers(), QList<QWidget *>{drawer});
        QCOMPARE(host.childAt(150, 100), page);
        QTRY_VERIFY(gone.isNull());
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc include after it is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
