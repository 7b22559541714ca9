#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A folder of the user's own files that the program keeps beside its
// settings (the named stamps), where another user of the computer must not
// be able to put anything that the program would read, list, replace or
// remove. The folder is held open from the check on, and every file is
// reached through it, never followed as a link: a folder or file swapped in
// between a check and its use is never the one used. Each system has its
// own source: ownfolder_<system>.cpp.
//
// Refused, as a folder: a symlink (also one to a folder of the user's), a
// file that is not a folder, a folder of another user, and one that others
// may write in. As a file in it: a symlink, anything but a regular file, and
// another user's file.
class TOwnFolder final
{
public:
    enum class TOpen { IfPresent, Create };
    enum class TResult { Opened, Missing, Refused, NotCreated };

    TOwnFolder() = default;
    ~TOwnFolder();
    TOwnFolder(const TOwnFolder &) = delete;
    TOwnFolder &operator=(const TOwnFolder &) = delete;

    // Opens the folder at path. Missing (nothing at path) unless how is
    // Create, which makes it, for this user alone, with the folders above it
    // as needed (NotCreated, with the system's reason, when it cannot).
    // Refused with the reason in errorText.
    TResult open(const QString &path, TOpen how, QString &errorText);
    const QString &path() const { return m_path; }

    // The regular files of this user's in the folder, as DecodeFileName
    // reads their names; links, folders and other users' files are left out.
    bool fileNames(QStringList &names, QString &errorText) const;
    // The whole file of that name.
    bool read(const QString &name, QByteArray &bytes, QString &errorText) const;
    // Replaces or creates the file of that name through the checked atomic
    // save of WriteWholeFile, made in this folder and renamed in it.
    bool write(const QString &name, const QByteArray &bytes, QString &errorText) const;
    bool remove(const QString &name, QString &errorText) const;

private:
    qintptr m_handle = -1;
    QString m_path;
};

// The reasons for refusals the system has no error text for.
QString SymlinkText();
QString OtherUsersFileText();
QString OthersMayWriteText();
