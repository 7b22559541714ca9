#include "filenames.h"

QString ReplaceExtension(const QString &exeName, const QString &extension)
{
    // The extension starts at the last "." of the file's own name: the search
    // stops at "/" (a folder) and at ":" (a drive, where paths have one), so
    // "a.b:c" has no extension. "\" is an ordinary character in a name here.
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
