#include "terminalsecret.h"

#include "sign/secret.h"

#include <QString>

#include <cstdio>

#include <windows.h>

// The console's own line input with its echo off; what is typed comes as
// UTF-16 and goes on as UTF-8.
std::optional<QByteArray> ReadSecretFromTerminal(const QString &prompt)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return std::nullopt;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    // The echo off before the prompt shows: nothing typed once it appears is shown.
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    WriteConsoleW(error, prompt.utf16(), DWORD(prompt.size()), &written, nullptr);
    wchar_t buffer[1024];
    DWORD read = 0;
    const BOOL ok = ReadConsoleW(input, buffer, DWORD(std::size(buffer)), &read, nullptr);
    SetConsoleMode(input, mode);
    WriteConsoleW(error, L"\r\n", 2, &written, nullptr);
    if (!ok)
        return std::nullopt;
    while (read > 0 && (buffer[read - 1] == L'\n' || buffer[read - 1] == L'\r'))
        --read;
    QString text = QString::fromWCharArray(buffer, int(read));
    WipeBytes(buffer, sizeof buffer);
    QByteArray utf8 = text.toUtf8();
    WipeBytes(text.data(), size_t(text.size()) * sizeof(QChar));
    return utf8;
}
