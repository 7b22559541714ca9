#include "transferfiles.h"

#include "system/apperror.h"
#include "system/savefile.h"
#include "system/runtimefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kPrefix = QStringLiteral("soramine-transfer-");

bool g_removalArranged = false;

// A folder an earlier run left when it crashed or was killed: its process is
// gone. One of a running instance stays, since its files may be in a drop.
void removeAbandoned(const QString &parent, qint64 ownPid)
{
    const QStringList names = QDir(parent).entryList({kPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool ok = false;
        const qint64 pid = name.mid(kPrefix.size()).toLongLong(&ok);
        if (ok && pid != ownPid && !ProcessIsRunning(pid))
            QDir(QDir(parent).filePath(name)).removeRecursively();
    }
}

} // namespace

QString TransferFolder(QString &why)
{
    const QString parent = PrivateFilesFolder(why);
    if (parent.isEmpty())
        return QString();
    return QDir(parent).filePath(kPrefix + QString::number(QCoreApplication::applicationPid()));
}

QString WriteTransferFile(const QString &fileName, const QByteArray &bytes)
{
    QString why;
    const QString folder = TransferFolder(why);
    if (folder.isEmpty())
        throw TAppError(QDir::toNativeSeparators(fileName) + QStringLiteral(" に書き込めません (") + why + u')');
    const QString path = QDir(folder).filePath(fileName);
    if (!g_removalArranged) {
        // Post routines run as the application object is destroyed, in the
        // program and in a test alike; a module calls the program's copy of
        // this library, so its files go too.
        qAddPostRoutine(RemoveTransferFiles);
        g_removalArranged = true;
    }
    if (!QFileInfo(folder).isDir()) {
        removeAbandoned(QFileInfo(folder).absolutePath(), QCoreApplication::applicationPid());
        // The parent keeps it to this user already; the folder's own mode
        // says so again for a parent whose mode is changed later.
        if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw TAppError(QDir::toNativeSeparators(path) + QStringLiteral(" に書き込めません (フォルダー ")
                            + QDir::toNativeSeparators(folder) + QStringLiteral(" を作れません)"));
    }
    SaveFileOrThrow(path, bytes);
    return path;
}

void RemoveTransferFiles()
{
    QString why;
    const QString folder = TransferFolder(why);
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}
