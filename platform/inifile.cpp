#include "inifile.h"

#include "platform/apperror.h"
#include "platform/profilefile.h"
#include "platform/intorzero.h"

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

const QString &TIniFile::FileName() const
{
    return m_fileName;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    ProfileFile profile;
    QString errorText;
    if (!ReadProfileFile(m_fileName, profile, errorText))
        return defaultValue; // the profile functions read an unreadable file as absent
    return profile.Value(section, key).value_or(defaultValue);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    QString text = ReadString(section, key, QString());
    // Only a prefix with something after it is rewritten; "0x" alone is left
    // for the integer reading, which finds no digits in it.
    if (text.size() > 2 && (text.startsWith(u"0x") || text.startsWith(u"0X")))
        text.replace(0, 2, u'$');
    std::int32_t value = 0;
    if (text.isEmpty() || !TryIntOrZero(text, value))
        return defaultValue;
    return value;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // Re-read the file for each key so that whatever else it holds is kept. A
    // file that exists but cannot be read is not overwritten: writing the one
    // key into an empty model would throw the rest of it away.
    ProfileFile profile;
    QString errorText;
    if (!ReadProfileFile(m_fileName, profile, errorText) || !profile.SetValue(section, key, value)
        || !WriteProfileFile(m_fileName, profile, errorText)) {
        // Concatenated rather than formatted, so that a "%1" in the file name
        // is taken literally.
        throw AppError(m_fileName + QStringLiteral(" に書き込めません"));
    }
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}
