#pragma once

#include "files/stampfiles.h"

#include <QString>
#include <QStringList>

// The program's modules, each loaded on first use from the executable's
// folder or, for an installed program, from its library folder. Each throws
// TAppError naming the module file and why it cannot be loaded. exeFilePath
// is needed only before an application object exists.

// The command line and 書き出し….
IStampFiles &StampFiles(const QString &exeFilePath = QString());
// PDFに押印….
IPdfStampDialog &PdfStampDialogModule(const QString &exeFilePath = QString());

// Where the module of that file name may be, in the order tried: beside the
// executable (a build or a copy carried around), then the library folder of
// an installed program, relative to its bin folder.
QStringList ModuleCandidates(const QString &exeFilePath, const QString &moduleFileName);
// The places of every module of the program, as ModuleCandidates gives them.
QStringList ProgramModuleCandidates(const QString &exeFilePath);
