#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// The devices page's own small value types.

enum class CellSize
{
    sm,
    mid,
    lg
};

enum class StaffScope
{
    leased,
    idle
};

// What the app picker does with the chosen app.
enum class AppPickPurpose
{
    run,
    uninstall
};

enum class AuthLens
{
    none,
    granted,
    received
};

inline size_t qHash(AuthLens lens, size_t seed = 0) noexcept
{
    return ::qHash(int(lens), seed);
}

namespace DevicesPageText {

inline QList<CellSize> allCellSizes()
{
    return {CellSize::sm, CellSize::mid, CellSize::lg};
}
inline QList<StaffScope> allStaffScopes()
{
    return {StaffScope::leased, StaffScope::idle};
}

inline QString raw(CellSize size)
{
    switch (size) {
    case CellSize::sm:
        return QStringLiteral("sm");
    case CellSize::mid:
        return QStringLiteral("mid");
    case CellSize::lg:
        return QStringLiteral("lg");
    }
    return {};
}

inline QString raw(StaffScope scope)
{
    return scope == StaffScope::idle ? QStringLiteral("idle") : QStringLiteral("leased");
}

inline std::optional<CellSize> cellSizeFromRaw(const QString &text)
{
    for (CellSize s : allCellSizes()) {
        if (raw(s) == text)
            return s;
    }
    return std::nullopt;
}

inline std::optional<StaffScope> staffScopeFromRaw(const QString &text)
{
    for (StaffScope s : allStaffScopes()) {
        if (raw(s) == text)
            return s;
    }
    return std::nullopt;
}

} // namespace DevicesPageText

// One customer in the staff rail: holder key and the number of their leased phones.
struct HolderCount
{
    QString name;
    int count = 0;
    bool operator==(const HolderCount &) const = default;
};

// One folder of a customer in the staff rail.
struct FolderCount
{
    qint64 id = 0;
    QString name;
    int count = 0;
    bool operator==(const FolderCount &) const = default;
};

// What changed in the visible list since it was last announced, by phone id, so that views touch
// only those phones. moved: phones still listed whose place among the remaining phones changed
// (the fewest such phones); changed: phones still listed whose record changed.
struct RowsDelta
{
    QList<qint64> added;
    QList<qint64> removed;
    QList<qint64> moved;
    QList<qint64> changed;
    // A new result (another search text, rail focus, wall set, sort or role), which views show from
    // its top; a refresh of the same result (the list poll) keeps their scroll position.
    bool newResult = false;

    bool isEmpty() const
    {
        return added.isEmpty() && removed.isEmpty() && moved.isEmpty() && changed.isEmpty();
    }
};

Q_DECLARE_METATYPE(RowsDelta)
