#pragma once

#include "LegalCopy.h"

#include <initializer_list>

// Helpers for building the document lists: every section and paragraph gets a fresh id.
namespace LegalCopy::Build {

inline Para para(const QString &text, bool strong = false)
{
    return Para{QUuid::createUuid(), text, strong};
}

inline Para strong(const QString &text)
{
    return para(text, true);
}

inline Section section(const QString &title, std::initializer_list<Para> paras)
{
    return Section{QUuid::createUuid(), title, QList<Para>(paras)};
}

QList<Section> buildTerms();
QList<Section> buildPrivacy();

} // namespace LegalCopy::Build
