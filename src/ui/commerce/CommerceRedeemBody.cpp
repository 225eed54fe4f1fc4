/*
 * Builds the redeem page's widgets and keeps them in step with a CommercePageModel. Text typed
 * into the paste and search fields goes to the model, and its cardChanged, redeemChanged and
 * busyChanged signals lead back to refreshLeft, refreshList and refreshBusy, which copy its state
 * into labels, buttons, tabs and rows. Rows hold a copy of their card and send copy and redeem
 * actions to the same model. The constructor must create the widgets before it connects the
 * signals and runs the three refreshes, because these use the member pointers without checking
 * them.
 */
#include "CommerceRedeemBody.h"

#include "CommerceLabel.h"
#include "CommercePageModel.h"
#include "chrome/ChromePaint.h"
#include "chrome/ElevatedCard.h"
#include "chrome/GoldPrimaryButton.h"
#include "chrome/QuietButton.h"
#include "chrome/StatusPill.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "shell/ShellNav.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
using Tone = CommerceLabel::Tone;

// Rounded field background with the theme's hairline; the editor inside draws no frame.
class FieldFrame : public QWidget
{
public:
    // Puts the editor into a padded layout, which makes it a child of this frame and so ties its
    // lifetime to the frame. The editor can be any widget: the buy banner is wrapped the same way.
    // surfaceInBoth matters in the light theme, where it chooses between surface2 and white.
    FieldFrame(ThemeStore *theme, bool surfaceInBoth, QWidget *editor, int padX, int padY)
        : m_theme(theme, this, [this] { tint(); }), m_surfaceInBoth(surfaceInBoth), m_editor(editor)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(padX, padY, padX, padY);
        l->addWidget(editor);
        tint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QvPalette &p = m_theme.palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1 pixel pen is centred on its path. The half pixel inset keeps the whole stroke inside
        // the widget; on the bare rect its outer half would be clipped.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = ChromePaint::continuousRect(r, QvPalette::radiusControl);
        // The dark theme takes surface2 whatever the flag says; white appears in the light theme
        // when surfaceInBoth is false.
        painter.fillPath(shape, (m_surfaceInBoth || p.isDark()) ? p.surface2() : QColor(Qt::white));
        painter.strokePath(shape, QPen(p.hairline(), 1));
    }

private:
    void tint()
    {
        const QvPalette &p = m_theme.palette();
        // Starting from the editor's current palette keeps the colour roles that are not set
        // below.
        QPalette pal = m_editor->palette();
        pal.setColor(QPalette::Text, p.textPrimary());
        // A transparent base lets the rounded fill from paintEvent show through; an opaque one
        // would cover it with a square block.
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::PlaceholderText, p.textSecondary());
        m_editor->setPalette(pal);
    }

    ThemeBinding m_theme;
    bool m_surfaceInBoth;
    QWidget *m_editor;
};

// A state tab: a capsule behind the chosen one.
class StateTab : public PlainButton
{
public:
    // The action reports the tap to the model. Which tab ends up checked is decided by refreshList
    // from the model's filter, so the highlight follows the model.
    StateTab(ThemeStore *theme, const QString &title, std::function<void()> action)
        : PlainButton(theme, title, std::move(action))
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // Measured in bold even while the tab is drawn in normal weight, so choosing a tab does
        // not change its width and shift its neighbours. The 20 leaves 10 pixels on either side: a
        // title 36 pixels wide gives a tab of 56 by 28.
        return {QFontMetrics(QvFont::px(QvPalette::fontCaption, QFont::Bold)).horizontalAdvance(text()) + 20,
                28};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QvPalette &p = qv();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked())
            painter.fillPath(ChromePaint::capsule(rect()), p.surface2());
        // The weight must stay in step with sizeHint, which reserves room for the bold form.
        painter.setFont(QvFont::px(QvPalette::fontCaption, isChecked() ? QFont::Bold : QFont::Normal));
        painter.setPen(isChecked() ? p.textPrimary() : p.textSecondary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The copy symbol of a row.
class CopyButton : public PlainButton
{
public:
    // The title passed to the base is empty because paintEvent draws a symbol instead; the tooltip
    // is what tells the user its purpose.
    CopyButton(ThemeStore *theme, std::function<void()> action)
        : PlainButton(theme, QString(), std::move(action))
    {
        setToolTip(QStringLiteral("复制卡号"));
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isDown())
            painter.setOpacity(0.75);
        // The icon is requested for the screen's pixel ratio so that it stays sharp on scaled
        // displays, while the position below is in logical pixels: (18 - 13) / 2.0 = 2.5 from the
        // left and from the top.
        const qreal dpr = devicePixelRatioF();
        const QPixmap icon = QvIcons::pixmap(QStringLiteral("doc.on.doc"), 13, qv().textSecondary(), dpr);
        painter.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), icon);
    }
};

// One entry of the tab table. The value is handed to tapRedeemTab on a tap and compared with the
// model's filter in refreshList.
struct StateTabInfo
{
    // A UTF-16 literal can live in a constexpr table, which a QString cannot; the constructor
    // converts it with QString::fromUtf16.
    const char16_t *title;
    qint64 value;
};
// The order here is the order on screen. refreshList pairs m_tabs with this table by index, so the
// tabs must be created from it in sequence. Value 1 is also the card state for which a row offers
// redeeming.
constexpr StateTabInfo kTabs[] = {{u"全部", 0}, {u"未使用", 1}, {u"已使用", 2}, {u"已作废", 3}};
} // namespace

// ---- row

CommerceRedeemRow::CommerceRedeemRow(ThemeStore *theme, CommercePageModel *model, const RedeemCard &card,
                                     QWidget *parent)
    : QWidget(parent), m_theme(theme, this, [this] { refresh(); }), m_model(model), m_card(card)
{
    setFixedHeight(height);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    auto *codeLine = new QHBoxLayout;
    codeLine->setSpacing(8);
    // The label carries the shortened code, while the tooltip and the copy action use the full
    // one. Copying the label's text instead would give a code with an ellipsis in it.
    m_code = new CommerceLabel(theme, CommercePageModel::shownCode(card.code), QvPalette::fontSection,
                               QFont::Bold);
    m_code->setToolTip(card.code);
    codeLine->addWidget(m_code);
    m_copy = new CopyButton(theme, [this] {
        if (QClipboard *clip = QApplication::clipboard()) {
            clip->clear();
            clip->setText(m_card.code);
        }
        // The model is held in a QPointer, so a row that outlives it skips the call instead of
        // using a dangling pointer.
        if (m_model)
            m_model->noteCopied();
    });
    codeLine->addWidget(m_copy);
    codeLine->addStretch(1);
    texts->addLayout(codeLine);
    // A card without an expiry date shows a dash after 有效期, so the line keeps its form.
    m_detail = new CommerceLabel(theme,
                                 card.name + QStringLiteral(" · 有效期 ") +
                                     (card.expire.isEmpty() ? QStringLiteral("—") : card.expire),
                                 QvPalette::fontMini, QFont::Normal, Tone::secondary);
    m_detail->setElided(true);
    texts->addWidget(m_detail);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    m_pill = new StatusPill(theme, card.statusLabel);
    row->addWidget(m_pill);
    // In any other state no button is made and m_redeem stays null, which refresh() and users of
    // redeemButton() have to allow for.
    if (card.state == 1) {
        const QString code = card.code;
        // redeemRow first writes the code into the paste field and then starts the redeem, so the
        // left side shows what is being redeemed.
        m_redeem = new GoldPrimaryButton(theme, QStringLiteral("兑换开卡"), true, [this, code] {
            if (m_model)
                m_model->redeemRow(code);
        });
        row->addWidget(m_redeem);
    }
    // Runs last because it uses m_pill and m_redeem, which must exist by then.
    refresh();
}

// Called from the theme binding and from refreshBusy. It sets only what can change during a row's
// life: colours and the lock on the button. Card data never changes in place, since refreshList
// builds new rows instead. The model's redeeming flag is set by a check as well as by a redeem, so
// both lock the button.
void CommerceRedeemRow::refresh()
{
    const QvPalette &p = m_theme.palette();
    m_pill->setTone(m_card.state == 1 ? p.success() : p.textSecondary());
    // No second redeem while one runs.
    if (m_redeem && m_model)
        m_redeem->setEnabled(!m_model->redeeming());
}

void CommerceRedeemRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ChromePaint::continuousRect(rect(), QvPalette::radiusControl),
                     m_theme.palette().surface2());
}

// ---- body

CommerceRedeemBody::CommerceRedeemBody(ThemeStore *theme, CommercePageModel *model, QWidget *parent)
    : QWidget(parent), m_themeStore(theme), m_theme(theme, this), m_model(model)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    // Left: paste, check, redeem.
    auto *left = new QWidget;
    auto *lc = new QVBoxLayout(left);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(14);
    lc->addWidget(new CommerceLabel(theme, QStringLiteral("兑换开卡"), QvPalette::fontSection, QFont::Bold));
    auto *intro = new CommerceLabel(
        theme, QStringLiteral("可粘贴多张（逗号/空格/换行，最多 50），校验后开到自己名下。"),
        QvPalette::fontBody, QFont::Normal, Tone::secondary);
    intro->setWordWrap(true);
    lc->addWidget(intro);
    m_field = new QPlainTextEdit;
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setFont(QvFont::px(QvPalette::fontBody));
    // Together with the transparent base set by FieldFrame this leaves the frame's fill visible
    // behind the text.
    m_field->viewport()->setAutoFillBackground(false);
    // Set before textChanged is connected, so restoring the model's text does not come back as an
    // edit.
    m_field->setPlainText(model->card());
    auto *fieldFrame = new FieldFrame(theme, false, m_field, 10, 10);
    fieldFrame->setMinimumHeight(88);
    fieldFrame->setMaximumHeight(140);
    lc->addWidget(fieldFrame);
    // Starts without text; refreshLeft fills it and hides it when no code was recognised.
    m_count = new CommerceLabel(theme, QString(), QvPalette::fontCaption, QFont::Normal, Tone::secondary);
    lc->addWidget(m_count);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_check = new QuietButton(theme, QStringLiteral("校验"), [this] {
        if (m_model)
            m_model->startCheckCard();
    });
    // The model's text equals the field's here, because the textChanged handler below stores it on
    // each edit. The model splits it into codes itself.
    m_redeem = new GoldPrimaryButton(theme, redeemTitle(), true, [this] {
        if (m_model)
            m_model->startRedeemCard(m_model->card());
    });
    buttons->addWidget(m_check);
    buttons->addWidget(m_redeem);
    buttons->addStretch(1);
    lc->addLayout(buttons);
    lc->addStretch(1);
    auto *leftCard = new ElevatedCard(theme, QvPalette::cardPad, std::nullopt, left);
    // The left card has a fixed width and the right one is added with stretch 1, so extra window
    // width goes to the list.
    leftCard->setFixedWidth(leftWidth);
    leftCard->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(leftCard);

    // Right: banner, title row, tabs, list.
    auto *right = new QWidget;
    auto *rc = new QVBoxLayout(right);
    rc->setContentsMargins(0, 0, 0, 0);
    rc->setSpacing(12);
    auto *banner = new QWidget;
    banner->setFixedHeight(52);
    auto *bl = new QHBoxLayout(banner);
    bl->setContentsMargins(14, 0, 14, 0);
    bl->setSpacing(10);
    auto *bannerTexts = new QVBoxLayout;
    bannerTexts->setSpacing(2);
    bannerTexts->addWidget(
        new CommerceLabel(theme, QStringLiteral("没有激活码？"), QvPalette::fontBody, QFont::Bold));
    bannerTexts->addWidget(new CommerceLabel(theme, QStringLiteral("去购买兑换卡，开到自己名下"),
                                             QvPalette::fontCaption, QFont::Normal, Tone::secondary));
    bl->addLayout(bannerTexts);
    bl->addStretch(1);
    m_buy = new GoldPrimaryButton(theme, QStringLiteral("购买兑换卡"), true, [this] {
        if (m_model && m_model->nav())
            m_model->nav()->navigate(ShellPage::buy);
    });
    bl->addWidget(m_buy);
    // Used here for its background alone. The padding is 0 because the banner's own layout already
    // has margins of 14 at the sides.
    auto *bannerBox = new FieldFrame(theme, true, banner, 0, 0);
    rc->addWidget(bannerBox);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(
        new CommerceLabel(theme, QStringLiteral("激活码管理"), QvPalette::fontSection, QFont::Bold));
    titleRow->addStretch(1);
    m_search = new QLineEdit;
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("搜索卡号"));
    m_search->setFont(QvFont::px(QvPalette::fontCaption));
    // As with the paste field, the stored search is restored before the signal is connected.
    m_search->setText(model->cardSearch());
    auto *searchFrame = new FieldFrame(theme, true, m_search, 10, 0);
    searchFrame->setFixedSize(150, QvPalette::hControl);
    titleRow->addWidget(searchFrame);
    m_refresh = new QuietButton(theme, QStringLiteral("刷新"), [this] {
        if (m_model)
            m_model->startLoadRedeem();
    });
    titleRow->addWidget(m_refresh);
    rc->addLayout(titleRow);

    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(8);
    // Tabs are appended in table order, which keeps index i in m_tabs equal to index i in kTabs.
    for (const StateTabInfo &t : kTabs) {
        const qint64 value = t.value;
        auto *tab = new StateTab(theme, QString::fromUtf16(t.title), [this, value] {
            if (m_model)
                m_model->tapRedeemTab(value);
        });
        tabRow->addWidget(tab);
        m_tabs.append(tab);
    }
    tabRow->addStretch(1);
    rc->addLayout(tabRow);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *listBox = new QWidget;
    listBox->setAutoFillBackground(false);
    m_list = new QVBoxLayout(listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    // Stays in the layout for good as its first item and is shown or hidden by refreshList. The
    // stretch after it must remain last, since rows are inserted just before it and it pushes them
    // to the top.
    m_empty = new CommerceLabel(theme, QStringLiteral("暂无记录"), QvPalette::fontBody, QFont::Normal,
                                Tone::secondary);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 40, 0, 0);
    m_list->addWidget(m_empty);
    m_list->addStretch(1);
    scroll->setWidget(listBox);
    // Repeated because QScrollArea::setWidget turns autoFillBackground on; without this line the
    // list would paint over the card's background.
    listBox->setAutoFillBackground(false);
    rc->addWidget(scroll, 1);
    auto *rightCard = new ElevatedCard(theme, QvPalette::cardPad, std::nullopt, right);
    rightCard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(rightCard, 1);

    // setCard does nothing for equal text, so an edit that came from the model ends here and does
    // not loop.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (m_model)
            m_model->setCard(m_field->toPlainText());
        refreshLeft();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_model)
            m_model->setCardSearch(text);
    });
    // While the user types, the field already equals the model's text and is left alone. Calling
    // setPlainText then would throw the cursor back to the start and drop the undo history.
    connect(model, &CommercePageModel::cardChanged, this, [this] {
        // Only a change made elsewhere (a row's redeem, a success) rewrites the field.
        if (m_model && m_field->toPlainText() != m_model->card())
            m_field->setPlainText(m_model->card());
        refreshLeft();
    });
    // Covers a new list, another tab and a changed search, as the model announces them with the
    // same signal.
    connect(model, &CommercePageModel::redeemChanged, this, &CommerceRedeemBody::refreshList);
    connect(model, &CommercePageModel::busyChanged, this, &CommerceRedeemBody::refreshBusy);
    // Signals report later changes only, so the state the model already has is taken over here.
    refreshLeft();
    refreshList();
    refreshBusy();
}

// The number comes from the parsed codes, not from the raw text: three recognised codes give 已识别 3
// 张, and a field of separators hides the label.
void CommerceRedeemBody::refreshLeft()
{
    if (!m_model)
        return;
    const qsizetype n = m_model->redeemParsed().size();
    m_count->setVisible(n > 0);
    m_count->setFullText(QStringLiteral("已识别 %1 张").arg(n));
}

// Two questions are asked of the model: busy() locks the buttons, redeeming() picks the titles.
// Check and redeem share the redeeming flag, so both titles change during either one.
void CommerceRedeemBody::refreshBusy()
{
    if (!m_model)
        return;
    const bool busy = m_model->busy();
    m_check->setTitle(m_model->redeeming() ? QStringLiteral("校验中…") : QStringLiteral("校验"));
    m_redeem->setTitle(m_model->redeeming() ? QStringLiteral("兑换中…") : redeemTitle());
    m_check->setEnabled(!busy);
    m_redeem->setEnabled(!busy);
    // Rows have redeem buttons of their own that must be locked and released along with the left
    // side.
    for (CommerceRedeemRow *r : std::as_const(m_rows))
        r->refresh();
}

// Syncs the tabs first, then the rows. The tabs must be set before the early return, since a tap
// can change the filter while the cards are still the same.
void CommerceRedeemBody::refreshList()
{
    if (!m_model)
        return;
    for (qsizetype i = 0; i < m_tabs.size(); ++i)
        m_tabs.at(i)->setChecked(kTabs[i].value == m_model->redeemFilter());
    const QList<RedeemCard> cards = m_model->filteredRedeemCards();
    // At most one server page of rows: rebuilt when the list or the search changes.
    bool same = cards.size() == m_rows.size();
    // Compares by position, so a changed order counts as a difference too. Equal lists keep their
    // widgets and avoid a needless rebuild.
    for (qsizetype i = 0; same && i < cards.size(); ++i)
        same = m_rows.at(i)->card() == cards.at(i);
    // With no cards and no rows the first call returns here; m_empty has not been hidden at that
    // point, so it still shows.
    if (same)
        return;
    // Deleting a widget also removes it from its layout, so count() below is right again. Clearing
    // the list at once keeps dangling pointers out of m_rows.
    qDeleteAll(m_rows);
    m_rows.clear();
    for (const RedeemCard &c : cards) {
        auto *r = new CommerceRedeemRow(m_themeStore, m_model, c);
        // The last item is the stretch, so count() - 1 places a row before it and after earlier
        // rows. With the label and the stretch the count is 2 and the first row goes to index 1,
        // the second to index 2.
        m_list->insertWidget(m_list->count() - 1, r);
        m_rows.append(r);
    }
    m_empty->setVisible(cards.isEmpty());
}
