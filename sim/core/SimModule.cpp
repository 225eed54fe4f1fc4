/*
 * Collects module factories as static registrars run and later returns them as a sorted copy, so
 * callers can loop over the entries without touching the shared list.
 */
#include "core/SimModule.h"

#include <algorithm>

std::vector<SimModuleRegistry::Entry> &SimModuleRegistry::storage()
{
    static std::vector<Entry> entries; // built on first use: safe from static initialisation order
    return entries;
}

void SimModuleRegistry::add(const char *name, Factory factory)
{
    storage().push_back({QString::fromLatin1(name), std::move(factory)});
}

std::vector<SimModuleRegistry::Entry> SimModuleRegistry::entries()
{
    std::vector<Entry> sorted = storage();
    std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return sorted;
}
