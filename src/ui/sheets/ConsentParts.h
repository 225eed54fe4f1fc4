#pragma once

#include "chrome/PlainButton.h"

#include <QWidget>

class QTextLayout;

// Pieces of the consent sheet's look.

// The agreement box: a filled check mark in the accent when ticked, an empty square otherwise.
class ConsentCheckBox : public PlainButton
{
    Q_OBJECT
public:
    ConsentCheckBox(ThemeStore *theme, std::function<void()> action, QWidget *parent = nullptr);

    void setTicked(bool ticked);
    bool isTicked() const { return m_ticked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_ticked = false;
};

// The agreement sentence as one paragraph: the lead text, the document link inline in the accent
// (12 semibold) and the tail, wrapping at the width it is given. Only the link's own glyphs take
// clicks; a click there runs the action.
class ConsentAgreeText : public PlainButton
{
    Q_OBJECT
public:
    ConsentAgreeText(ThemeStore *theme, const QString &lead, const QString &link, const QString &tail,
                     std::function<void()> action, QWidget *parent = nullptr);

    QString lead() const { return m_lead; }
    QString link() const { return m_link; }
    QString tail() const { return m_tail; }
    // The whole sentence as it reads.
    QString sentence() const { return m_lead + m_link + m_tail; }

    // Where the link's glyphs lie (one rectangle per line it spans) at the current width.
    QList<QRectF> linkRects() const;
    // Lines the paragraph takes at the given width.
    int lineCountFor(int width) const;
    // The height of the first line, for aligning the check box with it.
    int firstLineHeight() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // Lays the sentence out at width; the link in linkColor when one is given.
    void layOut(QTextLayout &layout, int width, qreal *height, const QColor &linkColor = {}) const;

    QString m_lead;
    QString m_link;
    QString m_tail;
};

// A rounded box in surface2 behind the risk notes.
class ConsentTipsBox : public QWidget
{
    Q_OBJECT
public:
    explicit ConsentTipsBox(ThemeStore *theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
};
