// Loaded into a process through LD_PRELOAD by the start-up benchmark: when
// the first window has handled its first expose (its widgets painted and the
// frame handed to the window system), it prints the monotonic clock and the
// resident memory, and ends the run through the event loop, so the program
// tears down as on any quit. Neither program under test knows about it.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file has no size: read it whole rather than test for its end.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

class TFirstExpose final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_done || event->type() != QEvent::Expose)
            return false;
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window || !window->isExposed())
            return false;
        m_done = true;
        // Let the window paint this expose first, then take the time.
        static_cast<QObject *>(window)->event(event);
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("startprobe %lld %ld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                    residentKiB());
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return true;
    }

private:
    bool m_done = false;
};

void install()
{
    QCoreApplication::instance()->installEventFilter(new TFirstExpose);
}

// Runs when the application object is constructed, before the program's main
// creates any window.
const int kInstalled = [] {
    qAddPreRoutine(install);
    return 0;
}();

} // namespace
