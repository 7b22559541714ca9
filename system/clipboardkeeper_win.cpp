// On Windows the clipboard outlives the program by the system's own rule:
// what the owner renders before it ends stays on the clipboard. Qt's
// Windows clipboard already does that at shutdown (OleFlushClipboard while
// its data still exists, every type rendered once), so no helper process is
// needed and nothing is done here.
#include "system/clipboardkeeper.h"

#include <QtGlobal>

int RunClipboardKeeper(int argc, char *argv[])
{
    // Never started here: nothing to keep.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return 1;
}

void KeepClipboardAfterExit()
{
}
