#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A secret typed on the terminal, unseen: the prompt goes to standard
// error, the echo is off while the line is read. std::nullopt when
// standard input is no terminal, or nothing was typed before its end.
std::optional<QByteArray> ReadSecretFromTerminal(const QString &prompt);
