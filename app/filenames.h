#pragma once

#include <QString>

#include <optional>

// exeName with its extension replaced: the last ".", "/" or ":" decides. If it
// is a ".", everything from it on is replaced by extension; otherwise (a name
// without an extension, or a dot only in a folder name) extension is appended.
// "/x/Tool2.exe" + ".INI" gives "/x/Tool2.INI"; "/opt/a.b/tool" gives
// "/opt/a.b/tool.INI".
QString ReplaceExtension(const QString &exeName, const QString &extension);

// The window title: title + "(" + user + ")" + "[" + host + "]", or title alone
// when the user name is unknown or empty.
QString MakeCaption(const QString &title, const std::optional<QString> &userName, const QString &hostName);
