// The executable: Qt Core alone. It answers --help and --version, serves a
// --stamp-pdf run whose stamp was drawn before through the cached-stamp
// module, and hands everything else (the window, the rest of the command
// line, the clipboard's keeper) to the window's module, which starts as the
// program always did.
#include "app/windowprogram.h"
#include "files/cachedstamp.h"
#include "files/commandhelp.h"
#include "files/programfiles.h"
#include "state/statepaths.h"
#include "state/versionline.h"
#include "system/apperror.h"
#include "system/clipboardkeeper.h"
#include "system/executable.h"
#include "system/fileio.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

void writeOut(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = EncodeFileName(text);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The command line's quick way, when the module is there and serves these
// arguments. A module that is missing or will not load serves nothing: the
// files module then does all the work, as it can.
std::optional<int> fromCache(const QString &exe, int argc, char *argv[])
{
    const QString path = FoundModule(exe, CachedStampModuleName());
    if (path.isEmpty())
        return std::nullopt;
    ICachedStamp *quick = nullptr;
    try {
        quick = static_cast<ICachedStamp *>(LoadProgramModuleEntry(exe, CachedStampModuleName(),
                                                                   kCachedStampEntryName, SORAMINE_CACHED_STAMP_IID));
    } catch (const TAppError &) {
        return std::nullopt;
    }
    // The same choice of the window's files as the window's module makes.
    const QString configFolder = RunConfigFolder();
    const TStatePaths paths = TStatePaths::Choose(exe, configFolder);
    return quick->RunFromCache(ProgramArguments(argc, argv), exe, paths, configFolder);
}

} // namespace

int main(int argc, char *argv[])
{
    // The helper that keeps a copied stamp on the clipboard after the window
    // closed is the window module's.
    const bool keeper = argc == 2 && std::strcmp(argv[1], kClipboardKeeperOption) == 0;
    // A run of the command line may have nobody at the screen: the system's
    // own failures never wait there in a box.
    if (argc > 1 && !keeper)
        QuietSystemErrorBoxes();

    // --version and --help alone are answered without loading a module,
    // byte for byte as the command line answers them: the version line and
    // the option table are the program's own. Any other use of the words
    // (twice, beside other options) is the command line's to judge.
    if (argc == 2) {
        const bool version = std::strcmp(argv[1], "--version") == 0;
        if (version || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            writeOut(stdout, version ? VersionLine() + u'\n' : HelpText());
            return 0;
        }
    }

    const QString exe = ExecutableFilePath();
    if (argc > 1 && !keeper) {
        if (const std::optional<int> served = fromCache(exe, argc, argv))
            return *served;
    }
    try {
        auto &window = *static_cast<IWindowProgram *>(
            LoadProgramModuleEntry(exe, WindowModuleName(), kWindowProgramEntryName, SORAMINE_WINDOW_PROGRAM_IID,
                                   QLibrary::ExportExternalSymbolsHint));
        return window.Run(argc, argv);
    } catch (const TAppError &error) {
        writeOut(stderr, QStringLiteral("soramine: ") + error.message() + u'\n');
        return 1;
    }
}
