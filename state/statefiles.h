#pragma once

#include "stamp/scene.h"
#include "stamp/textentry.h"

#include <QString>

#include <array>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

class TIniFile;

// The two files are named after the executable with these extensions.
inline const QString kSettingsExtension = QStringLiteral(".INI");
inline const QString kEntryListExtension = QStringLiteral(".lst");

// The rules' keys in the settings file, rule 1 then rule 2, each X, Y, LEN,
// WIDTH, with the value a missing file or key gives.
struct TRuleKey
{
    const char16_t *Section;
    const char16_t *Key;
    int Default;
};
inline constexpr std::array<TRuleKey, 8> kRuleKeys{{
    {u"Line1", u"X", 9}, {u"Line1", u"Y", 130}, {u"Line1", u"LEN", 300}, {u"Line1", u"WIDTH", 8},
    {u"Line2", u"X", 9}, {u"Line2", u"Y", 200}, {u"Line2", u"LEN", 300}, {u"Line2", u"WIDTH", 8},
}};

// Both rules as the settings file holds them.
std::array<TRule, 2> ReadRules(const TIniFile &ini);

// The two files that carry the window's state from one run to the next: the
// settings file, read and written in one go through a settings object, and
// the entry list file with its backup policy. Knows nothing of the window:
// the window hands over its file names and its values.
class TStateFiles final
{
public:
    // Called with the settings object between its single read (or before its
    // single write) and its release. Other parts of the program read and
    // write keys of their own sections through the same object.
    using TReadSettings = std::function<void(const TIniFile &)>;
    using TWriteSettings = std::function<void(TIniFile &)>;

    TStateFiles() = default;
    Q_DISABLE_COPY_MOVE(TStateFiles)

    // Lets another part of the program keep keys of its own sections in the
    // settings file: read runs inside every read of the file, write inside
    // every write, after the window's own keys, in the order added.
    void AddSettingsPart(TReadSettings read, TWriteSettings write);

    // Removes what saves killed part-way left beside either file.
    static void RemoveLeftoverTemporaryFiles(const QString &settingsFileName, const QString &entryListFileName);

    // One read of the settings file, for read and then every added part. A
    // missing or unreadable file reads as empty: every key gets its default.
    void ReadSettingsFile(const QString &fileName, const TReadSettings &read) const;
    // One write of the settings file: write and then every added part set
    // their keys, then one atomic replace. Throws TAppError naming the file
    // and the reason.
    void WriteSettingsFile(const QString &fileName, const TWriteSettings &write) const;

    // Appends the file's entries, when the file exists. Throws TAppError when
    // it exists but cannot be read or decoded; the next save then keeps it
    // as "<name>.bak" before replacing it, as it does for a UTF-8 list.
    void LoadEntryListFile(const QString &fileName, TEntryList &entries);
    // Throws TAppError naming the file and the reason; a kept backup is put
    // back when the save after it fails.
    void SaveEntryListFile(const QString &fileName, const TEntryList &entries);

private:
    std::vector<std::pair<TReadSettings, TWriteSettings>> m_settingsParts;
    // Set when an existing entry list could not be loaded, or was read as
    // UTF-8: the file is kept as a backup before the first save replaces it.
    bool m_entryFileNeedsBackup = false;
};

// Runs every save, each whatever the ones before it did, so a file that
// cannot be written never costs the others. When any failed, throws once: a
// TAppError whose text names each failure on a line of its own, or, for a
// single failure, exactly what that save threw.
void SaveEach(std::initializer_list<std::function<void()>> saves);
