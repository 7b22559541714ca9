#include "statefiles.h"

#include "system/apperror.h"
#include "system/errordisplaytext.h"
#include "system/fileio.h"
#include "formats/inifile.h"
#include "stamp/entrylistfile.h"

#include <QStringList>

#include <exception>
#include <vector>

void TStateFiles::RemoveLeftoverTemporaryFiles(const QString &settingsFileName, const QString &entryListFileName)
{
    RemoveLeftoverTemporaries(settingsFileName);
    RemoveLeftoverTemporaries(entryListFileName);
}

void TStateFiles::AddSettingsPart(TReadSettings read, TWriteSettings write)
{
    m_settingsParts.emplace_back(std::move(read), std::move(write));
}

void TStateFiles::ReadSettingsFile(const QString &fileName, const TReadSettings &read) const
{
    const TIniFile ini(fileName);
    read(ini);
    for (const auto &part : m_settingsParts)
        part.first(ini);
}

void TStateFiles::WriteSettingsFile(const QString &fileName, const TWriteSettings &write) const
{
    TIniFile ini(fileName);
    write(ini);
    for (const auto &part : m_settingsParts)
        part.second(ini);
    // Releasing the settings object: one replace of the file, which may fail.
    ini.UpdateFile();
}

void TStateFiles::LoadEntryListFile(const QString &fileName, TEntryList &entries)
{
    try {
        // A UTF-8 list is read, but the first save rewrites it as UTF-16:
        // the file as the user wrote it is kept too.
        if (LoadEntryList(fileName, entries) == TEntryListEncoding::Utf8)
            m_entryFileNeedsBackup = true;
    } catch (const TAppError &) {
        // The file is there but unreadable: the next save must not silently
        // replace the items it holds.
        m_entryFileNeedsBackup = KindOfFile(fileName) == TFileKind::Regular;
        throw;
    }
}

void TStateFiles::SaveEntryListFile(const QString &fileName, const TEntryList &entries)
{
    if (!m_entryFileNeedsBackup) {
        SaveEntryList(fileName, entries);
        return;
    }
    const bool moved = KeepBackupOf(fileName);
    try {
        SaveEntryList(fileName, entries);
    } catch (const TAppError &) {
        // Put the kept file back, so that a run ending now (a kill) leaves
        // the list where the next start looks for it.
        QString ignored;
        if (moved && !RenameFile(fileName + QStringLiteral(".bak"), fileName, ignored))
            m_entryFileNeedsBackup = false;
        throw;
    }
    m_entryFileNeedsBackup = false;
}

void SaveEach(std::initializer_list<std::function<void()>> saves)
{
    std::vector<std::exception_ptr> failures;
    for (const std::function<void()> &save : saves) {
        try {
            save();
        } catch (...) {
            failures.push_back(std::current_exception());
        }
    }
    if (failures.empty())
        return;
    if (failures.size() == 1)
        std::rethrow_exception(failures.front());
    // One box names every file that failed. Each line but the last ends the
    // way the error display ends the last one.
    QStringList lines;
    for (const std::exception_ptr &failure : failures) {
        try {
            std::rethrow_exception(failure);
        } catch (const TAppError &error) {
            lines << error.message();
        } catch (...) {
            // No text of its own: the error display words it, for the first
            // such failure, as it words any other.
            std::rethrow_exception(failure);
        }
    }
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        lines[i] = ErrorDisplayText(lines[i]);
    throw TAppError(lines.join(u'\n'));
}

std::array<TRule, 2> ReadRules(const TIniFile &ini)
{
    std::array<int, kRuleKeys.size()> values{};
    for (std::size_t i = 0; i < kRuleKeys.size(); ++i) {
        values[i] = ini.ReadInteger(QString::fromUtf16(kRuleKeys[i].Section), QString::fromUtf16(kRuleKeys[i].Key),
                                    kRuleKeys[i].Default);
    }
    return {TRule{values[0], values[1], values[2], values[3]}, TRule{values[4], values[5], values[6], values[7]}};
}
