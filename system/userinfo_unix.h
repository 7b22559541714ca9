#pragma once

#include "system/userinfo.h"

#include <cstddef>
#include <functional>

#include <pwd.h>
#include <sys/types.h>

// The readings behind GetUserName() and GetHostName() with the system calls
// passed in, so tests can give them the answers a real system rarely does.

// Same contract as getpwuid_r().
using TPasswdLookup = std::function<int(uid_t uid, passwd *entry, char *buffer, std::size_t size, passwd **result)>;
// Same contract as gethostname().
using THostNameCall = std::function<int(char *buffer, std::size_t size)>;

// The account name of `uid`; nullopt when it has no passwd entry, the lookup
// fails, or the name does not fit the 256 UTF-16 units a user name may take.
std::optional<QString> UserNameOf(uid_t uid, const TPasswdLookup &lookup);

// homeVariable ($HOME) when it is an absolute path, else the home folder of
// uid's passwd entry; empty when that is missing or not absolute either.
QString HomeFolderOf(const QString &homeVariable, uid_t uid, const TPasswdLookup &lookup);

// The host name `call` reports; "NONAME" when it fails.
QString HostNameFrom(const THostNameCall &call);
