#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the system's request to end the process (SIGTERM on Unix) into a Qt
// signal on the event loop, where the state can be saved safely. Each system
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
