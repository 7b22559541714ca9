#pragma once

#include <QString>

// A place for this user's local sockets that no other user can enter, a
// check of who is at the other end of one, and whether a process named in a
// lock file still runs. Each system has its own source:
// runtimefolder_<system>.cpp. On Windows, where local sockets are named
// pipes, the "folder" is a prefix of pipe names that carries the user's
// security identifier, and each pipe's own security keeps others out.

// xdgRuntimeDir when it is an absolute path to a folder of this user's that
// nobody else may enter. Otherwise "soramine-<user id>" in tempFolder,
// created for this user alone when missing; one that is there already is
// used only when it is a real folder (no link) of this user's that nobody
// else may enter. Empty, with why set, when neither can be had.
QString PrivateRuntimeFolder(const QString &xdgRuntimeDir, const QString &tempFolder, QString &why);

// The folder PrivateRuntimeFolder gives for this process's environment
// ($XDG_RUNTIME_DIR, the temporary folder).
QString PrivateRuntimeFolder(QString &why);

// Whether the process at the other end of a connected local socket runs as
// this user. False when the system cannot tell.
bool PeerIsThisUser(qintptr socketDescriptor);

// Whether a process with this id runs on this computer (as any user).
bool ProcessIsRunning(qint64 pid);
