#pragma once

#include "chrome/PlainButton.h"
#include "models/ShelfPkg.h"

#include <QWidget>

// Pieces of the package shelf sheet's look.

// A shelf chip: a capsule, filled with the accent while its shelf is shown.
class ShelfChip : public PlainButton
{
    Q_OBJECT
public:
    ShelfChip(ThemeStore *theme, const QString &key, const QString &label, std::function<void()> action,
              QWidget *parent = nullptr);

    QString key() const { return m_key; }
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_key;
    bool m_current = false;
};

// The column widths of the package table, shared by the header and the rows.
namespace PkgColumns {
inline constexpr int padX = 8;
inline constexpr int gap = 8;
inline constexpr int keyWidth = 160;
inline constexpr int profileWidth = 72;
// The three cells of a line of the given width: name (the free width), key, profile.
void cells(int width, QRect *name, QRect *key, QRect *profile, int top, int height);
} // namespace PkgColumns

// The table's header: "名称", "对象键", "类型".
class PkgHeader : public QWidget
{
    Q_OBJECT
public:
    explicit PkgHeader(ThemeStore *theme, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
};

// One package: name, object key and install profile ("—" when empty), each on one line.
class PkgRow : public PlainButton
{
    Q_OBJECT
public:
    PkgRow(ThemeStore *theme, const ShelfPkg &pkg, std::function<void()> action, QWidget *parent = nullptr);

    const ShelfPkg &pkg() const { return m_pkg; }
    void setPicked(bool picked);
    bool isPicked() const { return m_picked; }
    // What the "类型" cell shows.
    static QString profileText(const ShelfPkg &pkg);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShelfPkg m_pkg;
    bool m_picked = false;
};
