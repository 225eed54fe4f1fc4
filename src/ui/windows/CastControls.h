#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

// The phone window's own controls, drawn in its fixed dark look whatever the theme.
namespace CastColors {
inline const QColor body{21, 26, 36};
inline const QColor top{26, 32, 44};
inline const QColor panel{24, 30, 42};
inline const QColor amber{232, 163, 61};
inline const QColor textDim{139, 148, 163};
inline const QColor textMid{220, 190, 130};
inline const QColor latency{72, 199, 142};
inline const QColor separator{52, 60, 76};
} // namespace CastColors

// A tinted control: icon button, text chip or rail button.
class CastTintButton : public QAbstractButton
{
    Q_OBJECT
public:
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    QString symbol() const { return m_symbol; }

protected:
    CastTintButton(const QString &symbol, const QString &title, QWidget *parent);
    QString m_symbol;
    QColor m_tint = CastColors::textMid;
};

// 22 × 22, a symbol at 12 px.
class CastIconButton : public CastTintButton
{
    Q_OBJECT
public:
    CastIconButton(const QString &symbol, const QString &tooltip, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *) override;
};

// A title on a faint rounded plate, 22 high and at least 40 wide.
class CastChip : public CastTintButton
{
    Q_OBJECT
public:
    CastChip(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
};

// 48 × 38: a symbol at 13 px above its title; the title is also the tooltip. On a short rail it
// shows its symbol alone in 48 × 26.
class CastRailButton : public CastTintButton
{
    Q_OBJECT
public:
    CastRailButton(const QString &symbol, const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override { return size(); }
    bool titled() const { return m_titled; }
    void setTitled(bool titled);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_titled = true;
};

// One line of text cut at the tail when short of room; gives way first in a row.
class CastLabel : public QWidget
{
    Q_OBJECT
public:
    CastLabel(const QFont &font, const QColor &color, Qt::Alignment align, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // What fits at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QColor m_color;
    Qt::Alignment m_align;
};
