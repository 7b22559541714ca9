#pragma once

#include <QString>

// A string of the running executable's own version resource, by its name
// ("ProductName", "FileVersion", "LegalCopyright", ...), in the resource's
// first language; empty where the executable carries no such resource (a
// Unix build) or it cannot be read. Each system has its own source:
// versionresource_<system>.cpp.
QString ExecutableVersionString(const QString &name);
