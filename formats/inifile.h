#pragma once

#include "formats/profilefile.h"

#include <QString>

// The settings object: key-by-key access to a profile file. The file is read
// once, when the object is made; writes change the copy held here, and
// UpdateFile() puts them on disk in one atomic replace. Releasing the object
// without UpdateFile() drops its writes: a destructor cannot report a failed
// write, so the owner makes that last step itself.
class TIniFile final
{
public:
    explicit TIniFile(QString fileName);
    Q_DISABLE_COPY_MOVE(TIniFile)

    const QString &FileName() const;

    // A missing or unreadable file, section or key gives defaultValue.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // The value read as by IntOrZero, with "0x"/"0X" taken for "$"; a value
    // that is empty or not an integer gives defaultValue.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;

    // Creates the section and key as needed. Throws TAppError
    // "<file name> に書き込めません。<reason>" when the file exists but could not be read
    // (the held copy is not the file, and writing it would throw the rest of
    // the file away) or cannot hold the name or value.
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Plain decimal text, "-" for negatives.
    void WriteInteger(const QString &section, const QString &key, int value);

    // Writes the held file back when anything was written since it was read
    // or last written, through one atomic replace. Throws TAppError
    // "<file name> に書き込めません。<reason>" when that fails, with the
    // system's reason ("No space left on device"); the old file stays whole.
    void UpdateFile();

private:
    [[noreturn]] void throwWriteError(const QString &reason) const;

    QString m_fileName;
    TProfileFile m_profile;
    bool m_readable = false;
    QString m_readError; // why an existing file could not be read
    bool m_modified = false;
};
