#include "system/clipboardkeeper.h"

#include "system/clipboard.h"

#include <QClipboard>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the helper reads: a tag, then each type with its bytes.
const QByteArray kPayloadTag = QByteArrayLiteral("soramine-clipboard-1");
// Far more than any stamp in every image type; a bound for a stray input.
constexpr qsizetype kMaxPayload = 256 * 1024 * 1024;

using TFormats = QList<std::pair<QString, QByteArray>>;

QByteArray encodePayload(const TFormats &formats)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kPayloadTag << qint32(formats.size());
    for (const auto &[type, bytes] : formats)
        out << type << bytes;
    return payload;
}

TFormats decodePayload(const QByteArray &payload)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray tag;
    qint32 count = 0;
    in >> tag >> count;
    if (in.status() != QDataStream::Ok || tag != kPayloadTag || count <= 0)
        return {};
    TFormats formats;
    for (qint32 i = 0; i < count; ++i) {
        QString type;
        QByteArray bytes;
        in >> type >> bytes;
        if (in.status() != QDataStream::Ok || type.isEmpty())
            return {};
        formats.append({type, bytes});
    }
    return formats;
}

QByteArray readStandardInput()
{
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 ? all : QByteArray();
        if (all.size() + got > kMaxPayload)
            return {};
        all.append(buffer, got);
    }
}

// Prepared while the application still exists, used after it is gone.
QByteArray g_payload;
QByteArray g_program;

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += written;
    }
}

// Runs at exit, after the application object and with it Qt's hand-over to a
// clipboard manager: whatever the manager took, it holds by now.
void startKeeper()
{
    if (g_payload.isEmpty() || g_program.isEmpty())
        return;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    if (child == 0) {
        // Only async-signal-safe calls until exec. A session of its own and a
        // second fork: the helper outlives us, belongs to no terminal, and is
        // no child of ours to be reaped.
        if (setsid() < 0)
            _exit(1);
        const pid_t helper = fork();
        if (helper != 0)
            _exit(helper < 0 ? 1 : 0);
        // The pipe becomes standard input first, so /dev/null cannot take
        // its number; dup2 onto itself would keep close-on-exec.
        if (pipeFds[0] == STDIN_FILENO ? fcntl(STDIN_FILENO, F_SETFD, 0) < 0
                                       : dup2(pipeFds[0], STDIN_FILENO) < 0)
            _exit(1);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0 || dup2(devNull, STDERR_FILENO) < 0)
            _exit(1);
        // Nothing else of ours (the lock file, sockets) may live on in it,
        // nor a signal we block or ignore.
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGQUIT})
            sigaction(signal, &byDefault, nullptr);
        if (chdir("/") != 0)
            _exit(1);
        // constData: data() could allocate, which a child of a threaded process may not.
        char *const arguments[] = {const_cast<char *>(g_program.constData()),
                                   const_cast<char *>(kClipboardKeeperOption), nullptr};
        // The running image itself, even if its file was replaced meanwhile.
        execv("/proc/self/exe", arguments);
        execv(g_program.constData(), arguments);
        _exit(127);
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A helper that ended early must not end us with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    writeAll(pipeFds[1], g_payload);
    close(pipeFds[1]);
}

} // namespace

int RunClipboardKeeper(int argc, char *argv[])
{
    // Everything is read before the display is touched: the program that
    // started us waits until it has written it all.
    const TFormats formats = decodePayload(readStandardInput());
    if (formats.isEmpty())
        return 1;
    // A helper is no part of the desktop session: the session neither saves
    // nor restarts it.
    qunsetenv("SESSION_MANAGER");
    char emptyName[] = "";
    char *qtArgv[] = {argc > 0 ? argv[0] : emptyName, nullptr};
    int qtArgc = 1;
    QGuiApplication app(qtArgc, qtArgv);
    if (QGuiApplication::platformName() != u"xcb")
        return 1;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Somebody holds the clipboard already: a clipboard manager that took the
    // stamp, or a copy made since. Theirs stays.
    const QMimeData *current = clipboard->mimeData(QClipboard::Clipboard);
    if (current && !current->formats().isEmpty())
        return 0;
    auto *data = new QMimeData;
    for (const auto &[type, bytes] : formats)
        data->setData(type, bytes);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    if (!clipboard->ownsClipboard())
        return 0;
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    return app.exec();
}

void KeepClipboardAfterExit()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    g_program = QFile::encodeName(QCoreApplication::applicationFilePath());
    // While the window and the clipboard still exist: the event loop has ended.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        // Elsewhere the clipboard outlives the program by the system's own rules.
        if (QGuiApplication::platformName() != u"xcb")
            return;
        const TFormats stamp = OwnedClipboardStamp();
        g_payload = stamp.isEmpty() ? QByteArray() : encodePayload(stamp);
    });
    std::atexit(startKeeper);
}
