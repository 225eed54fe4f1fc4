/*
 * Shapes an already parsed product list for the shelves and handles its price texts. Each function
 * takes its input by value or const reference and returns a new result, so calls don't affect each
 * other. forShelf splits products by isSwitchProduct, while cateTabs and packagesInCate work on
 * exact category names. preferredPackage depends on list order, so the order from packagesInCate
 * makes it pick the shortest package that qualifies.
 */
#include "CatalogUi.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

QString CatalogUi::money(double amount)
{
    if (!std::isfinite(amount))
        return QStringLiteral("—");
    // asprintf ignores the locale and writes a point, which the suffix test below relies on.
    QString text = QString::asprintf("%.2f", amount);
    if (text.endsWith(QLatin1String(".00")))
        text.chop(3);
    return text;
}

QStringList CatalogUi::cateTabs(const QList<Product> &products)
{
    QStringList tabs;
    for (const Product &p : products) {
        if (!tabs.contains(p.cateName))
            tabs.append(p.cateName);
    }
    return tabs;
}

std::optional<Product> CatalogUi::preferredPackage(const QList<Product> &products)
{
    // The comparison is strict, so 29 means 30 days or more. Packages of 1, 7, 30 and 90 days give
    // 30; 1 and 7 give 7.
    for (const qint64 floor : {29, 6}) {
        const auto it = std::find_if(products.cbegin(), products.cend(),
                                     [floor](const Product &p) { return p.proDays > floor; });
        if (it != products.cend())
            return *it;
    }
    if (products.isEmpty())
        return std::nullopt;
    return products.first();
}

QList<Product> CatalogUi::packagesInCate(const QList<Product> &products, const QString &cate,
                                         const QString &preset)
{
    const QString marker = QStringLiteral("预装");
    const bool onlyPreset = preset == QLatin1String("preset");
    const bool onlyStd = preset == QLatin1String("std");
    QList<Product> out;
    for (const Product &p : products) {
        if (p.cateName != cate)
            continue;
        const bool isPreset = p.proName.contains(marker);
        if ((onlyPreset && !isPreset) || (onlyStd && isPreset))
            continue;
        out.append(p);
    }
    // Packages equal in both proDays and sort keep their catalogue order, because the sort is
    // stable.
    std::stable_sort(out.begin(), out.end(), [](const Product &a, const Product &b) {
        if (a.proDays != b.proDays)
            return a.proDays < b.proDays;
        return a.sort < b.sort;
    });
    return out;
}

bool CatalogUi::isFixtureName(const QString &name)
{
    const QString lower = name.toLower();
    // "test" counts only at the start, so "Latest" passes; the words below count anywhere.
    if (lower.startsWith(QLatin1String("test")))
        return true;
    for (const char *word : {"should-fail", "no-perm", "no_perm", "fixture", "__debug"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

bool CatalogUi::isSwitchProduct(const Product &product)
{
    return product.proDays <= 0;
}

QList<Product> CatalogUi::forShelf(const QList<Product> &products, bool switchShelf)
{
    QList<Product> out;
    for (const Product &p : products) {
        if (isSwitchProduct(p) == switchShelf)
            out.append(p);
    }
    return out;
}

std::optional<double> CatalogUi::decimalText(const QString &text)
{
    // \z, unlike $, also rejects a trailing line break. "5." and ".5" match, a lone "." doesn't.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // "1e999" fits the pattern but exceeds a double, so it is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
