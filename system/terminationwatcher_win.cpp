// The requests to end on Windows: the session ending (log off, shut down,
// restart), which every top-level window hears as WM_ENDSESSION, and for a
// process with a console, Ctrl+C, Ctrl+Break and the console closing. The
// system ends the process once either has been answered, so both wait until
// the state is saved before they answer.
#include "terminationwatcher.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>

#include <windows.h>

namespace {

TTerminationWatcher *g_watcher = nullptr;
// Once per run: every top-level window hears the session end.
std::atomic<bool> g_terminated{false};

void terminate(TTerminationWatcher *watcher)
{
    if (!g_terminated.exchange(true))
        emit watcher->Terminated();
}

class TSessionEndFilter final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        if (eventType != "windows_generic_MSG" || !g_watcher)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        // WM_QUERYENDSESSION only asks; Qt's session management answers it
        // (and saves, through commitDataRequest). Only the end itself, once
        // it is certain (wParam), saves here: after this message returns
        // the process may be ended at any moment.
        if (msg->message != WM_ENDSESSION || msg->wParam == FALSE)
            return false;
        terminate(g_watcher);
        *result = 0;
        return true;
    }
};

TSessionEndFilter *g_filter = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    TTerminationWatcher *watcher = g_watcher;
    if (!watcher)
        return FALSE;
    // Runs in a thread the system made for it: the save runs on the event
    // loop's thread, and this one waits for it, since for a closing console
    // the process ends as soon as this returns.
    QMetaObject::invokeMethod(
        watcher, [watcher] { terminate(watcher); }, Qt::BlockingQueuedConnection);
    return TRUE;
}

} // namespace

TTerminationWatcher::TTerminationWatcher(QObject *parent) : QObject(parent)
{
    g_watcher = this;
    g_terminated = false;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        g_filter = new TSessionEndFilter;
        dispatcher->installNativeEventFilter(g_filter);
    }
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TTerminationWatcher::~TTerminationWatcher()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (g_filter) {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->removeNativeEventFilter(g_filter);
        delete g_filter;
        g_filter = nullptr;
    }
    g_watcher = nullptr;
}
