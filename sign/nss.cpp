/*
 * Holds the process's one NSS context and converts between NSS's types and Qt's. Open starts or
 * replaces the context under a mutex, then installs the password callback and registers the extra
 * OIDs whose tags the accessors hand out. Until it has succeeded those tags are SEC_OID_UNKNOWN,
 * so it must run before anything that compares them. The callback tells its caller what happened
 * through the TPromptContext passed along as NSS's argument.
 */
#include "nss_p.h"
#include "signerror.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTimeZone>

#include <cstring>

#include <nss.h>
#include <prerror.h>
#include <secerr.h>

namespace SignNss {
namespace {

// The mutex covers Open alone. The tag accessors and SlotText read without it, so Open must have
// returned before other threads use them.
struct TState
{
    QMutex mutex;
    NSSInitContext *context = nullptr;
    QString database; // as asked for; empty: without a database
    SECOidTag signingCertificateV2 = SEC_OID_UNKNOWN;
    SECOidTag timeStampToken = SEC_OID_UNKNOWN;
    SECOidTag tstInfo = SEC_OID_UNKNOWN;
};

TState &state()
{
    static TState instance;
    return instance;
}

// NSS asks here for the PIN of a token or the password of a database. A
// second call for the same login (retry) means the secret was wrong: it is
// not asked again, so that one wrong PIN never counts twice against a
// token's lockout.
char *passwordCallback(PK11SlotInfo *slot, PRBool retry, void *arg)
{
    auto *context = static_cast<TPromptContext *>(arg);
    // NSS passes on whatever argument its caller gave; without a prompt in it the login simply
    // gets no password.
    if (!context || !context->prompt)
        return nullptr;
    // Stored before the outcome is known, so that a refusal or a wrong secret can be reported with
    // the name of what asked.
    context->what = SlotText(slot);
    if (retry) {
        context->rejected = true;
        return nullptr;
    }
    context->asked = true;
    std::optional<TSecret> secret = context->prompt(context->what);
    if (!secret) {
        context->refused = true;
        return nullptr;
    }
    // NSS overwrites and frees what it is given (PK11_DoPassword).
    return PORT_Strdup(secret->Utf8().constData());
}

SECOidTag addOid(const unsigned char *der, unsigned length, const char *description)
{
    SECOidData data{};
    data.oid.type = siDEROID;
    data.oid.data = const_cast<unsigned char *>(der);
    data.oid.len = length;
    // NSS assigns the tag itself when it adds the entry; the returned value is the one to use.
    data.offset = SEC_OID_UNKNOWN;
    data.desc = description;
    data.mechanism = CKM_INVALID_MECHANISM;
    data.supportedExtension = INVALID_CERT_EXTENSION;
    return SECOID_AddEntry(&data);
}

// Runs after each successful initialisation, so the stored tags belong to the context now open.
void registerOids(TState &s)
{
    // 1.2.840.113549.1.9.16.2.47, .2.14 and .1.4 (the S/MIME arc).
    static const unsigned char signingCertificateV2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                         0x01, 0x09, 0x10, 0x02, 0x2F};
    static const unsigned char timeStampToken[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x0E};
    static const unsigned char tstInfo[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x04};
    s.signingCertificateV2 = addOid(signingCertificateV2, sizeof signingCertificateV2, "id-aa-signingCertificateV2");
    s.timeStampToken = addOid(timeStampToken, sizeof timeStampToken, "id-aa-timeStampToken");
    s.tstInfo = addOid(tstInfo, sizeof tstInfo, "id-ct-TSTInfo");
    // A timestamp token is a SignedData whose content is a TSTInfo: NSS's
    // CMS decoder hands such content over as plain bytes once it knows the
    // type as one of data.
    NSS_CMSType_RegisterContentType(s.tstInfo, nullptr, sizeof(SECItem), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, PR_TRUE);
}

} // namespace

void Open(const QString &database, bool required)
{
    TState &s = state();
    QMutexLocker lock(&s.mutex);
    // Compares the text as it was given: "db" and "db/" count as different and cause a reopening,
    // although cleanPath makes them the same folder.
    if (s.context && s.database == database)
        return;
    if (s.context) {
        // NSS reports failure here while certificates or keys from the old context are still held.
        if (NSS_ShutdownContext(s.context) != SECSuccess)
            throw SignError(TSignFailure::DatabaseUnavailable, {database}, ErrorText());
        // Cleared at once, so that if the new initialisation fails, the next call starts afresh
        // instead of returning early.
        s.context = nullptr;
    }
    // A missing folder counts as no database when not required. When required, it is still passed
    // to NSS, whose failure then becomes the exception.
    const bool withDatabase = !database.isEmpty() && (required || QFileInfo(database).isDir());
    const QByteArray folder = withDatabase ? "sql:" + QFile::encodeName(QDir::cleanPath(database)) : QByteArray();
    PRUint32 flags = NSS_INIT_READONLY;
    // These flags let NSS start with no certificate or module database and without looking for a
    // module of root certificates.
    if (!withDatabase)
        flags |= NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB | NSS_INIT_FORCEOPEN | NSS_INIT_NOROOTINIT;
    NSSInitContext *context = NSS_InitContext(folder.constData(), "", "", "", nullptr, flags);
    if (!context)
        throw SignError(TSignFailure::DatabaseUnavailable, {database}, ErrorText());
    s.context = context;
    s.database = database;
    PK11_SetPasswordFunc(passwordCallback);
    registerOids(s);
}

QString ErrorText(PRErrorCode code)
{
    const char *name = PORT_ErrorToName(code);
    const char *text = PORT_ErrorToString(code);
    QString result = name ? QString::fromLatin1(name) : QString::number(code);
    if (text && *text)
        result += QStringLiteral(": ") + QString::fromUtf8(text);
    return result;
}

QString ErrorText()
{
    // The error is the thread's latest, so call this straight after the failure, before another
    // NSS call.
    return ErrorText(PORT_GetError());
}

SECOidTag SigningCertificateV2Tag()
{
    return state().signingCertificateV2;
}

SECOidTag TimeStampTokenTag()
{
    return state().timeStampToken;
}

SECOidTag TstInfoTag()
{
    return state().tstInfo;
}

QDateTime TimeOf(PRTime time)
{
    // PRTime counts microseconds, and the division drops the rest: 1,234,567 becomes 1234 ms,
    // which PrTimeOf turns back into 1,234,000.
    return QDateTime::fromMSecsSinceEpoch(time / PR_USEC_PER_MSEC, QTimeZone::utc());
}

PRTime PrTimeOf(const QDateTime &time)
{
    return PRTime(time.toMSecsSinceEpoch()) * PR_USEC_PER_MSEC;
}

QString TimeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

QString SlotText(PK11SlotInfo *slot)
{
    // The internal key slot is where the database's keys live, so the user is shown the folder
    // instead of a token name.
    if (slot && PK11_IsInternalKeySlot(slot))
        return QStringLiteral("NSS の証明書データベース %1").arg(state().database);
    return QStringLiteral("トークン %1").arg(slot ? QString::fromUtf8(PK11_GetTokenName(slot)) : QString());
}

TUniqueArena NewArena()
{
    PLArenaPool *arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (!arena)
        throw std::bad_alloc();
    return TUniqueArena(arena);
}

SECItem ItemOf(QByteArrayView bytes)
{
    SECItem item{};
    item.type = siBuffer;
    // SECItem has no const pointer, hence the cast. Nothing is copied: the bytes must outlive the
    // item and stay unmoved.
    item.data = reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.data()));
    item.len = unsigned(bytes.size());
    return item;
}

QByteArray BytesOf(const SECItem &item)
{
    // A deep copy, so the result outlives the arena or message the item belongs to.
    return QByteArray(reinterpret_cast<const char *>(item.data), qsizetype(item.len));
}

QString NameText(const CERTName &name)
{
    // NSS allocates the text, so it is freed here once copied; a null result becomes an empty
    // string.
    char *text = CERT_NameToAscii(const_cast<CERTName *>(&name));
    const QString result = QString::fromUtf8(text);
    PORT_Free(text);
    return result;
}

QString CommonNameOf(const CERTName &name)
{
    // Null when the name has no common name, which gives an empty string.
    char *text = CERT_GetCommonName(&name);
    const QString result = QString::fromUtf8(text);
    PORT_Free(text);
    return result;
}

} // namespace SignNss
