/*
 * Builds the page once and from then on changes only colours, values and the open document. The
 * constructor puts a scroll area into an OverlayHost; buildContent() fills it from top to bottom
 * and collects the headings and the about labels in lists. refreshAbout() walks those lists to
 * colour and fill them, at the end of construction and again when the theme binding calls back.
 * The legal documents are layers over the scroll area, and setLegalPrivacy() is the one place that
 * opens, swaps or closes them.
 */
#include "SettingsPageView.h"

#include "SettingsRows.h"
#include "ThemeCard.h"
#include "chrome/ElevatedCard.h"
#include "chrome/PageTitleRow.h"
#include "common/OverlayHost.h"
#include "common/QvFont.h"
#include "legal/LegalModal.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// Works on a copy of the label's own palette, so roles other than the two text roles keep their
// colours.
void setInk(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
}
} // namespace

QString SettingsPageView::productName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("Zelqora Mac");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Zelqora Linux");
#else
    return QStringLiteral("Zelqora");
#endif
}

QString SettingsPageView::versionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.1.0") : version;
}

QString SettingsPageView::dataFolderText()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dir.isEmpty() ? QStringLiteral("—") : dir;
}

SettingsPageView::SettingsPageView(const AppContext &ctx, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_theme(ctx.theme, this, [this] { refreshAbout(); })
{
    setObjectName(QStringLiteral("settingsPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_host = new OverlayHost(this);
    outer->addWidget(m_host);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long about values wrap; with the horizontal bar
    // off, anything wider could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(buildContent());
    // Has to come after setWidget(), which turns the content's background filling on. With
    // viewport and content both unfilled, what lies behind the page shows through.
    scroll->widget()->setAutoFillBackground(false);
    m_host->setPage(scroll);
    // Comes last because the headings and about values are created without theme colours or text;
    // the lists it walks are filled by buildContent().
    refreshAbout();
}

QLabel *SettingsPageView::heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(QvFont::px(QvPalette::fontSection, QFont::Bold));
    // Remembered so that refreshAbout() can recolour it when the theme changes.
    m_headings.append(label);
    return label;
}

QWidget *SettingsPageView::buildContent()
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad);
    stack->setSpacing(QvPalette::pageGap);
    stack->addWidget(new PageTitleRow(m_ctx.theme, QStringLiteral("设置"),
                                      QStringLiteral("外观 · 协议 · 本机信息"), content));

    stack->addWidget(heading(QStringLiteral("外观主题"), content));
    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    for (const ThemePref pref : allThemePrefs()) {
        auto *card = new ThemeCard(m_ctx.theme, pref, content);
        m_cards.append(card);
        // The equal stretch of 1 shares the row's width evenly between the cards.
        cards->addWidget(card, 1, Qt::AlignVCenter);
    }
    stack->addLayout(cards);

    stack->addSpacing(8);
    stack->addWidget(heading(QStringLiteral("法律文件"), content));
    stack->addWidget(buildLegalCard());
    stack->addSpacing(8);
    stack->addWidget(heading(QStringLiteral("关于"), content));
    stack->addWidget(buildAboutCard());
    stack->addStretch(1);
    return content;
}

QWidget *SettingsPageView::buildLegalCard()
{
    // The rows run to the card's edges: the card itself adds no padding.
    auto *rows = new QWidget;
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // false here opens the user agreement; it does not mean closed. Closing is std::nullopt.
    m_termsRow =
        new SettingsLinkRow(m_ctx.theme, QStringLiteral("用户协议"), [this] { setLegalPrivacy(false); });
    m_termsRow->setObjectName(QStringLiteral("termsRow"));
    layout->addWidget(m_termsRow);
    layout->addWidget(new SettingsDivider(m_ctx.theme));
    m_privacyRow =
        new SettingsLinkRow(m_ctx.theme, QStringLiteral("隐私政策"), [this] { setLegalPrivacy(true); });
    m_privacyRow->setObjectName(QStringLiteral("privacyRow"));
    layout->addWidget(m_privacyRow);
    return new ElevatedCard(m_ctx.theme, 0, std::nullopt, rows);
}

QWidget *SettingsPageView::buildAboutCard()
{
    auto *rows = new QWidget;
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The order of these labels is a contract with the values array in refreshAbout(), which
    // matches them by index only: the third label gets values[2], the theme preference.
    for (const QString &label :
         {QStringLiteral("产品"), QStringLiteral("版本"), QStringLiteral("主题键"), QStringLiteral("数据")}) {
        auto *line = new QHBoxLayout;
        auto *name = new QLabel(label, rows);
        name->setFont(QvFont::px(QvPalette::fontCaption));
        // One fixed width for the names makes the values line up in a column.
        name->setFixedWidth(56);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *value = new QLabel(rows);
        value->setFont(QvFont::px(QvPalette::fontCaption));
        // Lets the user copy a value such as the version or the folder path.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(name, 0, Qt::AlignTop);
        line->addWidget(value, 1, Qt::AlignTop);
        layout->addLayout(line);
        m_about.append(std::pair(name, value));
    }
    return new ElevatedCard(m_ctx.theme, QvPalette::cardPad, std::nullopt, rows);
}

void SettingsPageView::refreshAbout()
{
    const QvPalette &p = m_theme.palette();
    for (QLabel *h : std::as_const(m_headings))
        setInk(h, p.textPrimary());
    const ThemeStore *store = m_theme.store();
    // One entry for each label of buildAboutCard(), in the same order. The loop below runs over
    // m_about, so a fifth label without a fifth value here would read past the end of the array.
    const QString values[] = {
        productName(),
        versionText(),
        QStringLiteral("qv.mac.themePref · ") + themePrefRaw(store ? store->pref() : ThemePref::dark),
        dataFolderText(),
    };
    for (qsizetype i = 0; i < m_about.size(); ++i) {
        setInk(m_about[i].first, p.textSecondary());
        setInk(m_about[i].second, p.textPrimary());
        m_about[i].second->setText(values[i]);
    }
}

QList<std::pair<QString, QString>> SettingsPageView::aboutRows() const
{
    QList<std::pair<QString, QString>> out;
    for (const auto &[name, value] : m_about)
        out.append(std::pair(name->text(), value->text()));
    return out;
}

LegalModal *SettingsPageView::legalModal() const
{
    return m_legalModal;
}

void SettingsPageView::setLegalPrivacy(std::optional<bool> privacy)
{
    // Asking for the document already open leaves its modal alone. An empty optional differs from
    // false, so the first request for the user agreement gets past this check.
    if (m_legalPrivacy == privacy)
        return;
    m_legalPrivacy = privacy;
    // Going from one document straight to the other takes the old layer down first, so the page
    // has at most one modal up.
    if (m_legalModal) {
        m_host->removeLayer(m_legalModal);
        m_legalModal = nullptr;
    }
    if (!privacy)
        return;
    // The modal closes through this same method, which keeps m_legalPrivacy and the layer in step:
    // the nested call stores the empty value, removes the layer and returns before building
    // another.
    m_legalModal = new LegalModal(m_ctx.theme, *privacy, [this] { setLegalPrivacy(std::nullopt); });
    m_legalModal->setObjectName(QStringLiteral("settingsLegalModal"));
    m_host->showLayer(m_legalModal);
    // Sends keyboard input to the document instead of the row that opened it.
    m_legalModal->setFocus();
}
