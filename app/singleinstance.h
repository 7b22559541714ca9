#pragma once

#include "system/localsocket.h"

#include <QLockFile>
#include <QObject>
#include <QString>

class QWidget;

// Keeps one process per pair of files. The first start holds a lock file
// beside the files and listens on a local socket in a folder private to the
// user; a later start with the same files finds the lock taken, asks the
// running process to show its window, and ends. The socket's name derives
// from the files' path, so copies with other files run side by side; each
// side checks that the other runs as the same user before trusting it.
class TSingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class TRole { Writer, HandedOver, NoAnswer };

    // filesBase: the files' full path without their extension. runtimeFolder:
    // the user's private folder for the socket; empty: no socket (nothing to
    // hand over to, nothing to listen on).
    TSingleInstance(const QString &filesBase, const QString &runtimeFolder, QObject *parent = nullptr);
    // The same, with the folder PrivateRuntimeFolder() gives.
    explicit TSingleInstance(const QString &filesBase, QObject *parent = nullptr);
    ~TSingleInstance() override;
    Q_DISABLE_COPY_MOVE(TSingleInstance)

    // Takes the lock, or hands over to its holder. Retries both until
    // timeoutMs has passed, because the holder may still be starting (not yet
    // listening) or just ending (about to release the lock). A lock that
    // names no live process and whose socket does not answer (left empty or
    // garbled by a crash) is taken over.
    TRole Start(int timeoutMs = 5000);

    // Why this start cannot go on, for the user, after Start() gave NoAnswer.
    QString NoAnswerText() const;

    const QString &LockFileName() const { return m_lockFileName; }
    // The socket's full path; empty when there is no private folder for it.
    const QString &ServerName() const { return m_serverName; }

signals:
    // A later start asked this process to show its window.
    void ActivateRequested();

private:
    void Listen(bool holdingLock);
    bool AskHolderToActivate(int timeoutMs) const;
    bool TakeOverIfStale();

    QString m_lockFileName;
    QString m_serverName;
    QLockFile m_lock;
    TLocalListener m_server;
    qint64 m_holderPid = 0; // the live holder the lock names, once known
};

// Shows the window in front with the input focus, restoring it if minimised.
void ActivateWindow(QWidget &window);
