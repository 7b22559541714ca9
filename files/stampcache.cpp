#include "stampcache.h"

#include "programfiles.h"
#include "state/namedstamps.h"
#include "state/statepaths.h"
#include "system/fileio.h"
#include "system/fontfolders.h"
#include "system/ownfolder.h"
#include "versiondata.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <unicode/uvernum.h>

#include <algorithm>

namespace {

// The colour as the 16-bit channels of QRgba64 (each 8-bit one doubled to
// 16 bits, red lowest), the number the key held when the colour was a
// QColor: stamps kept before still match.
QByteArray colourKey(QRgb rgb)
{
    const auto wide = [](int channel) { return quint64(channel) * 0x101; };
    const quint64 value
        = wide(qRed(rgb)) | wide(qGreen(rgb)) << 16 | wide(qBlue(rgb)) << 32 | wide(qAlpha(rgb)) << 48;
    return QByteArray::number(value, 16);
}

const QByteArray kMagic = QByteArrayLiteral("soramine drawn stamp 1\n");

// Each field with its name and length, so no two lists of fields hash alike.
class TKeyHash final
{
public:
    void Add(const char *name, QByteArrayView value)
    {
        m_hash.addData(QByteArrayView(name));
        m_hash.addData(QByteArrayView("\0", 1));
        m_hash.addData(QByteArray::number(value.size()));
        m_hash.addData(QByteArrayView("\0", 1));
        m_hash.addData(value);
    }
    void AddText(const char *name, const QString &value) { Add(name, value.toUtf8()); }
    QByteArray Result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// A file's presence and bytes; false when it is there and cannot be read.
bool addFile(TKeyHash &hash, const char *name, const QString &path)
{
    hash.AddText(name, path);
    if (KindOfFile(path) == TFileKind::Missing) {
        hash.Add("missing", QByteArrayView());
        return true;
    }
    QByteArray bytes;
    QString errorText;
    if (!ReadWholeFile(path, bytes, errorText))
        return false;
    hash.Add("bytes", bytes);
    return true;
}

// The size and time of change of a file or folder, or that it is not there.
void addStamp(TKeyHash &hash, const char *name, const QString &path)
{
    const QFileInfo info(path);
    hash.AddText(name, path);
    if (!info.exists()) {
        hash.Add("missing", QByteArrayView());
        return;
    }
    hash.Add("size", QByteArray::number(info.size()));
    hash.Add("modified", QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
}

// What the drawing reads from the environment besides the files: the
// locale the dates are formatted in (ICU and Qt read it from LANG,
// LANGUAGE and LC_*), Qt's own settings (fonts, scaling, the platform), and
// where fontconfig finds its configuration and fonts (FONTCONFIG_*, the
// XDG folders). Not the session's passing values (XDG_RUNTIME_DIR, ...).
bool drawingReads(const QString &name)
{
    // The command line draws offscreen whatever the platform asked for, and
    // says so by setting this one itself before it draws.
    if (name == u"QT_QPA_PLATFORM")
        return false;
    return name == u"LANG" || name == u"LANGUAGE" || name.startsWith(u"LC_") || name.startsWith(u"QT_")
           || name.startsWith(u"FONTCONFIG")
           || (name.startsWith(u"XDG_") && (name.endsWith(u"_HOME") || name.endsWith(u"_DIRS")));
}

QByteArray textOf(double value)
{
    return QByteArray::number(value, 'g', 17);
}

} // namespace

bool StampCacheEnabled()
{
    return qEnvironmentVariableIsEmpty("SORAMINE_NO_STAMP_CACHE");
}

std::optional<QByteArray> StampCacheKey(const TStampChoice &choice, const QDate &date, const QString &exe)
{
    TKeyHash hash;
    // The build: its version, the libraries' it draws with, and the
    // executable and the modules that draw, so a build rebuilt under the
    // same version never takes another's drawing.
    hash.Add("version", QByteArrayView(SORAMINE_FILE_VERSION_TEXT));
    hash.Add("qt", QByteArrayView(qVersion()));
    hash.Add("icu", QByteArrayView(U_ICU_VERSION));
    addStamp(hash, "program", exe);
    // The drawing's code is in both modules: the scene and the fonts' use
    // in the window's, the PDF writer's use in the files module.
    addStamp(hash, "window module", FoundModule(exe, WindowModuleName()));
    addStamp(hash, "drawing module", FoundModule(exe, FilesModuleName()));

    const TStatePaths &paths = RunStatePaths();
    if (!addFile(hash, "settings", paths.SettingsFile) || !addFile(hash, "list", paths.EntryListFile))
        return std::nullopt;
    if (choice.Name) {
        hash.AddText("stamp name", *choice.Name);
        if (!addFile(hash, "stamp", NamedStampPath(NamedStampsFolder(paths.SettingsFile), *choice.Name)))
            return std::nullopt;
    }
    hash.AddText("date", date.toString(Qt::ISODate));
    hash.Add("colour", choice.Colour ? colourKey(*choice.Colour) : QByteArray("-"));
    hash.Add("size", choice.SizeMm ? textOf(*choice.SizeMm) : QByteArray("-"));

    QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [](const QString &entry) { return !drawingReads(entry.section(u'=', 0, 0)); }),
                      environment.end());
    environment.sort();
    for (const QString &entry : std::as_const(environment))
        hash.AddText("environment", entry);
    for (const QString &folder : FontSetupFolders())
        addStamp(hash, "font folder", folder);
    return hash.Result();
}

QString CachedStampFileName(const QByteArray &key)
{
    return QString::fromLatin1(key.toHex()) + QStringLiteral(".stamp");
}

QByteArray CachedStampBytes(const QByteArray &key, const TDrawnStamp &stamp)
{
    return kMagic + "key " + key.toHex() + "\nsize " + textOf(stamp.SizeMm) + "\nlength "
           + QByteArray::number(stamp.Pdf.size()) + "\nsha256 "
           + QCryptographicHash::hash(stamp.Pdf, QCryptographicHash::Sha256).toHex() + "\n\n" + stamp.Pdf;
}

std::optional<TDrawnStamp> CachedStampFrom(const QByteArray &key, const QByteArray &bytes)
{
    if (!bytes.startsWith(kMagic))
        return std::nullopt;
    const qsizetype end = bytes.indexOf("\n\n", kMagic.size());
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = bytes.mid(kMagic.size(), end - kMagic.size()).split('\n');
    if (lines.size() != 4 || lines[0] != "key " + key.toHex() || !lines[1].startsWith("size ")
        || !lines[2].startsWith("length ") || !lines[3].startsWith("sha256 "))
        return std::nullopt;
    bool sizeRead = false, lengthRead = false;
    TDrawnStamp stamp;
    stamp.SizeMm = lines[1].mid(5).toDouble(&sizeRead);
    const qsizetype length = lines[2].mid(7).toLongLong(&lengthRead);
    stamp.Pdf = bytes.mid(end + 2);
    if (!sizeRead || !lengthRead || length != stamp.Pdf.size()
        || lines[3].mid(7) != QCryptographicHash::hash(stamp.Pdf, QCryptographicHash::Sha256).toHex())
        return std::nullopt;
    // The checksum holds for the bytes as written; that they are the PDF the
    // session takes is qpdf's to say, without the repairs it would make.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        pdf.processMemoryFile("cached stamp", stamp.Pdf.constData(), size_t(stamp.Pdf.size()));
        if (QPDFPageDocumentHelper(pdf).getAllPages().size() != 1 || pdf.anyWarnings())
            return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return stamp;
}

std::optional<TDrawnStamp> ReadCachedStamp(const QByteArray &key)
{
    TOwnFolder folder;
    QString errorText;
    QByteArray bytes;
    if (folder.open(StampCacheFolder(), TOwnFolder::TOpen::IfPresent, errorText) != TOwnFolder::TResult::Opened
        || !folder.read(CachedStampFileName(key), bytes, errorText))
        return std::nullopt;
    return CachedStampFrom(key, bytes);
}

void StoreCachedStamp(const QByteArray &key, const TDrawnStamp &stamp)
{
    TOwnFolder folder;
    QString errorText;
    if (folder.open(StampCacheFolder(), TOwnFolder::TOpen::Create, errorText) == TOwnFolder::TResult::Opened)
        folder.write(CachedStampFileName(key), CachedStampBytes(key, stamp), errorText);
}
