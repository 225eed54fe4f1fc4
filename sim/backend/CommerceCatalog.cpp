/*
 * Keeps one fixed product list and turns it into the JSON rows of the product reply. items() owns
 * the list, find() returns pointers into it, and rows() copies its entries through row(), alters a
 * few of the copies and appends extra rows. The altered values and extra rows exist only in that
 * reply, so find() does not return a row such as "t-1".
 */
#include "backend/CommerceCatalog.h"

#include <QJsonObject>

namespace {
// stockOut is left out, so a sold-out product's row looks like any other.
QJsonObject row(const CommerceCatalog::Item &item)
{
    return {{QStringLiteral("proId"), item.id},
            {QStringLiteral("proName"), item.name},
            {QStringLiteral("proDays"), item.days},
            {QStringLiteral("proPrice"), item.price},
            {QStringLiteral("cateName"), item.cate},
            {QStringLiteral("giftDays"), item.giftDays},
            {QStringLiteral("sort"), item.sort}};
}
} // namespace

const QList<CommerceCatalog::Item> &CommerceCatalog::items()
{
    // Built on the first call and kept until the program ends, which keeps the pointers from
    // find() valid. The order here is the reply order, not the "sort" order: a10-1 has sort 1 but
    // stands third.
    static const QList<Item> list{
        {QStringLiteral("a10-7"), QStringLiteral("安卓10 标准 7天"), 7, 12.0, QStringLiteral("安卓10"), 0, 2},
        {QStringLiteral("a10-30"), QStringLiteral("安卓10 标准 30天"), 30, 39.9, QStringLiteral("安卓10"), 3, 3},
        {QStringLiteral("a10-1"), QStringLiteral("安卓10 体验 1天"), 1, 2.5, QStringLiteral("安卓10"), 0, 1},
        {QStringLiteral("a10-30p"), QStringLiteral("安卓10 预装 30天"), 30, 45.0, QStringLiteral("安卓10"), 0, 4},
        {QStringLiteral("a12-30"), QStringLiteral("安卓12 标准 30天"), 30, 59.0, QStringLiteral("安卓12"), 5, 1},
        {QStringLiteral("a12-90"), QStringLiteral("安卓12 标准 90天"), 90, 159.0, QStringLiteral("安卓12"), 15, 2},
        {QStringLiteral("a12-7p"), QStringLiteral("安卓12 预装 7天"), 7, 19.9, QStringLiteral("安卓12"), 0, 3},
        {QStringLiteral("pro-30"), QStringLiteral("安卓12 Pro 标准 30天"), 30, 89.0, QStringLiteral("安卓12 Pro"), 0, 1},
        {QStringLiteral("pro-90p"), QStringLiteral("安卓12 Pro 预装 90天"), 90, 239.0, QStringLiteral("安卓12 Pro"), 0, 2, true},
        {QStringLiteral("sw-a12"), QStringLiteral("换机 安卓12"), 0, 5.0, QStringLiteral("安卓12"), 0, 9},
        {QStringLiteral("sw-pro"), QStringLiteral("换机 安卓12 Pro"), 0, 8.0, QStringLiteral("安卓12 Pro"), 0, 9},
    };
    return list;
}

// The id must match exactly; an unknown or empty id gives nullptr, which callers have to check.
const CommerceCatalog::Item *CommerceCatalog::find(const QString &id)
{
    for (const Item &item : items()) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

QJsonArray CommerceCatalog::rows()
{
    QJsonArray out;
    for (const Item &item : items()) {
        // r is a copy, so the overrides below change this reply but not the prices and days that
        // find() returns.
        QJsonObject r = row(item);
        // Value kinds vary from row to row on the real server.
        if (item.id == QLatin1String("a12-90"))
            r.insert(QStringLiteral("proPrice"), QStringLiteral("159.00"));
        if (item.id == QLatin1String("pro-30"))
            r.insert(QStringLiteral("proDays"), QStringLiteral("30"));
        if (item.id == QLatin1String("a12-30"))
            r.insert(QStringLiteral("cateName"), QStringLiteral(" 安卓12\n"));
        out.append(r);
    }
    // Rows the client must drop: test products and rows without an id or lease days.
    out.append(row({QStringLiteral("t-1"), QStringLiteral("Test 30 天"), 30, 0.01, QStringLiteral("安卓10")}));
    out.append(row({QStringLiteral("t-2"), QStringLiteral("云机 fixture"), 30, 0.01, QStringLiteral("安卓12")}));
    out.append(row({QStringLiteral("t-3"), QStringLiteral("NO-PERM 套餐"), 7, 0.01, QStringLiteral("安卓12")}));
    out.append(row({QStringLiteral("t-4"), QStringLiteral("x__DEBUG"), 7, 0.01, QStringLiteral("安卓10")}));
    QJsonObject numericId = row({QStringLiteral("x"), QStringLiteral("安卓10 标准 14天"), 14, 25.0, QStringLiteral("安卓10")});
    // insert() replaces the text "x", so this row carries its id as a number.
    numericId.insert(QStringLiteral("proId"), 4242);
    out.append(numericId);
    QJsonObject noDays = row({QStringLiteral("a10-nodays"), QStringLiteral("安卓10 标准"), 0, 25.0, QStringLiteral("安卓10")});
    // The key is removed altogether, because a proDays of 0 is what switch products send.
    noDays.remove(QStringLiteral("proDays"));
    out.append(noDays);
    return out;
}
