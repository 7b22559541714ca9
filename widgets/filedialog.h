#pragma once

#include <QString>

class QWidget;

// Qt's own file dialogs, the same on every desktop and drivable in tests,
// with Qt's labels in Japanese like the rest of the window while one is open.
// An empty answer means the user cancelled.

// Where to save a file, starting at suggestedPath; its extension (png, svg,
// pdf) picks the type the dialog offers and adds to a name typed without one.
QString AskSaveFilePath(QWidget *parent, const QString &title, const QString &suggestedPath);
// Which existing PDF file to open, starting in folder.
QString AskOpenPdfPath(QWidget *parent, const QString &title, const QString &folder);
