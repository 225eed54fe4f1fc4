/*
 * Tells whether a message is an image, by kind or else by file extension, ignoring case.
 */
#include "CsMsg.h"

bool CsMsg::isImage() const
{
    if (kind == QLatin1String("image"))
        return true;
    const QString name = fileName.toLower();
    for (const char *ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"}) {
        if (name.endsWith(QLatin1String(ext)))
            return true;
    }
    return false;
}
