#include "commandline.h"

#include "commandhelp.h"
#include "commandreport.h"
#include "commandsign.h"
#include "commandstamp.h"
#include "inputpassword.h"
#include "stampcache.h"

#include "pdf/stampsession.h"

#include "state/namedstamps.h"
#include "state/stampstate.h"
#include "state/versionline.h"
#include "export/stampexport.h"
#include "sign/secret.h"
#include "system/apperror.h"
#include "system/executable.h"
#include "system/fileio.h"

#include <QGuiApplication>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The application object command-line work draws with: no display is
// needed, and none is opened.
std::unique_ptr<QGuiApplication> offscreenApplication(const QString &program)
{
    QuietQtMessages();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QByteArray name;
    name = EncodeFileName(program);
    static char *argv[] = {name.data(), nullptr};
    static int argc = 1;
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("soramine"));
    return app;
}

// The chosen stamp as drawn, and its size: the one the line gave, else a
// kept stamp's own, else the default. Throws TAppError.
std::pair<TStampScene, double> chosenStamp(const TStampChoice &choice, const QDate &date)
{
    const TStampSource source = CommandLineStampSource();
    TNamedStamp stamp = choice.Name ? LoadNamedStamp(NamedStampsFolder(source), *choice.Name) : ReadWindowStamp(source);
    if (choice.Colour)
        stamp.Colour = QColor(*choice.Colour);
    const double sizeMm = choice.SizeMm.value_or(choice.Name ? stamp.SizeMm : TExportOptions::DefaultSizeMm);
    return {NamedStampScene(stamp, source, date), sizeMm};
}

std::pair<TStampScene, double> chosenStamp(const TStampChoice &choice)
{
    return chosenStamp(choice, choice.Date.value_or(QDate::currentDate()));
}

// --stamp-pdf with the stamp drawn here, kept in the cache for the runs
// after it, and signed when the line asks.
class TDrawingStamping final : public TPdfStamping
{
protected:
    void OpenSigner(const TSignOptions &options) override { m_signer = std::make_unique<TCommandSigner>(options); }
    TPdfSignRequest SignRequest(const QDateTime &now) const override { return m_signer->Request(now); }

    TDrawnStamp Stamp(const TStampChoice &choice) override
    {
        // One date for the drawing and its key, also at midnight.
        const QDate date = choice.Date.value_or(QDate::currentDate());
        const auto [scene, sizeMm] = chosenStamp(choice, date);
        TDrawnStamp stamp{StampPdf(scene, TExportOptions{sizeMm}), sizeMm};
        if (StampCacheEnabled()) {
            if (const std::optional<QByteArray> key = StampCacheKey(choice, date, ExecutableFilePath()))
                StoreCachedStamp(*key, stamp);
        }
        return stamp;
    }

private:
    std::unique_ptr<TCommandSigner> m_signer;
};

constexpr int exitCode(TExitCode code)
{
    return static_cast<int>(code);
}

// Each command in the process it needs: the help and the version without
// an application object, the rest offscreen.
struct TRunner
{
    QString Program;

    int operator()(const THelpCommand &) const
    {
        TReporter::Result(HelpText());
        return exitCode(TExitCode::Success);
    }

    int operator()(const TVersionCommand &) const
    {
        TReporter::Result(VersionLine() + u'\n');
        return exitCode(TExitCode::Success);
    }

    // The kept stamps' names, one a line.
    int operator()(const TListStampsCommand &) const
    {
        const auto app = offscreenApplication(Program);
        QString names;
        for (const QString &name : ListNamedStamps(NamedStampsFolder(CommandLineStampSource())))
            names += name + u'\n';
        TReporter::Result(names);
        return exitCode(TExitCode::Success);
    }

    // The window's stamp, read from its files, kept under a name.
    int operator()(const TSaveStampCommand &command) const
    {
        const auto app = offscreenApplication(Program);
        try {
            const TStampSource source = CommandLineStampSource();
            TNamedStamp stamp = ReadWindowStamp(source);
            stamp.Name = command.Name;
            stamp.Colour = QColor(command.Colour.value_or(qRgb(0, 0, 0)));
            stamp.SizeMm = command.SizeMm;
            const QString folder = NamedStampsFolder(source);
            SaveNamedStamp(folder, stamp);
            TReporter::Result(QStringLiteral("印影「") + command.Name + QStringLiteral("」を保存しました: ")
                              + NamedStampPath(folder, command.Name) + u'\n');
        } catch (const TAppError &error) {
            TReporter::Complaint(error.message());
            return exitCode(TExitCode::Failure);
        }
        return exitCode(TExitCode::Success);
    }

    int operator()(const TExportCommand &command) const
    {
        const auto app = offscreenApplication(Program);
        try {
            const auto [scene, sizeMm] = chosenStamp(command.Stamp);
            const TExportOptions options{sizeMm, command.Dpi, command.Transparent};
            // A kept stamp's own size is known only now.
            if (command.Format == TExportFormat::Png && !FitsPixelLimit(options))
                throw TAppError(QStringLiteral("%1: PNG が大きすぎます (%2 ピクセル角まで): 大きさ %3 mm、%4 dpi")
                                    .arg(command.Path)
                                    .arg(TExportOptions::MaxPixels)
                                    .arg(options.SizeMm)
                                    .arg(options.Dpi));
            ExportStampFile(command.Path, scene, command.Format, options);
        } catch (const TAppError &error) {
            TReporter::Complaint(error.message());
            return exitCode(TExitCode::Failure);
        }
        return exitCode(TExitCode::Success);
    }

    // Each input in turn: one that fails is reported and the others go on.
    int operator()(const TStampPdfCommand &command) const
    {
        const auto app = offscreenApplication(Program);
        return TDrawingStamping().Run(command);
    }

    // A line for each signature; a broken one, or a file that cannot be
    // read, fails the run.
    int operator()(const TVerifyPdfCommand &command) const
    {
        const auto app = offscreenApplication(Program);
        try {
            TInputPassword password(command.PasswordFile);
            TVerifyReport report;
            try {
                password.Open(command.Path, [&](const QByteArray &secret) {
                    report = VerifyPdfFile(command, QDateTime::currentDateTimeUtc(), secret);
                });
            } catch (const TPdfPasswordError &error) {
                TReporter::Complaint(error.message() + PasswordHint(error, password));
                return exitCode(TExitCode::Failure);
            }
            TReporter::Result(report.Lines.join(u'\n') + u'\n');
            return exitCode(report.AllValid ? TExitCode::Success : TExitCode::Failure);
        } catch (const TAppError &error) {
            TReporter::Complaint(error.message());
            return exitCode(TExitCode::Failure);
        }
    }
};

} // namespace

int RunCommand(const TCommand &command, const QString &program)
{
    return std::visit(TRunner{program}, command);
}

int RunCommandLine(const QStringList &arguments)
{
    // Ctrl+C or a request to end in the middle of a save leaves no temporary
    // file behind: nothing would ever remove it.
    RemoveTemporaryOnSignals();
    const std::variant<TCommand, TUsageError> parsed = ParseCommandLine(arguments);
    if (const auto *error = std::get_if<TUsageError>(&parsed)) {
        TReporter::UsageError(error->Reason);
        return exitCode(TExitCode::Usage);
    }
    return RunCommand(std::get<TCommand>(parsed), arguments.constFirst());
}
