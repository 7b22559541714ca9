#include "filenames.h"

QString ReplaceExtension(const QString &exeName, const QString &extension)
{
    // The Windows rule stops at "\" (folder) and ":" (drive). Here "/" is the
    // folder separator and "\" an ordinary character; ":" still stops the
    // search, so "a.b:c" has no extension, just as it would there.
    for (qsizetype i = exeName.size() - 1; i >= 0; --i) {
        const QChar c = exeName.at(i);
        if (c == u'.')
            return exeName.first(i) + extension;
        if (c == u'/' || c == u':')
            break;
    }
    return exeName + extension;
}

QString MakeCaption(const QString &title, const std::optional<QString> &userName, const QString &hostName)
{
    if (!userName || userName->isEmpty())
        return title;
    return title + u'(' + *userName + u')' + u'[' + hostName + u']';
}
