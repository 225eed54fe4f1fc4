#include "LegalCopy.h"

#include "LegalCopyBuild.h"

// Function-local statics: the first caller builds the list, concurrent first callers wait for it.
const QList<LegalCopy::Section> &LegalCopy::termsSections()
{
    static const QList<Section> sections = Build::buildTerms();
    return sections;
}

const QList<LegalCopy::Section> &LegalCopy::privacySections()
{
    static const QList<Section> sections = Build::buildPrivacy();
    return sections;
}

QString LegalCopy::documentTitle(bool privacy)
{
    return productName + (privacy ? QStringLiteral("隐私保护政策") : QStringLiteral("用户服务协议"));
}
