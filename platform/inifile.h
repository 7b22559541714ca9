#pragma once

#include <QString>

// The settings object: key-by-key access to a profile file. Every call goes to
// the file itself; there is no cache, so nothing is left to flush when the
// object is released.
class TIniFile final
{
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const;

    // A missing or unreadable file, section or key gives defaultValue.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // The value read as by IntOrZero, with "0x"/"0X" taken for "$"; a value
    // that is empty or not an integer gives defaultValue.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;

    // Creates the file, section and key as needed. Throws TAppError
    // "<file name> に書き込めません" when the file cannot be written.
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Plain decimal text, "-" for negatives.
    void WriteInteger(const QString &section, const QString &key, int value);

private:
    QString m_fileName;
};
