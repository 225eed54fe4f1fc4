/*
 * Plain value type for one offer, where equality compares each field, proPrice included, exactly.
 */
#pragma once

#include <QString>

// A lease package for sale.
struct Product
{
    QString proId;
    QString proName;
    double proPrice = 0;
    qint64 proDays = 0;
    qint64 giftDays = 0;
    QString cateName;
    qint64 sort = 0;

    bool operator==(const Product &) const = default;
};
