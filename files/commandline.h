#pragma once

#include "pdf/placement.h" // TCorner, TPageList
#include "pdf/stamppdf.h" // TInk
#include "sign/secret.h"
#include "stamp/exportoptions.h"

#include <QRgb>
#include <QDate>
#include <QStringList>

#include <optional>
#include <variant>

// The program's own command line. A start with no argument opens the window;
// any argument is one of ours or a usage error, Qt's own options included.
// Parsed before any application object exists, so nothing of Qt's is obeyed.
enum class TExitCode : int { Success = 0, Failure = 1, Usage = 2 };

// Which stamp a file is drawn from: the window's, or one kept under a name,
// in its own colour and size unless the command line gives them.
struct TStampChoice
{
    std::optional<QString> Name;   // --stamp
    std::optional<QRgb> Colour;    // --color, opaque
    std::optional<double> SizeMm;  // --size; else a kept stamp's own, else the default
    std::optional<QDate> Date;     // --date; else the day of the run
};

// One command per mode, with the values the line gave.
struct THelpCommand
{
};
struct TVersionCommand
{
};
struct TListStampsCommand
{
};
struct TSaveStampCommand
{
    QString Name;
    std::optional<QRgb> Colour; // opaque; black when not given
    double SizeMm = TExportOptions::DefaultSizeMm;
};
struct TExportCommand
{
    QString Path;
    TExportFormat Format = TExportFormat::Png;
    int Dpi = TExportOptions::DefaultDpi;
    bool Transparent = false;
    TStampChoice Stamp;
};
// How the stamped PDFs are signed: --sign and the options that go with it.
// The secret is never among them: it comes from a file or the terminal.
struct TSignOptions
{
    QString Signer;       // FILE.p12, NICK or TOKEN:NICK
    QString Database;     // --nssdb; empty: the shared default
    QString PasswordFile; // empty: asked on the terminal, when there is one
    QString Reason;
    QString TsaUrl;       // empty: no timestamp
};
struct TStampPdfCommand
{
    QStringList Ins, Outs; // one output for each input
    double XMm = 0, YMm = 0;
    TCorner From = TCorner::TopLeft;
    TPageList Pages{{1, 1}};
    TInk Ink;
    bool Force = false;
    TStampChoice Stamp;
    // Its first line opens an input locked with a password (and the
    // signer's key); empty: asked on the terminal when a file needs one.
    QString PasswordFile;
    std::optional<TSignOptions> Sign;
};
struct TVerifyPdfCommand
{
    QString Path;
    QString Database; // --nssdb; empty: the shared default
    QString PasswordFile; // a locked file's; empty: asked on the terminal, when there is one
};
using TCommand = std::variant<THelpCommand, TVersionCommand, TListStampsCommand, TSaveStampCommand, TExportCommand,
                              TStampPdfCommand, TVerifyPdfCommand>;

// The first line of --password-file (a CR before its end dropped): one
// reading for the locked PDF and the signer alike. Throws TAppError.
TSecret SecretFromFile(const QString &path);

// Why the line asks for nothing the program can do, in the words the user
// reads before the usage.
struct TUsageError
{
    QString Reason;
};

// The command the arguments (argv[0] first) ask for, or why they ask for
// none. Reads no file: whether an output would write over an input is told
// from the names and from what the system says of them.
std::variant<TCommand, TUsageError> ParseCommandLine(const QStringList &arguments);

// Runs the command and gives the process's exit code; program is argv[0].
// Command-line work reads the window's files, never writes them, takes no
// lock, and needs no display.
int RunCommand(const TCommand &command, const QString &program);

// Parses and runs what the arguments (argv[0] first, then at least one
// more) ask for; a usage error is told with the usage and exits 2.
int RunCommandLine(const QStringList &arguments);
