// On Windows the clipboard outlives the program by the system's own rule:
// what the program renders before it ends stays on the clipboard. Qt offers
// the stamp through OLE, which renders a type only when a paste asks for
// it; at the end every type is rendered once, while the stamp still exists,
// so no helper process is needed.
#include "system/clipboardkeeper.h"

#include "system/clipboard.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <windows.h>
#include <ole2.h>

int RunClipboardKeeper(int argc, char *argv[])
{
    // Never started here: nothing to keep.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return 1;
}

void KeepClipboardAfterExit()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // While the window and the clipboard still exist: the event loop has ended.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        if (QGuiApplication::platformName() != u"windows")
            return;
        // Only while the stamp is still ours: a copy made since by another
        // program is theirs, and stays as it is.
        if (!OwnedClipboardStamp().isEmpty())
            ::OleFlushClipboard();
    });
}
