#include "singleinstance.h"

#include "system/runtimefolder.h"
#include "system/userinfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace {

const QByteArray kActivate = "activate";
const QByteArray kDone = "done";

QString serverNameFor(const QString &filesBase, const QString &runtimeFolder)
{
    if (runtimeFolder.isEmpty())
        return QString();
    // The canonical folder, so two spellings of one folder (a symlink, "..")
    // meet at one socket. The folder is the user's own: no user id needed.
    const QFileInfo base(filesBase);
    QString folder = QFileInfo(base.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = base.absolutePath();
    const QByteArray key = (folder + u'/' + base.fileName()).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return runtimeFolder + QStringLiteral("/soramine-") + QString::fromLatin1(hash);
}

QString systemRuntimeFolder()
{
    QString why;
    const QString folder = PrivateRuntimeFolder(why);
    if (folder.isEmpty())
        std::fprintf(stderr, "no private folder for the hand-over socket: %s\n", qUtf8Printable(why));
    return folder;
}

} // namespace

TSingleInstance::TSingleInstance(const QString &filesBase, const QString &runtimeFolder, QObject *parent)
    : QObject(parent),
      m_lockFileName(filesBase + QStringLiteral(".lock")),
      m_serverName(serverNameFor(filesBase, runtimeFolder)),
      m_lock(m_lockFileName),
      m_server([this](const QByteArray &request) {
          if (request != kActivate)
              return QByteArray();
          emit ActivateRequested();
          return kDone;
      })
{
    // Only a dead holder makes a lock stale, never its age: the lock is held
    // for the whole run. A crashed holder's process is gone, and QLockFile
    // takes its lock over.
    m_lock.setStaleLockTime(0);
}

TSingleInstance::TSingleInstance(const QString &filesBase, QObject *parent)
    : TSingleInstance(filesBase, systemRuntimeFolder(), parent)
{
}

TSingleInstance::~TSingleInstance()
{
    m_server.Close();
    m_lock.unlock();
}

TSingleInstance::TRole TSingleInstance::Start(int timeoutMs)
{
    // Without a lock the start still hands over to a run that answers, and
    // otherwise goes on: nothing to guard is no reason to refuse it.
    const auto unguarded = [this](const char *why) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(m_lockFileName), why);
        if (AskHolderToActivate(1000))
            return TRole::HandedOver;
        Listen(false);
        return TRole::Writer;
    };
    const QFileInfo existing(m_lockFileName);
    // QLockFile would read it to judge the holder, and reading a FIFO never
    // returns.
    if (existing.exists() && !existing.isFile())
        return unguarded("not a regular file");
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (m_lock.tryLock(0)) {
            Listen(true);
            return TRole::Writer;
        }
        // No lock can be made here (a folder that cannot be written): the
        // files cannot be written either, and the close will say so.
        if (m_lock.error() != QLockFile::LockFailedError)
            return unguarded(m_lock.error() == QLockFile::PermissionError ? "permission denied" : "cannot be created");
        if (AskHolderToActivate(1000))
            return TRole::HandedOver;
        if (TakeOverIfStale())
            continue;
        if (deadline.hasExpired())
            return TRole::NoAnswer;
        QThread::msleep(100);
    }
}

// Called once the holder's socket has not answered. QLockFile judges only a
// lock it can read; one left empty or garbled (a crash or power loss right
// after it was made) would otherwise refuse every start for ever.
bool TSingleInstance::TakeOverIfStale()
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (m_lock.getLockInfo(&pid, &host, &application) && pid > 0) {
        // A run on another computer sharing the folder: nothing to judge by.
        if (!host.isEmpty() && host != QSysInfo::machineHostName())
            return false;
        if (ProcessIsRunning(pid)) {
            m_holderPid = pid;
            return false;
        }
    }
    // QLockFile's removal first takes the lock a live holder keeps on the
    // file, so it never removes the lock of a run that holds it, even of one
    // that made the file a moment ago and has not written it yet.
    if (m_lock.removeStaleLockFile())
        return true;
    // A lock of ours that we may not open (its mode changed): make it ours
    // to open again, so the holder's lock on it can be checked.
    const QFileInfo lock(m_lockFileName);
    if (lock.isFile() && QString::number(lock.ownerId()) == UserIdentity()
        && !(lock.permissions() & QFile::WriteOwner)
        && QFile::setPermissions(m_lockFileName, lock.permissions() | QFile::ReadOwner | QFile::WriteOwner))
        return m_lock.removeStaleLockFile();
    return false;
}

QString TSingleInstance::NoAnswerText() const
{
    QString holder = QStringLiteral("同じファイルを使う別のソラミネ");
    if (m_holderPid > 0)
        holder += QStringLiteral("（プロセス ") + QString::number(m_holderPid) + QStringLiteral("）");
    return holder + QStringLiteral("が応答しません: ") + m_lockFileName
        + QStringLiteral("\nそれを終了してから、もう一度起動してください");
}

void TSingleInstance::Listen(bool holdingLock)
{
    if (m_serverName.isEmpty())
        return;
    // A socket file left by a crashed run would make listening fail; the
    // lock we hold says nobody else serves this name.
    QString why;
    if (!m_server.Listen(m_serverName, holdingLock, why)) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(m_serverName), qUtf8Printable(why));
        return;
    }
    // A start that arrives while this run is ending must not hand over to it:
    // refused here, it retries and takes the lock once this process is gone.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { m_server.Close(); });
}

bool TSingleInstance::AskHolderToActivate(int timeoutMs) const
{
    return !m_serverName.isEmpty() && AskLocalListener(m_serverName, kActivate, timeoutMs) == kDone;
}

void ActivateWindow(QWidget &window)
{
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
}
