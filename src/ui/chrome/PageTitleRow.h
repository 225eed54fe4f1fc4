#pragma once

#include "theme/ThemeBinding.h"

#include <QWidget>

// A page's title with an optional subtitle on the same baseline; fills the row's width with
// the texts at the leading edge. Only an empty subtitle is left out (a blank one is drawn).
class PageTitleRow : public QWidget
{
    Q_OBJECT
public:
    PageTitleRow(ThemeStore *theme, const QString &title, const QString &subtitle = {},
                 QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int spacing = 12;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    QString m_title;
    QString m_subtitle;
};
