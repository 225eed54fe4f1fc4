#pragma once

#include "models/Product.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Pure helpers the commerce page uses to lay out the catalogue: money texts, category tabs, the
// package shelf of one category and its default choice, and the names of test products.
namespace CatalogUi {

// "%.2f" without a trailing ".00" ("12", "12.50", "100" for 99.999); "—" for inf and NaN. The
// text stays a plain decimal number: the page reads quote amounts back as numbers.
QString money(double amount);

// Distinct category names in order of first appearance.
QStringList cateTabs(const QList<Product> &products);

// The first package of at least 30 days, else of at least 7, else the first; none when empty.
std::optional<Product> preferredPackage(const QList<Product> &products);

// The packages of one category: preset "preset" keeps the pre-installed editions ("预装" in the
// name), "std" the others, anything else all; stably ordered by proDays, then sort.
QList<Product> packagesInCate(const QList<Product> &products, const QString &cate, const QString &preset);

// Names of the server's test rows, which customers must never see.
bool isFixtureName(const QString &name);

// Switch products are the ones without lease days of their own (proDays 0 or less).
bool isSwitchProduct(const Product &product);
// The products one shelf offers: the switch shelf only switch products, the buy and renew
// shelves only the others. Order is kept.
QList<Product> forShelf(const QList<Product> &products, bool switchShelf);

// A whole decimal number as the server writes prices ("19.90", "-3", "1e3"); no blanks, no
// currency signs. Shared by the product and quote readers.
std::optional<double> decimalText(const QString &text);

} // namespace CatalogUi
