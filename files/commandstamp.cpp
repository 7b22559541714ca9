#include "commandstamp.h"

#include "commandreport.h"
#include "inputpassword.h"
#include "pdf/stampsession.h"
#include "system/apperror.h"

#include <memory>
#include <optional>

namespace {

constexpr int exitCode(TExitCode code)
{
    return static_cast<int>(code);
}

} // namespace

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
            TReporter::Complaint(error.message() + PasswordHint(error, *password));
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
