#pragma once

#include "models/CsMsg.h"
#include "theme/ThemeBinding.h"

#include <QWidget>
#include <functional>

// One row's content in the support log. The log places it at the row's side and asks its size
// for the width a row leaves.
class CsBubble : public QWidget
{
    Q_OBJECT
public:
    CsBubble(ThemeStore *theme, CsMsg msg, QWidget *parent = nullptr);

    const CsMsg &message() const { return m_msg; }
    bool ownSide() const;
    virtual QSize sizeFor(int maxWidth) const = 0;

signals:
    // The content's size changed (a picture arrived).
    void resized();

protected:
    const QvPalette &qv() const { return m_theme.palette(); }
    // The rounded bubble shape with its fill and one-pixel stroke.
    void paintFrame(QPainter &painter, const QColor &fill, const QColor &stroke) const;

private:
    ThemeBinding m_theme;
    CsMsg m_msg;
};

// Text: the message body, wrapped, on the side's colours.
class CsTextBubble : public CsBubble
{
    Q_OBJECT
public:
    CsTextBubble(ThemeStore *theme, CsMsg msg, QWidget *parent = nullptr);
    QSize sizeFor(int maxWidth) const override;
    QString text() const { return message().body; }
    QColor textColor() const;
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The log lays every row out again on each change; the text is wrapped once per width.
    mutable int m_measuredFor = -1;
    mutable QSize m_measured;
};

// A file: its name and "点击下载"; a click downloads it.
class CsAttachRow : public CsBubble
{
    Q_OBJECT
public:
    CsAttachRow(ThemeStore *theme, CsMsg msg, std::function<void()> onClick, QWidget *parent = nullptr);
    QSize sizeFor(int maxWidth) const override;
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onClick;
};

// The support desk's fill and stroke of a bubble, the user's own side's too.
namespace CsBubbleColors {
QColor text(const QvPalette &p, bool own);
QColor fill(const QvPalette &p, bool own);
QColor stroke(const QvPalette &p, bool own);
} // namespace CsBubbleColors
