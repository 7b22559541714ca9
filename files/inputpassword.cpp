/*
 * Finds the password that opens a locked input and hands it to a caller's open function. A secret
 * read from a file is the sole candidate when there is one. Otherwise the last typed secret goes
 * first, empty at the start, and then the terminal is asked. A TPdfPasswordError from open moves
 * on to the next candidate; other exceptions pass straight through.
 */
#include "inputpassword.h"

#include "commandline.h"
#include "pdf/stamppdf.h"
#include "pdf/stampsession.h"
#include "system/apperror.h"
#include "system/fileio.h"
#include "terminalsecret.h"

namespace {

// How many times the terminal asks for one input's password.
constexpr int kTerminalTries = 3;

} // namespace

TInputPassword::TInputPassword(const QString &file)
{
    if (file.isEmpty())
        return;
    m_fromFile.emplace(SecretFromFile(file));
}

void TInputPassword::Open(TPdfStampSession &session, const QString &in)
{
    Open(in, [&session, &in](const QByteArray &password) { session.Open(in, password); });
}

void TInputPassword::Open(const QString &in, const std::function<void(const QByteArray &password)> &open)
{
    // The file's password gets one try: asking again could not change it, so the error goes to the
    // caller.
    if (m_fromFile) {
        open(m_fromFile->Utf8());
        return;
    }
    std::optional<TPdfPasswordError> refused;
    try {
        open(m_typed.Utf8());
        return;
    } catch (const TPdfPasswordError &error) {
        refused = error;
    }
    for (int attempt = 0; attempt < kTerminalTries; ++attempt) {
        // A password kept from an earlier input was not asked for this one.
        const TPasswordFault fault = attempt == 0 ? TPasswordFault::Needed : refused->Fault();
        std::optional<QByteArray> typed = ReadSecretFromTerminal(PasswordPromptText(in, fault) + u' ');
        if (!typed || typed->isEmpty())
            break;
        // A deep copy, so wiping the typed buffer next leaves the kept secret intact.
        m_typed = TSecret(QByteArray(typed->constData(), typed->size()));
        WipeBytes(typed->data(), size_t(typed->size()));
        try {
            open(m_typed.Utf8());
            return;
        } catch (const TPdfPasswordError &error) {
            refused = error;
        }
    }
    m_typed.Wipe();
    // Holds the latest refusal, set before the loop, so it is valid even when nothing was typed.
    throw *refused;
}

QString PasswordHint(const TPdfPasswordError &error, const TInputPassword &password)
{
    if (error.Fault() != TPasswordFault::Needed || password.FromFile())
        return QString();
    return QStringLiteral("\nパスワードは --password-file FILE の最初の行で渡せます");
}

TSecret SecretFromFile(const QString &path)
{
    QByteArray bytes;
    QString errorText;
    if (!ReadWholeFile(path, bytes, errorText))
        throw TAppError(path + QStringLiteral(" を読めません (") + errorText + u')');
    qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        end = bytes.size();
    // Drops the CR of a CRLF ending: for "abc\r\n" end goes from 4 to 3, leaving "abc".
    if (end > 0 && bytes.at(end - 1) == '\r')
        --end;
    TSecret secret(QByteArray(bytes.constData(), end));
    WipeBytes(bytes.data(), size_t(bytes.size()));
    return secret;
}

