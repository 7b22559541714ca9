#include "inifile.h"

#include "platform/apperror.h"
#include "platform/profilefile.h"
#include "platform/intorzero.h"

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName))
{
    QString errorText;
    // An unreadable file reads as absent, the way the profile functions read it.
    m_readable = ReadProfileFile(m_fileName, m_profile, errorText);
}

const QString &TIniFile::FileName() const
{
    return m_fileName;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    if (!m_readable)
        return defaultValue;
    return m_profile.Value(section, key).value_or(defaultValue);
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
    if (!m_readable || !m_profile.SetValue(section, key, value))
        throwWriteError();
    m_modified = true;
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::UpdateFile()
{
    if (!m_modified)
        return;
    QString errorText;
    if (!WriteProfileFile(m_fileName, m_profile, errorText))
        throwWriteError();
    m_modified = false;
}

void TIniFile::throwWriteError() const
{
    // Concatenated rather than formatted, so that a "%1" in the file name is
    // taken literally.
    throw TAppError(m_fileName + QStringLiteral(" に書き込めません"));
}
