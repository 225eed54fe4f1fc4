#pragma once

#include <QList>
#include <QString>
#include <QUuid>

// The user agreement and the privacy policy, carried inside the program as structured text.
// Each list is built once, on first use (safe from any thread), and never changes afterwards.
// Every section and paragraph gets a fresh random id when its list is built, so ids are stable
// for a run and a paragraph equals only itself (or its copies).
namespace LegalCopy {

// The names the documents, the sheet's identity line and its footer share.
inline const QString companyName = QStringLiteral("Vantorel");
inline const QString productName = QStringLiteral("Zelqora");
// The month both documents take effect; the privacy policy opens with its date line.
inline const QString effectiveMonth = QStringLiteral("2026年10月");
inline const QString effectiveDateLine = QStringLiteral("生效日期：") + effectiveMonth;
// The site registration line under the documents.
inline const QString filingLine = QStringLiteral("网站备案信息以官方网站公示为准");

struct Para
{
    QUuid id;
    QString text;        // one block of prose, no line breaks
    bool strong = false; // emphasised: drawn semibold

    bool operator==(const Para &) const = default;
};

struct Section
{
    QUuid id;
    QString title; // empty for an untitled opening section
    QList<Para> paras;

    bool operator==(const Section &) const = default;
};

const QList<Section> &termsSections();
const QList<Section> &privacySections();

// The sheet's heading for a document.
QString documentTitle(bool privacy);

} // namespace LegalCopy
