#pragma once

#include "files/stampfiles.h"

#include <QString>

// The module, loaded on first use from the executable's folder or, for an
// installed program, from its library folder. Throws TAppError naming the
// module file and why it cannot be loaded. exeFilePath is needed only
// before an application object exists.
IStampFiles &StampFiles(const QString &exeFilePath = QString());
