#pragma once

#include "state/statepaths.h"
#include "versiondata.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The command line's quick way: a --stamp-pdf run whose stamp was drawn
// before stamps with the drawing kept in the cache (stampcache.h), in a
// module of Qt Core and qpdf alone, with no application object, no
// platform plugin and no fonts; a usage error is answered here too. Whatever it does not serve (another mode,
// signing, a stamp not kept) the files module runs as ever, drawing the
// stamp and keeping it. The interface name carries the version, so a
// module of another build is refused.
class ICachedStamp
{
public:
    virtual ~ICachedStamp() = default;

    // The exit code of the command line (argv[0] first) when this module
    // served it; none when it did not, and then it has read no input and
    // written nothing. paths and configFolder are the run's choice of the
    // window's files (statepaths.h), exe the executable's path.
    virtual std::optional<int> RunFromCache(const QStringList &arguments, const QString &exe, const TStatePaths &paths,
                                            const QString &configFolder) = 0;
};

#define SORAMINE_CACHED_STAMP_IID "org.soramine.CachedStampPdf/" SORAMINE_FILE_VERSION_TEXT

// The module's one entry (LoadProgramModuleEntry, files/programfiles.h): a
// run loads it before anything else, so it is no Qt plugin, whose loader
// would first scan the module's file for its metadata. Returns the
// ICachedStamp for the caller's interface name, null for another build's.
inline constexpr char kCachedStampEntryName[] = "soramine_cached_stamp";
