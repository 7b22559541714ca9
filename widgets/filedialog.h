#pragma once

#include <QString>

class QWidget;

// Qt's own file dialogs, the same on every desktop and drivable in tests,
// with Qt's labels in Japanese like the rest of the window while one is open.
// An empty answer means the user cancelled.

// Where a file dialog starts: remembered while it is a folder that is there
// (an absolute path), else the user's documents folder, else home. Never the
// working folder, which for a program started from a menu or a build tree
// is a place the user never chose.
QString FileDialogStartFolder(const QString &remembered);

// Where to save a file, starting at suggestedPath (in the folder above
// when suggestedPath has no folder that is there); its extension (png, svg,
// pdf) picks the type the dialog offers and adds to a name typed without one.
QString AskSaveFilePath(QWidget *parent, const QString &title, const QString &suggestedPath);
// Which existing PDF file to open, starting in folder (as the folder above).
QString AskOpenPdfPath(QWidget *parent, const QString &title, const QString &folder);
// Which existing file to open, of the types filter names (Qt's filter
// syntax, "名前 (*.a *.b);;…"), starting in folder (as the folder above).
QString AskOpenFilePath(QWidget *parent, const QString &title, const QString &folder, const QString &filter);
