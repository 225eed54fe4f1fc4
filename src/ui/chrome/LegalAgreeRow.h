#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QCheckBox;
class QLabel;
class LinkTextButton;

// The agreement line of the signed-out screen: a "同意" checkbox, then the two document links
// joined by "与". The links only report which document to show; only the checkbox changes the
// agreement.
class LegalAgreeRow : public QWidget
{
    Q_OBJECT
public:
    LegalAgreeRow(const QColor &ink, const QColor &linkColor, QWidget *parent = nullptr);

    bool agree() const;
    void setAgree(bool agree);
    void setColors(const QColor &ink, const QColor &linkColor);

    static constexpr int fontPx = 12;
    static constexpr int spacing = 4;

signals:
    void agreeChanged(bool agree);
    // true for the privacy policy, false for the user agreement.
    void legalRequested(bool privacy);

private:
    QCheckBox *m_box;
    LinkTextButton *m_terms;
    QLabel *m_and;
    LinkTextButton *m_privacy;
};

// A borderless text button in one colour (used for the document links).
class LinkTextButton : public QAbstractButton
{
    Q_OBJECT
public:
    LinkTextButton(const QString &text, const QColor &color, const QFont &font, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
