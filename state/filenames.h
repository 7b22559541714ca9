#pragma once

#include <QString>

#include <optional>

// exeName with its extension replaced: the last ".", "/" or ":" decides. If it
// is a ".", everything from it on is replaced by extension; otherwise (a name
// without an extension, or a dot only in a folder name) extension is appended.
// "/x/Tool2.exe" + ".INI" gives "/x/Tool2.INI"; "/opt/a.b/tool" gives
// "/opt/a.b/tool.INI".
QString ReplaceExtension(const QString &exeName, const QString &extension);

// The folder of the saved stamps for a window whose settings file is
// settingsFileName: "soramine.stamps" beside "soramine.INI".
QString NamedStampsFolder(const QString &settingsFileName);

// The window title: title + "(" + user + ")" + "[" + host + "]", or title alone
// when the user name is unknown or empty.
QString MakeCaption(const QString &title, const std::optional<QString> &userName, const QString &hostName);

// fileName moved into folder, keeping its last path segment; unchanged when
// folder is empty. Puts the files named after the executable into the folder
// decided at start-up.
QString PlaceInFolder(const QString &fileName, const QString &folder);

// Whether a new file can be created in folder. Tried for real with a
// uniquely named file that is removed again: permission bits do not tell
// (ACLs, read-only mounts, and root passes every bit check).
bool FolderIsWritable(const QString &folder);

// The program's configuration folder by the XDG rules: "soramine" in
// xdgConfigHome when that is an absolute path, else in home's ".config". A
// relative xdgConfigHome is ignored, so the folder never follows the working
// directory; empty when home is empty too.
QString ConfigFolder(const QString &xdgConfigHome, const QString &home);
