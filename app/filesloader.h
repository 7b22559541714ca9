#pragma once

#include "files/stampfiles.h"

#include <QString>
#include <QStringList>

// The module, loaded on first use from the executable's folder or, for an
// installed program, from its library folder. Throws TAppError naming the
// module file and why it cannot be loaded. exeFilePath is needed only
// before an application object exists.
IStampFiles &StampFiles(const QString &exeFilePath = QString());

// Where the module may be, in the order tried: beside the executable (a
// build or a copy carried around), then the library folder of an installed
// program, relative to its bin folder.
QStringList StampFilesModuleCandidates(const QString &exeFilePath);
