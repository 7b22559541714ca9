#include "filenames.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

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

QString PlaceInFolder(const QString &fileName, const QString &folder)
{
    if (folder.isEmpty())
        return fileName;
    const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool FolderIsWritable(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // Created with O_EXCL under a random name and removed when it goes out
    // of scope, so nothing of a user's is touched.
    QTemporaryFile probe(folder + QStringLiteral("/.soramine-write-test-XXXXXX"));
    return probe.open();
}

QString ConfigFolder(const QString &xdgConfigHome, const QString &home)
{
    const QString appFolder = QStringLiteral("soramine");
    // QDir joins without doubling the separator after a root such as "/" or
    // "C:/": a doubled one would start a network path on Windows.
    if (QDir::isAbsolutePath(xdgConfigHome))
        return QDir::cleanPath(QDir(xdgConfigHome).filePath(appFolder));
    if (home.isEmpty())
        return QString();
    return QDir::cleanPath(QDir(home).filePath(QStringLiteral(".config/") + appFolder));
}

QString NamedStampsFolder(const QString &settingsFileName)
{
    return ReplaceExtension(settingsFileName, QStringLiteral(".stamps"));
}
