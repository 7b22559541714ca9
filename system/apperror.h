#pragma once

#include <QString>

#include <exception>

// A failure that carries the text the user is shown. Handlers may throw it;
// the guard at each handler's boundary hands it to the standard error display.
// Not final: a caller that must tell one failure from the rest (a warning the
// user may overrule) catches a type derived from it.
class TAppError : public std::exception
{
public:
    explicit TAppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
