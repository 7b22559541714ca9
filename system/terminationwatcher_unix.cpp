#include "terminationwatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

// A signal handler may do almost nothing safely, so it only writes a byte to a
// socket pair whose other end the event loop watches (the self-pipe pattern).

namespace {

int g_signalFds[2] = {-1, -1};

// The requests to end that a user or the system makes: kill's default, the
// terminal that started us being closed, and Ctrl+C in it. SIGQUIT stays a
// request for a core dump.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

struct sigaction g_previous[std::size(kEndSignals)] = {};
bool g_installed[std::size(kEndSignals)] = {};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
}

} // namespace

TTerminationWatcher::TTerminationWatcher(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalFds[1], &byte, 1);
        emit Terminated();
    });

    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        const int signal = kEndSignals[i];
        if (::sigaction(signal, nullptr, &g_previous[i]) != 0)
            continue;
        // Started with SIGHUP or SIGINT ignored (nohup, a background job of a
        // shell) is started to outlive the terminal: it stays ignored.
        if (signal != SIGTERM && g_previous[i].sa_handler == SIG_IGN)
            continue;
        g_installed[i] = ::sigaction(signal, &action, nullptr) == 0;
    }
}

TTerminationWatcher::~TTerminationWatcher()
{
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        if (g_installed[i])
            ::sigaction(kEndSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : g_signalFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
