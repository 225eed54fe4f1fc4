#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

// The products the stand-in sells. rows() is the "client/products" payload as the real server
// sends it: inconsistent value kinds, blanks around category names, test rows and broken rows that
// the client must drop. The list is fixed so tests can rely on it.
namespace CommerceCatalog {

struct Item
{
    QString id;
    QString name;
    int days = 0; // 0: a switch product
    double price = 0;
    QString cate; // as the client shows it (trimmed)
    int giftDays = 0;
    int sort = 0;
    bool stockOut = false; // orders are refused with "库存不足"
};

// The products a customer can order, in reply order (test and broken rows excluded).
const QList<Item> &items();
const Item *find(const QString &id);
QJsonArray rows();

} // namespace CommerceCatalog
