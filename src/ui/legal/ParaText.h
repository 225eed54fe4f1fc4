#pragma once

#include <QColor>
#include <QWidget>

// A block of prose that wraps to the width it is given and grows to its full height (never
// truncated), with extra space between its lines.
class ParaText : public QWidget
{
    Q_OBJECT
public:
    ParaText(const QString &text, const QFont &font, const QColor &color, int lineSpacing = 0,
             QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    int lineSpacing() const { return m_lineSpacing; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    int m_lineSpacing;
};
