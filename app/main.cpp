#include "app/filenames.h"
#include "app/formmain.h"
#include "app/singleinstance.h"
#include "platform/apperror.h"
#include "platform/errordisplay.h"
#include "platform/terminationwatcher.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QSessionManager>
#include <QStandardPaths>

#include <cstdio>

namespace {

// Saves both files when the desktop session ends, or the process is asked
// to terminate, with the window still open: such an end never runs the close
// sequence, and the run's edits would otherwise be lost.
void connectSessionEnd(QApplication &app, TFormMain &form, TTerminationWatcher &watcher)
{
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager &) {
        try {
            form.SaveState();
        } catch (const AppError &error) {
            ShowError(error.message());
        }
    });
    QObject::connect(&watcher, &TTerminationWatcher::Terminated, &form, [&form] {
        try {
            form.SaveState();
        } catch (const AppError &error) {
            // Nobody may be left to answer a message box: report and end.
            std::fprintf(stderr, "%s\n", qUtf8Printable(error.message()));
        }
        // Not quit(): that first tries to close the window, which runs the
        // close sequence again and, when saving fails, shows a message box and
        // keeps the process alive.
        QCoreApplication::exit(0);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // The window is laid out in device pixels and must not be scaled.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    // Names the configuration folder (~/.config/soramine) and the window class.
    QApplication::setApplicationName(QStringLiteral("soramine"));
    QGuiApplication::setDesktopFileName(QStringLiteral("soramine"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/soramine.png")));
    try {
        TFormEnvironment env = TFormEnvironment::System();
        env.DataFolder = ChooseDataFolder(QFileInfo(env.ExeName).absolutePath(),
                                          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        TSingleInstance instance(PlaceInFolder(ReplaceExtension(env.ExeName, QString()), env.DataFolder));
        const TSingleInstance::TRole role = instance.Start();
        if (role != TSingleInstance::TRole::Writer) {
            // Handed over, or held by a run that does not answer: either way no box.
            if (role == TSingleInstance::TRole::NoAnswer)
                std::fprintf(stderr, "%s: held by a run that does not answer\n",
                             qUtf8Printable(instance.LockFileName()));
            return 0;
        }
        TTerminationWatcher watcher;
        TFormMain form(std::move(env));
        FormMain = &form;
        QObject::connect(&instance, &TSingleInstance::ActivateRequested, &form, [&form] { ActivateWindow(form); });
        connectSessionEnd(app, form, watcher);
        form.FormCreate();
        form.show();
        app.exec();
        FormMain = nullptr;
    } catch (const AppError &error) {
        FormMain = nullptr;
        ShowError(error.message());
    } catch (...) {
        FormMain = nullptr;
        ShowError(QString());
    }
    return 0;
}
