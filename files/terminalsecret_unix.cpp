#include "terminalsecret.h"

#include "sign/secret.h"
#include "system/fileio.h"

#include <csignal>
#include <cstdio>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace {

// What the terminal was before the prompt silenced it, for the handler:
// Ctrl+C (or a hang-up, or a kill) while the prompt waits must not leave the
// user's terminal without echo.
termios g_terminalBefore{};

extern "C" void restoreTerminalAndDie(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_terminalBefore); // async-signal-safe
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

std::optional<QByteArray> ReadSecretFromTerminal(const QString &prompt)
{
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    termios before{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &before) == 0;
    constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction earlier[std::size(kEndingSignals)] = {};
    if (quiet) {
        g_terminalBefore = before;
        struct sigaction restoring = {};
        restoring.sa_handler = restoreTerminalAndDie;
        sigemptyset(&restoring.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &restoring, &earlier[i]);
        termios unseen = before;
        unseen.c_lflag &= ~tcflag_t(ECHO);
        unseen.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &unseen);
    }
    // Asked only once the echo is off: the silencing drops what was typed
    // before it, so a prompt shown first could lose a line typed right after
    // it appeared (and show it).
    const QByteArray shown = EncodeFileName(prompt);
    std::fwrite(shown.constData(), 1, size_t(shown.size()), stderr);
    std::fflush(stderr);
    // Byte by byte from the descriptor into a buffer of our own, wiped
    // after: nothing of the secret stays in stdio's buffer or in memory a
    // growing QByteArray let go.
    char buffer[1024];
    size_t length = 0;
    bool ended = false;
    for (char c; length < sizeof buffer && ::read(STDIN_FILENO, &c, 1) == 1;) {
        if (c == '\n') {
            ended = true;
            break;
        }
        buffer[length++] = c;
    }
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &earlier[i], nullptr);
    }
    if (length > 0 && buffer[length - 1] == '\r')
        --length;
    std::optional<QByteArray> secret;
    if (ended || length > 0)
        secret = QByteArray(buffer, qsizetype(length));
    WipeBytes(buffer, sizeof buffer);
    return secret;
}
