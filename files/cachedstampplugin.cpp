// The module of the command line's quick way (see cachedstamp.h).
#include "files/cachedstamp.h"
#include "files/commandline.h"
#include "files/commandreport.h"
#include "files/commandstamp.h"
#include "files/programfiles.h"
#include "files/stampcache.h"
#include "system/fileio.h"

#include <QDate>
#include <cstring>

namespace {

// The stamp from the cache, found before the run began.
class TCachedStamping final : public TPdfStamping
{
public:
    explicit TCachedStamping(TDrawnStamp stamp) : m_stamp(std::move(stamp)) {}

protected:
    TDrawnStamp Stamp(const TStampChoice &) override { return m_stamp; }

private:
    TDrawnStamp m_stamp;
};

class TCachedStampModule final : public ICachedStamp
{
public:
    std::optional<int> RunFromCache(const QStringList &arguments, const QString &exe, const TStatePaths &paths,
                                    const QString &configFolder) override
    {
        try {
            return runFromCache(arguments, exe, paths, configFolder);
        } catch (const std::exception &error) {
            // Out of memory, or a library's own failure: still a failure of the work.
            TReporter::Complaint(QString::fromLocal8Bit(error.what()));
            return 1;
        }
    }

private:
    static std::optional<int> runFromCache(const QStringList &arguments, const QString &exe, const TStatePaths &paths,
                                           const QString &configFolder)
    {
        const std::variant<TCommand, TUsageError> parsed = ParseCommandLine(arguments);
        // A line of the wrong words is refused here, in the words the files
        // module has: loading the window's module and Qt Gui to say so costs
        // more than the answer.
        if (const auto *error = std::get_if<TUsageError>(&parsed)) {
            TReporter::UsageError(error->Reason);
            return static_cast<int>(TExitCode::Usage);
        }
        if (!StampCacheEnabled())
            return std::nullopt;
        const TCommand *command = std::get_if<TCommand>(&parsed);
        const TStampPdfCommand *stamping = command ? std::get_if<TStampPdfCommand>(command) : nullptr;
        // Signing takes NSS, which only the files module links.
        if (!stamping || stamping->Sign)
            return std::nullopt;
        // This module's own copies of the window's libraries learn the run's
        // choice as the program's did.
        SetRunStatePaths(paths);
        const QDate date = stamping->Stamp.Date.value_or(QDate::currentDate());
        const std::optional<QByteArray> key = StampCacheKey(stamping->Stamp, date, exe);
        if (!key)
            return std::nullopt;
        std::optional<TDrawnStamp> stamp = ReadCachedStamp(*key);
        if (!stamp)
            return std::nullopt;
        ProtectProgramFiles(exe, paths, configFolder);
        // Ctrl+C or a request to end in the middle of a save leaves no
        // temporary file behind.
        RemoveTemporaryOnSignals();
        QuietQtMessages();
        return TCachedStamping(std::move(*stamp)).Run(*stamping);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT void *soramine_cached_stamp(const char *interfaceId)
{
    if (std::strcmp(interfaceId, SORAMINE_CACHED_STAMP_IID) != 0)
        return nullptr;
    static TCachedStampModule module;
    return static_cast<ICachedStamp *>(&module);
}
