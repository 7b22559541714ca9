#pragma once

#include <QString>

// The status bar's version line, "<product> Ver.<file version> <copyright>",
// made from the version values compiled into the program.
QString VersionLine();

// The same line from the three values given. Each value is put in as written,
// even one that looks like a placeholder such as "%1".
QString VersionLine(const QString &productName, const QString &fileVersion, const QString &copyright);
