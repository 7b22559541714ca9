#include "state/statepaths.h"
#include "app/formmain.h"
#include "app/singleinstance.h"
#include "app/filesloader.h"
#include "app/windowprogram.h"
#include "system/apperror.h"
#include "system/clipboardkeeper.h"
#include "widgets/errordisplay.h"
#include "system/executable.h"
#include "system/fileio.h"
#include "system/terminationwatcher.h"
#include "system/userinfo.h"
#include "widgets/windowicon.h"

#include <QApplication>
#include <QFileInfo>
#include <QObject>
#include <QScopeGuard>
#include <QSessionManager>

#include <cstring>

namespace {

// What failed, for a failure that brings no text of its own.
const QString kDoingStart = QStringLiteral("起動");
const QString kDoingSave = QStringLiteral("保存");

// Saves both files when the desktop session ends, or the process is asked
// to end (SIGTERM, SIGHUP, SIGINT), with the window still open: such an end never runs the close
// sequence, and the run's edits would otherwise be lost.
void connectSessionEnd(QApplication &app, TFormMain &form, TTerminationWatcher &watcher, bool &terminated)
{
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager &manager) {
        // A message box may only open while the session manager lets us
        // interact; otherwise the error goes to standard error and the
        // session ends as asked.
        bool shown = false;
        const bool saved = Guarded([&form] { form.SaveState(); }, kDoingSave, [&manager, &shown](const QString &text) {
            if (manager.allowsInteraction()) {
                shown = true;
                ShowError(text);
            } else {
                ReportOnStandardError(text);
            }
        });
        // The user saw that the edits are not saved: the session stays, so
        // they can be saved elsewhere before logging out.
        if (!saved && shown)
            manager.cancel();
    });
    QObject::connect(&watcher, &TTerminationWatcher::Terminated, &form, [&form, &terminated] {
        terminated = true;
        // Nobody may be left to answer a message box: report and end.
        Guarded([&form] { form.SaveState(); }, kDoingSave, ReportOnStandardError);
        // Not quit(): that first tries to close the window, which runs the
        // close sequence again and, when saving fails, shows a message box and
        // keeps the process alive. exit() also ends a message box's loop.
        QCoreApplication::exit(0);
    });
}

int windowProgramMain(int argc, char *argv[])
{
    // The helper that keeps a copied stamp on the clipboard after the window
    // closed: our own executable again, started by an earlier run's exit.
    if (argc == 2 && std::strcmp(argv[1], kClipboardKeeperOption) == 0)
        return RunClipboardKeeper(argc, argv);
    // A run of the command line may have nobody at the screen: the system's
    // own failures never wait there in a box.
    if (argc > 1)
        QuietSystemErrorBoxes();

    // Where the window's files are, chosen once: the window, the command line
    // and the files no output may replace all use this choice. Before either
    // way on: the command line's outputs and the window's exports both stay
    // off these.
    const QString exe = ExecutableFilePath();
    const QString configFolder = RunConfigFolder();
    const TStatePaths paths = TStatePaths::Choose(exe, configFolder);
    SetRunStatePaths(paths);
    ProtectProgramFiles(exe, paths, configFolder);

    // Any argument is the command line's: our own options come first, before
    // any application object could take Qt's from the same words. Its work
    // lives in the files module, which a plain start never loads. The
    // executable answered --help and --version, and tried the cached stamp.
    if (argc > 1) {
        // As the bytes came: a file name that is not UTF-8 still names its file.
        const QStringList arguments = ProgramArguments(argc, argv);
        try {
            return StampFiles(exe).RunCommandLine(arguments);
        } catch (const TAppError &error) {
            ReportOnStandardError(QStringLiteral("soramine: ") + error.message());
            return 1;
        }
    }

    // The window is laid out in device pixels and must not be scaled, by the
    // platform or by any of Qt's own scaling variables.
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"})
        qunsetenv(name);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // A plain start has no arguments; Qt's own options (-style, -reverse,
    // -qwindowgeometry, ...) never reach the application object.
    char emptyName[] = "";
    char *qtArgv[] = {argc > 0 ? argv[0] : emptyName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    // Names the window class.
    QApplication::setApplicationName(QStringLiteral("soramine"));
    QGuiApplication::setDesktopFileName(QStringLiteral("soramine"));
    SetWindowIconAfterFirstPaint(QStringLiteral(":/icons/soramine.png"));
    KeepClipboardAfterExit();
    Guarded(
        [&app, &exe, &paths] {
            TFormEnvironment env = TFormEnvironment::System();
            // The executable the choice was made for names the window's files.
            env.ExeName = exe;
            env.DataFolder = paths.DataFolder;
            paths.CreateDataFolder();
            TSingleInstance instance(paths.InstanceKey);
            const TSingleInstance::TRole role = instance.Start();
            // Held by a run that does not answer (stopped, hung): this start
            // cannot go on, and says so rather than ending unseen.
            if (role == TSingleInstance::TRole::NoAnswer)
                throw TAppError(instance.NoAnswerText());
            if (role == TSingleInstance::TRole::HandedOver)
                return;
            TTerminationWatcher watcher;
            TFormMain form(std::move(env));
            FormMain = &form;
            // The pointer must not outlive the window, however this block ends.
            const auto forget = qScopeGuard([] { FormMain = nullptr; });
            QObject::connect(&instance, &TSingleInstance::ActivateRequested, &form,
                             [&form] { ActivateWindow(form); });
            bool terminated = false;
            connectSessionEnd(app, form, watcher, terminated);
            form.FormCreate();
            // A request to end while the create sequence showed an error has saved
            // both files and ended that box: no window is opened afterwards.
            if (terminated)
                return;
            form.show();
            app.exec();
        },
        kDoingStart);
    return 0;
}

class TWindowProgram final : public IWindowProgram
{
public:
    int Run(int argc, char *argv[]) override { return windowProgramMain(argc, argv); }
};

} // namespace

// See TWindowProgramEntry.
extern "C" Q_DECL_EXPORT void *soramine_window_program(const char *interfaceId)
{
    if (std::strcmp(interfaceId, SORAMINE_WINDOW_PROGRAM_IID) != 0)
        return nullptr;
    static TWindowProgram program;
    return static_cast<IWindowProgram *>(&program);
}
