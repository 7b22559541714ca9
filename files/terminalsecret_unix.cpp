#include "terminalsecret.h"

#include "sign/secret.h"
#include "system/fileio.h"

#include <cstdio>

#include <termios.h>
#include <unistd.h>

std::optional<QByteArray> ReadSecretFromTerminal(const QString &prompt)
{
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    const QByteArray shown = EncodeFileName(prompt);
    std::fwrite(shown.constData(), 1, size_t(shown.size()), stderr);
    std::fflush(stderr);
    termios before{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        termios unseen = before;
        unseen.c_lflag &= ~tcflag_t(ECHO);
        unseen.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &unseen);
    }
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
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    if (length > 0 && buffer[length - 1] == '\r')
        --length;
    std::optional<QByteArray> secret;
    if (ended || length > 0)
        secret = QByteArray(buffer, qsizetype(length));
    WipeBytes(buffer, sizeof buffer);
    return secret;
}
