#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

class QWidget;

// Keeps one process per pair of files. The first start holds a lock file
// beside the files and listens on a local socket; a later start with the same
// files finds the lock taken, asks the running process to show its window,
// and ends. Both names derive from the files' path and the user, so copies
// with other files, and other users, run side by side.
class TSingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class TRole { Writer, HandedOver, NoAnswer };

    // filesBase: the files' full path without their extension.
    explicit TSingleInstance(const QString &filesBase, QObject *parent = nullptr);
    ~TSingleInstance() override;
    Q_DISABLE_COPY_MOVE(TSingleInstance)

    // Takes the lock, or hands over to its holder. Retries both until
    // timeoutMs has passed, because the holder may still be starting (not yet
    // listening) or just ending (about to release the lock).
    TRole Start(int timeoutMs = 5000);

    const QString &LockFileName() const { return m_lockFileName; }
    const QString &ServerName() const { return m_serverName; }

signals:
    // A later start asked this process to show its window.
    void ActivateRequested();

private:
    void Listen(bool holdingLock);
    bool AskHolderToActivate(int timeoutMs) const;

    QString m_lockFileName;
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer m_server;
};

// Shows the window in front with the input focus, restoring it if minimised.
void ActivateWindow(QWidget &window);
