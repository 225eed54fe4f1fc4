/*
 * Lays out the top strip and ties its parts to shared state. The search field and ShellNav's
 * device filter update each other, while the status line and count chip follow the session store's
 * signals. The chips act on the theme and the store and leave the display to the signals that come
 * back. Colours are read from the palette when painting, or set again by a theme callback where a
 * child widget holds them.
 */
#include "ShellTopBar.h"

#include "AccountButton.h"
#include "ShellNav.h"
#include "async/Async.h"
#include "chrome/ChromePaint.h"
#include "chrome/HeaderChip.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "login/LoginArt.h"
#include "session/SessionStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace {
constexpr int kGap = 10;
// Width the status line asks for, whatever its text.
constexpr int kMinGap = 8;

} // namespace

ShellStatusLine::ShellStatusLine(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this)
{
    setFont(QvFont::px(QvPalette::fontCaption));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ShellStatusLine::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    setToolTip(text);
    // A repaint is enough: the size hint does not depend on the text, so the layout need not run
    // again.
    update();
}

QSize ShellStatusLine::sizeHint() const
{
    // A long banner must not widen the bar, so the width is constant and the layout's stretch
    // supplies the rest.
    return {kMinGap, QvFont::lineHeight(font())};
}

QSize ShellStatusLine::minimumSizeHint() const
{
    return sizeHint();
}

void ShellStatusLine::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(m_theme.palette().textSecondary());
    painter.setFont(font());
    // Cutting while painting fits the text to the present width, so a resize needs no stored short
    // form.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width()));
}

ShellLogo::ShellLogo(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this)
{
    setFixedSize(132, 36);
}

void ShellLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    LoginArt::paintLogo(painter, QRectF(rect()), m_theme.palette().isDark());
}

ShellSearchField::ShellSearchField(ThemeStore *theme, ShellNav *nav, QWidget *parent)
    : QWidget(parent), m_theme(theme, this, [this] { applyTheme(); })
{
    setObjectName(QStringLiteral("shellSearch"));
    setFixedHeight(QvPalette::hControl);
    setMaximumWidth(maxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);
    m_symbol = new QLabel(this);
    layout->addWidget(m_symbol);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("shellSearchEdit"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(QStringLiteral("搜索设备 / ID"));
    m_edit->setFont(QvFont::px(QvPalette::fontBody));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    layout->addWidget(m_edit, 1);
    // Filled before the signals are connected, so taking over the existing filter does not send it
    // back as an edit.
    m_edit->setText(nav->deviceFilter());
    connect(m_edit, &QLineEdit::textChanged, nav, &ShellNav::setDeviceFilter);
    // Typing comes back here with the text the field already holds. Setting it again would move
    // the cursor to the end, which would disturb an edit in the middle of a word. Only a change
    // made elsewhere gets through.
    connect(nav, &ShellNav::deviceFilterChanged, m_edit, [this](const QString &text) {
        if (m_edit->text() != text)
            m_edit->setText(text);
    });
    // applyTheme uses the label and the edit, so its first run waits until both exist.
    applyTheme();
}

void ShellSearchField::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    const int box = QvIcons::boxFor(12);
    m_symbol->setPixmap(
        QvIcons::pixmap(QStringLiteral("magnifyingglass"), box, p.textSecondary(), devicePixelRatioF()));
    m_symbol->setFixedSize(box, box);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, p.textPrimary());
    // The edit's own background would cover the rounded ground that paintEvent draws behind it.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, p.textSecondary());
    m_edit->setPalette(pal);
}

void ShellSearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QvPalette &p = m_theme.palette();
    // The half-pixel inset keeps the smoothed edge inside the widget: at a width of 400 the shape
    // runs from 0.5 to 399.5.
    const QPainterPath shape =
        ChromePaint::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QvPalette::radiusControl);
    painter.fillPath(shape, p.isDark() ? QColor(22, 27, 36) : p.surface2());
}

// Three devices and no note give "设备 3"; with a note, the note follows the prefix and the number
// is dropped.
QString ShellTopBar::countTitle(qsizetype devices, const QString &capNote)
{
    return QStringLiteral("设备 ") + (capNote.isEmpty() ? QString::number(devices) : capNote);
}

ShellTopBar::ShellTopBar(const AppContext &ctx, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_theme(ctx.theme, this, [this] { refreshCount(); })
{
    // Release builds drop this check, and the code below uses both pointers directly, so the
    // caller must supply them.
    Q_ASSERT(ctx.nav && ctx.session);
    setObjectName(QStringLiteral("shellTopBar"));
    setFixedHeight(QvPalette::hBar);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(QvPalette::pagePad, 0, QvPalette::pagePad, 0);
    layout->setSpacing(kGap);

    layout->addWidget(new ShellLogo(ctx.theme, this));
    m_search = new ShellSearchField(ctx.theme, ctx.nav, this);
    // Search and status have equal stretch and share the spare width until the search reaches its
    // maxWidth of 400; the status line takes what is left.
    layout->addWidget(m_search, 1);

    // The store's one line of outcome (sign-in greeting, profile and avatar results, refusals)
    // lives in the flexible gap, so it never pushes the chips away.
    m_status = new ShellStatusLine(ctx.theme, this);
    m_status->setObjectName(QStringLiteral("shellStatus"));
    layout->addWidget(m_status, 1);

    ThemeStore *theme = ctx.theme;
    m_themeChip = new HeaderChip(
        theme, QStringLiteral("主题"), QStringLiteral("paintpalette"), std::nullopt,
        [theme] {
            if (theme)
                theme->toggle();
        },
        this);
    m_themeChip->setObjectName(QStringLiteral("themeChip"));
    layout->addWidget(m_themeChip);
    // The zero is a placeholder until refreshCount runs at the end of the constructor. The chip
    // gets an empty action, as it only displays.
    m_countChip = new HeaderChip(theme, countTitle(0), {}, m_theme.palette().success(), {}, this);
    m_countChip->setObjectName(QStringLiteral("countChip"));
    layout->addWidget(m_countChip);
    SessionStore *session = ctx.session;
    // The click only starts the store's task; a new count reaches the bar through devicesChanged.
    m_refreshChip = new HeaderChip(
        theme, QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"), std::nullopt,
        [session] { Async::spawn(session, session->refreshDevicesAndThumbs()); }, this);
    m_refreshChip->setObjectName(QStringLiteral("refreshChip"));
    layout->addWidget(m_refreshChip);
    m_account = new AccountButton(theme, this);
    layout->addWidget(m_account);

    connect(session, &SessionStore::devicesChanged, this, &ShellTopBar::refreshCount);
    connect(session, &SessionStore::bannerChanged, this,
            [this] { m_status->setText(m_ctx.session->banner()); });
    // A banner set before the bar existed, such as a sign-in greeting, has already sent its
    // signal, so it is read once here.
    m_status->setText(session->banner());
    refreshCount();
}

// Serves theme changes, devicesChanged and the constructor alike, and needs m_countChip to exist.
void ShellTopBar::refreshCount()
{
    // The accent is the theme's success colour, so it follows a theme change too.
    m_countChip->setAccent(m_theme.palette().success());
    m_countChip->setTitle(countTitle(m_ctx.session->devices().size(), m_ctx.session->devicesCapNote()));
}

void ShellTopBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QvPalette &p = m_theme.palette();
    painter.fillRect(rect(), p.isDark() ? QColor::fromRgbF(0.10f, 0.13f, 0.20f, 0.92f) : QColor(Qt::white));
    // The hairline is the bottom pixel row, painted over the ground.
    painter.fillRect(QRect(0, height() - 1, width(), 1), p.hairline());
}
