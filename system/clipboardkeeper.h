#pragma once

// On X11 the clipboard's content lives in the program that copied it: when
// that program ends, the content goes with it, unless a clipboard manager
// took a copy. These keep the last copied stamp after the program ended, in
// a small process of our own. Each system has its own source:
// clipboardkeeper_<system>.cpp.

// The hidden option that starts our executable as that helper.
inline constexpr char kClipboardKeeperOption[] = "--keep-clipboard";

// The helper's process entry: reads the stamp from standard input, offers
// exactly its types on the clipboard until another program takes the
// clipboard, then ends. Does nothing when somebody already holds the
// clipboard. Returns the exit code.
int RunClipboardKeeper(int argc, char *argv[]);

// Arranges that, when this process ends while it still holds the stamp it
// copied, the helper takes it over. The helper starts after Qt's own
// hand-over to a clipboard manager, and only keeps the stamp if nobody took
// the clipboard. Call once, after the application object exists.
void KeepClipboardAfterExit();
