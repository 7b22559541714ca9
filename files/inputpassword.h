#pragma once

#include "sign/secret.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class TPdfPasswordError;
class TPdfStampSession;

// The password an input locked with one is opened with: the first line of
// --password-file, the same for every input; else one typed on the
// terminal when an input asks, tried first on the inputs after it (a run
// over one sender's files has one password). Held only in memory, wiped as
// it goes.
class TInputPassword final
{
public:
    // Reads the file's first line when one is named; throws TAppError.
    explicit TInputPassword(const QString &file);
    Q_DISABLE_COPY_MOVE(TInputPassword)

    bool FromFile() const { return m_fromFile.has_value(); }

    // Opens the session on the input; throws TAppError, TPdfPasswordError
    // when no password opens it.
    void Open(TPdfStampSession &session, const QString &in);

    // Reads the input with open, given each password to try (empty for
    // none); open throws TPdfPasswordError when it does not open the input.
    void Open(const QString &in, const std::function<void(const QByteArray &password)> &open);

private:
    std::optional<TSecret> m_fromFile;
    TSecret m_typed;
};

// Where a password was needed and none could be asked for, how to give one.
QString PasswordHint(const TPdfPasswordError &error, const TInputPassword &password);
