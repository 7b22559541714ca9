#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the requests to end the process (SIGTERM, SIGHUP and SIGINT on Unix;
// the end of the session and a console's Ctrl+C, Ctrl+Break and closing on
// Windows, each answered only once the state is saved) into a Qt signal on
// the event loop, where the state can be saved safely.
// SIGHUP or SIGINT ignored when the watcher starts (nohup) stays ignored. Each system
// has its own source: terminationwatcher_<system>.cpp.
class TTerminationWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit TTerminationWatcher(QObject *parent = nullptr);
    ~TTerminationWatcher() override;
    Q_DISABLE_COPY_MOVE(TTerminationWatcher)

signals:
    void Terminated();

private:
    QSocketNotifier *m_notifier = nullptr;
};
