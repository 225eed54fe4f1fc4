/*
 * Turns the conversation's messages into a column of bubble widgets and decides when to scroll and
 * when to load pictures. New rows arrive through insertRows, which starts the scroll and then
 * calls relayout, the one place that positions rows and sizes the content. Changes in the
 * content's size come back as scroll bar signals, where m_pinned decides whether the view follows.
 * While the animation runs, both the pin and picture loading are left alone; its finished handler
 * catches up.
 */
#include "SupportLog.h"

#include "CsBubbles.h"
#include "CsImageBubble.h"
#include "SupportConversation.h"
#include "common/QvFont.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVariantAnimation>

namespace {
constexpr int kPlaceholderTop = 24;
constexpr int kScrollMs = 250;
} // namespace

SupportLog::SupportLog(ThemeStore *theme, SupportConversation *chat, QWidget *parent)
    : QScrollArea(parent), m_theme(theme, this, [this] { applyTheme(); }), m_chat(chat),
      m_content(new QWidget), m_placeholder(new QLabel(m_content)), m_scroll(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("supportLog"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout sizes the content itself, so the scroll area must not stretch it.
    setWidgetResizable(false);
    setWidget(m_content);
    m_placeholder->setObjectName(QStringLiteral("supportPlaceholder"));
    m_placeholder->setFont(QvFont::px(13));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_scroll->setDuration(kScrollMs);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);
    m_scroll->setStartValue(0.0);
    m_scroll->setEndValue(1.0);
    // Heads for the bottom as it stands at each step: the range still grows when the scroll bar
    // appears and narrows the rows.
    connect(m_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        QScrollBar *bar = verticalScrollBar();
        // From 100 with a maximum of 500, half way gives 300; if the maximum has grown to 600 by
        // then, it gives 350.
        bar->setValue(m_scrollFrom + qRound((bar->maximum() - m_scrollFrom) * v.toReal()));
    });
    // Rows passed over on the way down are not "in view": pictures wait for the scroll to end.
    connect(m_scroll, &QVariantAnimation::finished, this, [this] {
        if (m_pinned)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        revealVisible();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Steps of the animation land short of the maximum and would otherwise clear the pin.
        if (scrolling())
            return;
        // Where the user (or the end of a scroll) leaves the log decides whether it follows growth.
        m_pinned = value >= verticalScrollBar()->maximum();
        revealVisible();
    });
    // A row that grows at the end (a picture arriving) would push the newest row out of view.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_pinned && !scrolling())
            verticalScrollBar()->setValue(maximum);
    });
    connect(chat, &SupportConversation::rowsInserted, this, &SupportLog::insertRows);
    connect(chat, &SupportConversation::bootingChanged, this, [this] {
        updatePlaceholder();
        relayout();
    });
    applyTheme();
    updatePlaceholder();
}

QString SupportLog::placeholderText() const
{
    // Asks isHidden, not isVisible, so the answer holds while the log itself is not on screen.
    return m_placeholder->isHidden() ? QString() : m_placeholder->text();
}

CsBubble *SupportLog::bubble(qint64 id) const
{
    for (CsBubble *b : m_bubbles) {
        if (b->message().id == id)
            return b;
    }
    return nullptr;
}

bool SupportLog::scrolling() const
{
    return m_scroll->state() == QAbstractAnimation::Running;
}

void SupportLog::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    const QColor back = p.isDark() ? QColor(18, 23, 31) : QColor(243, 240, 234);
    // Both get the colour, since the content can be shorter than the viewport and leave part of it
    // bare.
    for (QWidget *w : {static_cast<QWidget *>(viewport()), m_content}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, back);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    QPalette pal = m_placeholder->palette();
    pal.setColor(QPalette::WindowText, p.textSecondary());
    m_placeholder->setPalette(pal);
}

CsBubble *SupportLog::makeBubble(const CsMsg &msg)
{
    ThemeStore *theme = m_theme.store();
    // The callbacks hold a guarded pointer, so a click after the conversation is gone does
    // nothing.
    QPointer<SupportConversation> chat(m_chat);
    // Images carry a file too, so this test must come before the plain attachment case.
    if (msg.hasFile && msg.isImage()) {
        const qint64 id = msg.id;
        const QString name = msg.fileName;
        return new CsImageBubble(
            theme, msg, m_chat,
            [chat, id, name](const QImage &image) {
                if (chat)
                    chat->setPreview(SupportConversation::CsPreview{id, image, name});
            },
            m_content);
    }
    if (msg.hasFile) {
        return new CsAttachRow(
            theme, msg,
            [chat, msg] {
                if (chat)
                    chat->downloadAttach(msg);
            },
            m_content);
    }
    return new CsTextBubble(theme, msg, m_content);
}

// Expects final positions in ascending order, the form SupportThread::merge returns. With bubbles
// for ids 10 and 30 and new ids 20 and 40, rows are 1 and 3: inserting at 1 first makes index 3
// valid and keeps m_bubbles in step with the message list.
void SupportLog::insertRows(const QList<int> &rows)
{
    if (!m_chat)
        return;
    const QList<CsMsg> &messages = m_chat->messages();
    for (int row : rows) {
        CsBubble *bubble = makeBubble(messages.at(row));
        connect(bubble, &CsBubble::resized, this, &SupportLog::relayout);
        m_bubbles.insert(row, bubble);
        // A child added to a parent already on screen stays hidden until shown.
        bubble->show();
    }
    updatePlaceholder();
    // The scroll starts first, so rows passed on the way down are not taken as seen.
    scrollToEnd();
    relayout();
}

// Connecting wins over everything, even when rows exist; otherwise a line shows only while the log
// is empty.
void SupportLog::updatePlaceholder()
{
    QString text;
    if (m_chat && m_chat->booting())
        text = QStringLiteral("连接中…");
    else if (m_bubbles.isEmpty())
        text = m_chat && m_chat->personal() ? QStringLiteral("跟本租户值班打个招呼")
                                            : QStringLiteral("终端用户可在此联系值班");
    m_placeholder->setText(text);
    m_placeholder->setHidden(text.isEmpty());
}

// Stacks the rows from the top and may run again at any time, as it derives everything from the
// current viewport width. At 360 wide a row may take 360 - 28 - 36 = 296, and an own bubble 200
// wide sits at x = 146.
void SupportLog::relayout()
{
    const int width = viewport()->width();
    int y = pad;
    if (!m_placeholder->isHidden()) {
        y += kPlaceholderTop;
        const int h = QvFont::lineHeight(m_placeholder->font());
        m_placeholder->setGeometry(pad, y, std::max(0, width - 2 * pad), h);
        y += h + spacing;
    }
    // Stays at least 1 when the viewport is narrower than the margins.
    const int limit = std::max(1, width - 2 * pad - sideGap);
    for (CsBubble *bubble : std::as_const(m_bubbles)) {
        const QSize size = bubble->sizeFor(limit);
        const int x = bubble->ownSide() ? width - pad - size.width() : pad;
        bubble->setGeometry(x, y, size.width(), size.height());
        y += size.height() + spacing;
    }
    // Takes back the gap after the last item: rows of 40 and 60 bring y to 134, then 124, and the
    // content ends at 138.
    if (!m_bubbles.isEmpty() || !m_placeholder->isHidden())
        y -= spacing;
    m_content->resize(width, y + pad);
    if (!scrolling())
        revealVisible();
}

// Pins the log even if the user had scrolled up. A scroll under way restarts from where the bar
// stands now.
void SupportLog::scrollToEnd()
{
    if (m_bubbles.isEmpty())
        return;
    m_scroll->stop();
    m_pinned = true;
    m_scrollFrom = verticalScrollBar()->value();
    m_scroll->start();
}

void SupportLog::revealVisible()
{
    if (!isVisible())
        return;
    // The visible part in the content's coordinates, the same ones the bubbles' geometry uses.
    const QRect view(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    for (CsBubble *bubble : std::as_const(m_bubbles)) {
        if (auto *image = qobject_cast<CsImageBubble *>(bubble); image && !image->loadStarted()) {
            if (view.intersects(image->geometry()))
                image->reveal();
        }
    }
}

bool SupportLog::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize)
        relayout();
    return QScrollArea::viewportEvent(event);
}

void SupportLog::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Pictures are not revealed while the log is hidden, so showing it has to lay out and look
    // again.
    relayout();
}
