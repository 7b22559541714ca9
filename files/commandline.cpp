#include "commandline.h"

#include "commandhelp.h"
#include "commandsign.h"
#include "terminalsecret.h"

#include "pdf/stampsession.h"

#include "state/namedstamps.h"
#include "state/stampstate.h"
#include "state/versionline.h"
#include "export/stampexport.h"
#include "sign/secret.h"
#include "system/apperror.h"
#include "system/fileio.h"

#include <QGuiApplication>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The one voice of the command line: results on standard output, every
// complaint on standard error under the program's name. A file name that
// came as bytes other than UTF-8 goes out as those bytes.
class TReporter final
{
public:
    static void Result(const QString &text) { write(stdout, text); }
    static void Complaint(const QString &text) { write(stderr, QStringLiteral("soramine: ") + text + u'\n'); }
    // The reason, then how the command line goes.
    static void UsageError(const QString &reason) { Complaint(reason + u'\n' + UsageText().chopped(1)); }
    // Words of Qt's own that are not ours to rephrase.
    static void Passed(const QString &text) { write(stderr, text + u'\n'); }

private:
    static void write(std::FILE *stream, const QString &text)
    {
        const QByteArray bytes = EncodeFileName(text);
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
        std::fflush(stream);
    }
};

// Command-line work speaks for itself on standard error; Qt's own notes
// (such as a missing runtime folder, which it replaces) are no failure of it.
void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        TReporter::Passed(message);
}

// The application object command-line work draws with: no display is
// needed, and none is opened.
std::unique_ptr<QGuiApplication> offscreenApplication(const QString &program)
{
    qInstallMessageHandler(quietQtMessages);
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
std::pair<TStampScene, double> chosenStamp(const TStampChoice &choice)
{
    const TStampSource source = CommandLineStampSource();
    TNamedStamp stamp = choice.Name ? LoadNamedStamp(NamedStampsFolder(source), *choice.Name) : ReadWindowStamp(source);
    if (choice.Colour)
        stamp.Colour = *choice.Colour;
    const double sizeMm = choice.SizeMm.value_or(choice.Name ? stamp.SizeMm : TExportOptions::DefaultSizeMm);
    return {NamedStampScene(stamp, source, choice.Date.value_or(QDate::currentDate())), sizeMm};
}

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
        Open(in, [&session, &in](const QByteArray &password) { session.Open(in, password); });
    }

    // Reads the input with open, given each password to try (empty for
    // none); open throws TPdfPasswordError when it does not open the input.
    void Open(const QString &in, const std::function<void(const QByteArray &password)> &open)
    {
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
        throw *refused;
    }

private:
    std::optional<TSecret> m_fromFile;
    TSecret m_typed;
};

// Where a password was needed and none could be asked for, how to give one.
QString passwordHint(const TPdfPasswordError &error, const TInputPassword &password)
{
    if (error.Fault() != TPasswordFault::Needed || password.FromFile())
        return QString();
    return QStringLiteral("\nパスワードは --password-file FILE の最初の行で渡せます");
}

// One input to its output, the file read once, signed by signer when there
// is one; throws TAppError, nothing written.
void stampOnePdf(const TStampPdfCommand &command, qsizetype index, double sizeMm, const QByteArray &stampPdf,
                 const TCommandSigner *signer, TInputPassword &password)
{
    const QString &in = command.Ins[index];
    auto owned = std::make_unique<TPdfStampSession>();
    TPdfStampSession &session = *owned;
    if (index + 1 == command.Ins.size()) {
        // The last document is left for the system to take back as the
        // process ends, which it does right after: qpdf frees what it read
        // object by object, a good share of the whole run for a big file.
        // Each earlier one is freed before the next is read. Kept where a
        // leak checker still finds it.
        [[maybe_unused]] static TPdfStampSession *lastSession = nullptr;
        lastSession = owned.release();
    }
    password.Open(session, in);
    TPlacementRule rule;
    rule.Pages = command.Pages;
    rule.From = command.From;
    rule.XMm = command.XMm;
    rule.YMm = command.YMm;
    rule.SizeMm = sizeMm;
    rule.Ink = command.Ink;
    const TPdfInfo done
        = signer ? session.SaveSigned(command.Outs[index], session.Plan(rule), stampPdf, command.Force,
                                      signer->Request(QDateTime::currentDateTimeUtc()))
                 : session.Save(command.Outs[index], session.Plan(rule), stampPdf, command.Force);
    if (done.Repaired())
        TReporter::Complaint(in + QStringLiteral(" は壊れていた箇所を修復して読み込みました"));
    if (!done.Appended())
        TReporter::Complaint(PdfRewriteText(in, done));
}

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
            stamp.Colour = command.Colour.value_or(QColor(Qt::black));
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
        QByteArray stampPdf;
        double sizeMm = 0;
        // The signer's secret is asked for once, before any file is read.
        std::unique_ptr<TCommandSigner> signer;
        std::optional<TInputPassword> password;
        try {
            password.emplace(command.PasswordFile);
            if (command.Sign)
                signer = std::make_unique<TCommandSigner>(*command.Sign);
            const auto [scene, size] = chosenStamp(command.Stamp);
            sizeMm = size;
            stampPdf = StampPdf(scene, TExportOptions{sizeMm});
        } catch (const TAppError &error) {
            TReporter::Complaint(error.message());
            return exitCode(TExitCode::Failure);
        }
        bool failed = false;
        for (qsizetype i = 0; i < command.Ins.size(); ++i) {
            try {
                stampOnePdf(command, i, sizeMm, stampPdf, signer.get(), *password);
            } catch (const TPdfPasswordError &error) {
                TReporter::Complaint(error.message() + passwordHint(error, *password));
                failed = true;
            } catch (const TPdfSignaturesError &error) {
                TReporter::Complaint(error.message() + QStringLiteral("\n署名が無効になってもよければ --force を付けてください"));
                failed = true;
            } catch (const TAppError &error) {
                TReporter::Complaint(error.message());
                failed = true;
            }
        }
        return exitCode(failed ? TExitCode::Failure : TExitCode::Success);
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
                TReporter::Complaint(error.message() + passwordHint(error, password));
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
