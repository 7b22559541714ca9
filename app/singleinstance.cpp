#include "singleinstance.h"

#include "platform/userinfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kDone = "done\n";

QString serverNameFor(const QString &filesBase)
{
    // The canonical folder, so two spellings of one folder (a symlink, "..")
    // meet at one socket. The uid keeps users apart in the shared temp folder.
    const QFileInfo base(filesBase);
    QString folder = QFileInfo(base.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = base.absolutePath();
    const QString uid = UserIdentity();
    const QByteArray key = (folder + u'/' + base.fileName() + u'\n' + uid).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("soramine-") + uid + u'-' + QString::fromLatin1(hash);
}

} // namespace

TSingleInstance::TSingleInstance(const QString &filesBase, QObject *parent)
    : QObject(parent),
      m_lockFileName(filesBase + QStringLiteral(".lock")),
      m_serverName(serverNameFor(filesBase)),
      m_lock(m_lockFileName)
{
    // Only a dead holder makes a lock stale, never its age: the lock is held
    // for the whole run. A crashed holder's process is gone, and QLockFile
    // takes its lock over.
    m_lock.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance()
{
    m_server.close();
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
        if (deadline.hasExpired())
            return TRole::NoAnswer;
        QThread::msleep(100);
    }
}

void TSingleInstance::Listen(bool holdingLock)
{
    // A socket file left by a crashed run would make listen() fail; the lock
    // we hold says nobody else serves this name.
    if (holdingLock)
        QLocalServer::removeServer(m_serverName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_serverName)) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(m_serverName), qUtf8Printable(m_server.errorString()));
        return;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == kActivate) {
                    emit ActivateRequested();
                    socket->write(kDone);
                }
                socket->disconnectFromServer();
            });
        }
    });
    // A start that arrives while this run is ending must not hand over to it:
    // refused here, it retries and takes the lock once this process is gone.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &m_server, &QLocalServer::close);
}

bool TSingleInstance::AskHolderToActivate(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Waits for the answer, so the window is in front when this start ends.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == kDone;
}

void ActivateWindow(QWidget &window)
{
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
}
