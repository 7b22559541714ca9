/*
 * Decides by the last character's code: "failed" gains ".", "failed!" does not.
 */
#include "errordisplaytext.h"

QString ErrorDisplayText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}
