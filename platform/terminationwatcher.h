#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM into a Qt signal on the event loop. A signal handler may do
// almost nothing safely, so it only writes a byte to a socket pair whose other
// end the event loop watches (the self-pipe pattern).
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
