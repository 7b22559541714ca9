#pragma once

#include <QString>

#include <optional>

// Each system has its own source: userinfo_<system>.cpp.

// The account name of the effective user, decoded from the locale's 8-bit
// encoding; nullopt when it cannot be read or does not fit the 256 UTF-16
// units (terminator included) a Windows user name may take.
std::optional<QString> GetUserName();

// The computer's host name, decoded from the locale's 8-bit encoding;
// "NONAME" when it cannot be read.
QString GetHostName();

// The user's home folder: $HOME when it is an absolute path, else the one the
// password database gives (on Windows, the user's profile folder); empty when
// neither names one.
QString HomeFolder();

// Where this user's programs keep their settings, for ConfigFolder: on Unix
// $XDG_CONFIG_HOME as set (empty or relative when not, and ~/.config then
// serves), on Windows the roaming application-data folder.
QString ConfigHome();

// What tells the running user apart from the other users of this computer,
// as text that may stand in a file or socket name (the numeric user id here).
QString UserIdentity();
