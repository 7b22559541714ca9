#pragma once

#include "files/programfiles.h"
#include "files/stampfiles.h"

#include <QString>
#include <QStringList>

// The program's modules, each loaded on first use from the executable's
// folder or, for an installed program, from its library folder (see
// files/programfiles.h). Each throws TAppError naming the module file and
// why it cannot be loaded. exeFilePath is needed only before an application
// object exists.

// The command line and 書き出し….
IStampFiles &StampFiles(const QString &exeFilePath = QString());
// PDFに押印….
IPdfStampDialog &PdfStampDialogModule(const QString &exeFilePath = QString());
