#include "inifile.h"

#include "system/apperror.h"
#include "formats/profilefile.h"
#include "formats/intorzero.h"

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName))
{
    // An unreadable file reads as absent, the way the profile functions read
    // it; why it could not be read is what a later write reports.
    m_readable = ReadProfileFile(m_fileName, m_profile, m_readError);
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
    if (!m_readable)
        throwWriteError(m_readError);
    // A name or value the file cannot hold on one line; no system reason.
    if (!m_profile.SetValue(section, key, value))
        throwWriteError(QString());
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
        throwWriteError(errorText);
    m_modified = false;
}

void TIniFile::throwWriteError(const QString &reason) const
{
    // Concatenated rather than formatted, so that a "%1" in the file name is
    // taken literally. The reason follows as the entry list's errors give it.
    QString message = m_fileName + QStringLiteral(" に書き込めません");
    if (!reason.isEmpty())
        message += QStringLiteral("。") + reason;
    throw TAppError(message);
}
