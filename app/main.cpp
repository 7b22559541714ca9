#include "app/formmain.h"
#include "platform/errordisplay.h"
#include "platform/terminationwatcher.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSessionManager>

namespace {

// What failed, for a failure that brings no text of its own.
const QString kDoingStart = QStringLiteral("起動");
const QString kDoingSave = QStringLiteral("保存");

// Saves both files when the desktop session ends, or the process is asked
// to terminate, with the window still open: such an end never runs the close
// sequence, and the run's edits would otherwise be lost.
void connectSessionEnd(QApplication &app, TFormMain &form, TTerminationWatcher &watcher)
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
    QObject::connect(&watcher, &TTerminationWatcher::Terminated, &form, [&form] {
        // Nobody may be left to answer a message box: report and end.
        Guarded([&form] { form.SaveState(); }, kDoingSave, ReportOnStandardError);
        // Not quit(): that first tries to close the window, which runs the
        // close sequence again and, when saving fails, shows a message box and
        // keeps the process alive.
        QCoreApplication::exit(0);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // The window is laid out in device pixels and must not be scaled, by the
    // platform or by any of Qt's own scaling variables.
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"})
        qunsetenv(name);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // The program reads no command line; Qt's own options (-style, -reverse,
    // -qwindowgeometry, ...) would otherwise be taken from it.
    char emptyName[] = "";
    char *qtArgv[] = {argc > 0 ? argv[0] : emptyName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    Guarded(
        [&app] {
            TTerminationWatcher watcher;
            TFormMain form(TFormEnvironment::System());
            FormMain = &form;
            // The pointer must not outlive the window, however this block ends.
            const auto forget = qScopeGuard([] { FormMain = nullptr; });
            connectSessionEnd(app, form, watcher);
            form.FormCreate();
            form.show();
            app.exec();
        },
        kDoingStart);
    return 0;
}
