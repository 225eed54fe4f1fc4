/*
 * Keeps one process-wide list of named views, each with a factory and a size, and a second list of
 * messages about refused registrations. Each add ends up in exactly one of them, and readers get
 * copies, so they cannot change what is stored.
 */
#include "GalleryRegistry.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
// Function-local statics: registrations run during static initialisation, in no set order.
QList<GalleryRegistry::Entry> &store()
{
    static QList<GalleryRegistry::Entry> entries;
    return entries;
}

QStringList &problemList()
{
    static QStringList problems;
    return problems;
}
} // namespace

bool GalleryRegistry::add(const QString &name, Factory factory, QSize size)
{
    // "wall-2" passes; "Wall", "a--b" and "-a" do not.
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    QString problem;
    if (!valid.match(name).hasMatch())
        problem = QStringLiteral("invalid view name \"%1\"").arg(name);
    else if (size.isEmpty())
        problem = QStringLiteral("view \"%1\" has an empty size").arg(name);
    else if (!factory)
        problem = QStringLiteral("view \"%1\" has no factory").arg(name);
    else if (std::any_of(store().cbegin(), store().cend(), [&](const Entry &e) { return e.name == name; }))
        problem = QStringLiteral("view \"%1\" is registered twice").arg(name);
    // Only the first failed check is reported, and the entry is dropped.
    if (!problem.isEmpty()) {
        problemList().append(problem);
        return false;
    }
    store().append({name, std::move(factory), size});
    return true;
}

QList<GalleryRegistry::Entry> GalleryRegistry::entries()
{
    // Sorting a copy by name hides the registration order, which is not fixed.
    QList<Entry> sorted = store();
    std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return sorted;
}

QStringList GalleryRegistry::problems()
{
    return problemList();
}
