#pragma once

// Runs an API operation to its end and keeps its error text instead of throwing, so a test can
// compare outcomes; and a canned reply for the stand-in's "canned" switch (answered once).

#include "api/ApiError.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

struct Outcome
{
    bool ok = false;
    QString error;
};

template <typename T>
struct ValueOutcome
{
    std::optional<T> value;
    QString error;
};

inline QCoro::Task<Outcome> attempt(QCoro::Task<> task)
{
    Outcome out;
    try {
        co_await std::move(task);
        out.ok = true;
    } catch (const QvError &e) {
        out.error = e.text();
    }
    co_return out;
}

template <typename T>
QCoro::Task<ValueOutcome<T>> attemptValue(QCoro::Task<T> task)
{
    ValueOutcome<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (const QvError &e) {
        out.error = e.text();
    }
    co_return out;
}

inline QJsonObject canned(const QString &path, const QString &body)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("body"), body}, {QStringLiteral("times"), 1}};
}
