#include "app/formmain.h"
#include "platform/apperror.h"
#include "platform/errordisplay.h"
#include "platform/fileio.h"
#include "platform/terminationwatcher.h"

#include <QApplication>
#include <QSessionManager>

#include <cerrno>
#include <cstdio>
#include <new>

namespace {

// Saves both files when the desktop session ends, or the process is asked
// to terminate, with the window still open: such an end never runs the close
// sequence, and the run's edits would otherwise be lost.
void connectSessionEnd(QApplication &app, TFormMain &form, TTerminationWatcher &watcher, bool &terminated)
{
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager &) {
        try {
            form.SaveState();
        } catch (const AppError &error) {
            ShowError(error.message());
        }
    });
    QObject::connect(&watcher, &TTerminationWatcher::Terminated, &form, [&form, &terminated] {
        terminated = true;
        try {
            form.SaveState();
        } catch (const AppError &error) {
            // Nobody may be left to answer a message box: report and end.
            std::fprintf(stderr, "%s\n", qUtf8Printable(error.message()));
        }
        // Not quit(): that first tries to close the window, which runs the
        // close sequence again and, when saving fails, shows a message box and
        // keeps the process alive. exit() also ends a message box's loop.
        QCoreApplication::exit(0);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // The window is laid out in device pixels and must not be scaled.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    try {
        // Neither file may ever be the program itself (an executable named
        // "tool.lst" would otherwise load and overwrite itself).
        SetOwnExecutable(QCoreApplication::applicationFilePath());
        TTerminationWatcher watcher;
        TFormMain form(TFormEnvironment::System());
        FormMain = &form;
        bool terminated = false;
        connectSessionEnd(app, form, watcher, terminated);
        form.FormCreate();
        // A SIGTERM while the create sequence showed an error has saved
        // both files and ended that box: no window is opened afterwards.
        if (!terminated) {
            form.show();
            app.exec();
        }
        FormMain = nullptr;
    } catch (const AppError &error) {
        FormMain = nullptr;
        ShowError(error.message());
    } catch (const std::bad_alloc &) {
        FormMain = nullptr;
        ShowError(qt_error_string(ENOMEM));
    } catch (...) {
        FormMain = nullptr;
        ShowError(QString());
    }
    return 0;
}
