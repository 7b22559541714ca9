#include "commandstamp.h"

#include "commandreport.h"
#include "pdf/stampsession.h"
#include "sign/secret.h"
#include "system/apperror.h"
#include "system/fileio.h"
#include "terminalsecret.h"

#include <memory>
#include <optional>

namespace {

// How many times the terminal asks for one input's password.
constexpr int kTerminalTries = 3;

// The password an input locked with one is opened with: the first line of
// --password-file, the same for every input; else one typed on the
// terminal when an input asks, tried first on the inputs after it (a run
// over one sender's files has one password). Held only in memory, wiped as
// it goes.
class TInputPassword final
{
public:
    explicit TInputPassword(const QString &file)
    {
        if (file.isEmpty())
            return;
        m_fromFile.emplace(SecretFromFile(file));
    }
    Q_DISABLE_COPY_MOVE(TInputPassword)

    bool FromFile() const { return m_fromFile.has_value(); }

    // Opens the session on the input; throws TAppError, TPdfPasswordError
    // when no password opens it.
    void Open(TPdfStampSession &session, const QString &in)
    {
        if (m_fromFile) {
            session.Open(in, m_fromFile->Utf8());
            return;
        }
        std::optional<TPdfPasswordError> refused;
        try {
            session.Open(in, m_typed.Utf8());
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
            m_typed = TSecret(QByteArray(typed->constData(), typed->size()));
            WipeBytes(typed->data(), size_t(typed->size()));
            try {
                session.Open(in, m_typed.Utf8());
                return;
            } catch (const TPdfPasswordError &error) {
                refused = error;
            }
        }
        m_typed.Wipe();
        throw *refused;
    }

private:
    std::optional<TSecret> m_fromFile;
    TSecret m_typed;
};

constexpr int exitCode(TExitCode code)
{
    return static_cast<int>(code);
}

} // namespace

TSecret SecretFromFile(const QString &path)
{
    QByteArray bytes;
    QString errorText;
    if (!ReadWholeFile(path, bytes, errorText))
        throw TAppError(path + QStringLiteral(" を読めません (") + errorText + u')');
    qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        end = bytes.size();
    if (end > 0 && bytes.at(end - 1) == '\r')
        --end;
    TSecret secret(QByteArray(bytes.constData(), end));
    WipeBytes(bytes.data(), size_t(bytes.size()));
    return secret;
}

void TPdfStamping::OpenSigner(const TSignOptions &)
{
    throw TAppError(QStringLiteral("このモジュールは署名できません"));
}

TPdfSignRequest TPdfStamping::SignRequest(const QDateTime &) const
{
    return {};
}

int TPdfStamping::Run(const TStampPdfCommand &command)
{
    TDrawnStamp stamp;
    // The signer's secret is asked for once, before any file is read.
    std::optional<TInputPassword> password;
    try {
        password.emplace(command.PasswordFile);
        if (command.Sign)
            OpenSigner(*command.Sign);
        stamp = Stamp(command.Stamp);
    } catch (const TAppError &error) {
        TReporter::Complaint(error.message());
        return exitCode(TExitCode::Failure);
    }
    bool failed = false;
    for (qsizetype i = 0; i < command.Ins.size(); ++i) {
        try {
            // One input to its output, the file read once; nothing written
            // when it fails.
            const QString &in = command.Ins[i];
            auto owned = std::make_unique<TPdfStampSession>();
            TPdfStampSession &session = *owned;
            if (i + 1 == command.Ins.size()) {
                // The last document is left for the system to take back as
                // the process ends, which it does right after: qpdf frees
                // what it read object by object, a good share of the whole
                // run for a big file. Each earlier one is freed before the
                // next is read. Kept where a leak checker still finds it.
                [[maybe_unused]] static TPdfStampSession *lastSession = nullptr;
                lastSession = owned.release();
            }
            password->Open(session, in);
            TPlacementRule rule;
            rule.Pages = command.Pages;
            rule.From = command.From;
            rule.XMm = command.XMm;
            rule.YMm = command.YMm;
            rule.SizeMm = stamp.SizeMm;
            rule.Ink = command.Ink;
            const TPdfInfo done = command.Sign
                                      ? session.SaveSigned(command.Outs[i], session.Plan(rule), stamp.Pdf,
                                                           command.Force, SignRequest(QDateTime::currentDateTimeUtc()))
                                      : session.Save(command.Outs[i], session.Plan(rule), stamp.Pdf, command.Force);
            if (done.Repaired())
                TReporter::Complaint(in + QStringLiteral(" は壊れていた箇所を修復して読み込みました"));
            if (!done.Appended())
                TReporter::Complaint(PdfRewriteText(in, done));
        } catch (const TPdfPasswordError &error) {
            const bool hint = error.Fault() == TPasswordFault::Needed && !password->FromFile();
            TReporter::Complaint(
                error.message()
                + (hint ? QStringLiteral("\nパスワードは --password-file FILE の最初の行で渡せます") : QString()));
            failed = true;
        } catch (const TPdfSignaturesError &error) {
            TReporter::Complaint(error.message()
                                 + QStringLiteral("\n署名が無効になってもよければ --force を付けてください"));
            failed = true;
        } catch (const TAppError &error) {
            TReporter::Complaint(error.message());
            failed = true;
        }
    }
    return exitCode(failed ? TExitCode::Failure : TExitCode::Success);
}
