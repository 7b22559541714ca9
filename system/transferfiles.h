#pragma once

#include <QByteArray>
#include <QString>

// Files handed to another program by name, as a drag or a paste offers them
// in text/uri-list: a receiver such as an office suite or a file manager
// reads the file when the stamp is dropped or pasted, so it must exist while
// the program runs. They live in a folder of this process's own inside the
// user's private files folder (runtimefolder.h), "soramine-transfer-<pid>",
// and go with it when the application object is destroyed.

// Writes bytes as fileName (a bare name) into that folder, replacing a file
// of that name written before, and returns its absolute path. A write that
// creates the folder first removes the folders earlier runs left behind when
// they did not end normally; the first of a run arranges the removal at exit.
// Throws TAppError naming the file and the system's reason.
QString WriteTransferFile(const QString &fileName, const QByteArray &bytes);

// The folder this process writes into; empty, with why set, when there is
// no private folder to put it in.
QString TransferFolder(QString &why);

// Removes the folder and every file in it; what the exit does.
void RemoveTransferFiles();
