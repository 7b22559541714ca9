#include "signidentity.h"

#include "sign/signerror.h"
#include "signidentity_p.h"
#include "system/fileio.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

#include <nss.h>
#include <p12.h>
#include <secerr.h>
#include <secmod.h>

using namespace SignNss;

namespace {

// NSS's codes for a PKCS#12 file whose password does not open it: the MAC
// check fails, or the bags do not decrypt.
bool isWrongPassword(PRErrorCode code)
{
    return code == SEC_ERROR_BAD_PASSWORD || code == SEC_ERROR_PKCS12_INVALID_MAC
           || code == SEC_ERROR_PKCS12_PRIVACY_PASSWORD_INCORRECT;
}

// The signer must be valid now; a certificate outside its dates is refused
// with them, before anything is signed.
void checkValidity(CERTCertificate *cert, const TCertificateInfo &info, const QDateTime &now)
{
    switch (CERT_CheckCertValidTimes(cert, PrTimeOf(now), PR_FALSE)) {
    case secCertTimeValid:
        return;
    case secCertTimeNotValidYet:
        throw SignError(TSignFailure::NotYetValid, {info.subject, TimeText(info.notBefore), TimeText(info.notAfter)});
    default:
        throw SignError(TSignFailure::Expired, {info.subject, TimeText(info.notBefore), TimeText(info.notAfter)});
    }
}

// The password of a PKCS#12 file as its key derivation takes it: UTF-16
// big-endian with a closing NUL.
QByteArray pkcs12Password(const TSecret &secret)
{
    const QString text = QString::fromUtf8(secret.Utf8());
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    bytes.append('\0');
    bytes.append('\0');
    // The QString copy is gone with this scope; its buffer is overwritten first.
    WipeBytes(const_cast<QChar *>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
    return bytes;
}

// A file without friendly names still gets its certificates in; their
// nicknames matter to no one, as the database goes with the identity.
SECItem *nicknameCallback(SECItem *oldNickname, PRBool *cancel, void *)
{
    *cancel = PR_FALSE;
    if (oldNickname && oldNickname->len)
        return SECITEM_DupItem(oldNickname);
    static const char kNickname[] = "soramine-pkcs12";
    SECItem nickname{siBuffer, reinterpret_cast<unsigned char *>(const_cast<char *>(kNickname)),
                     unsigned(sizeof kNickname - 1)};
    return SECITEM_DupItem(&nickname);
}

struct TDecoderDeleter
{
    void operator()(SEC_PKCS12DecoderContext *context) const { SEC_PKCS12DecoderFinish(context); }
};

void openPkcs12(TSignIdentityData &data, const TSignerSource &source)
{
    const QString &file = source.file;
    QByteArray bytes;
    QString errorText;
    if (!ReadWholeFile(file, bytes, errorText))
        throw SignError(TSignFailure::FileUnreadable, {file}, errorText);

    // The file's keys go into a database of their own, in a private folder
    // removed with the identity, so the user's database is never written.
    data.ownFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/soramine-p12-XXXXXX"));
    if (!data.ownFolder->isValid())
        throw SignError(TSignFailure::FileUnreadable, {file}, data.ownFolder->errorString());
    static std::atomic<int> count = 0;
    const QByteArray spec = "configdir='sql:" + QFile::encodeName(data.ownFolder->path())
                            + "' tokenDescription='Soramine PKCS12 " + QByteArray::number(++count) + "'";
    data.ownSlot.reset(SECMOD_OpenUserDB(spec.constData()));
    if (!data.ownSlot)
        throw SignError(TSignFailure::FileUnreadable, {file}, ErrorText());
    if (PK11_NeedUserInit(data.ownSlot.get()) && PK11_InitPin(data.ownSlot.get(), "", "") != SECSuccess)
        throw SignError(TSignFailure::FileUnreadable, {file}, ErrorText());

    std::optional<TSecret> secret = data.prompt.prompt ? data.prompt.prompt(file) : std::nullopt;
    if (!secret)
        throw SignError(TSignFailure::NoSecret, {file});
    QByteArray password = pkcs12Password(*secret);
    secret->Wipe();
    struct TWipe
    {
        QByteArray &bytes;
        ~TWipe() { WipeBytes(bytes.data(), std::size_t(bytes.size())); }
    } wipe{password};

    // The key of a file whose key derivation takes the password as UTF-8
    // (PBES2, as openssl writes them) imports only with NSS's option of the
    // other encoding; NSS's own pk12util tries both the same way.
    PRInt32 forceUnicode = 0;
    NSS_OptionGet(__NSS_PKCS12_DECODE_FORCE_UNICODE, &forceUnicode);
    for (int attempt = 0;; ++attempt) {
        NSS_OptionSet(__NSS_PKCS12_DECODE_FORCE_UNICODE, attempt == 0 ? forceUnicode : !forceUnicode);
        SECItem passwordItem = ItemOf(password);
        std::unique_ptr<SEC_PKCS12DecoderContext, TDecoderDeleter> decoder(SEC_PKCS12DecoderStart(
            &passwordItem, data.ownSlot.get(), &data.prompt, nullptr, nullptr, nullptr, nullptr, nullptr));
        SECStatus status = decoder ? SECSuccess : SECFailure;
        if (status == SECSuccess)
            status = SEC_PKCS12DecoderUpdate(decoder.get(), reinterpret_cast<unsigned char *>(bytes.data()),
                                             static_cast<unsigned long>(bytes.size()));
        if (status == SECSuccess)
            status = SEC_PKCS12DecoderVerify(decoder.get());
        PRErrorCode code = PORT_GetError();
        if (status != SECSuccess) {
            NSS_OptionSet(__NSS_PKCS12_DECODE_FORCE_UNICODE, forceUnicode);
            throw SignError(isWrongPassword(code) ? TSignFailure::WrongSecret : TSignFailure::FileUnreadable, {file},
                            ErrorText(code));
        }
        status = SEC_PKCS12DecoderValidateBags(decoder.get(), nicknameCallback);
        if (status == SECSuccess)
            status = SEC_PKCS12DecoderImportBags(decoder.get());
        code = PORT_GetError();
        NSS_OptionSet(__NSS_PKCS12_DECODE_FORCE_UNICODE, forceUnicode);
        if (status == SECSuccess)
            break;
        if (attempt > 0 || code != SEC_ERROR_PKCS12_UNABLE_TO_IMPORT_KEY)
            throw SignError(TSignFailure::FileUnreadable, {file}, ErrorText(code));
    }

    // The signer is the certificate the key belongs to; of several, one
    // that is no authority's.
    TUniqueCertList certs(PK11_ListCertsInSlot(data.ownSlot.get()));
    for (CERTCertListNode *node = certs ? CERT_LIST_HEAD(certs.get()) : nullptr;
         certs && !CERT_LIST_END(node, certs.get()); node = CERT_LIST_NEXT(node)) {
        TUniqueKey key(PK11_FindPrivateKeyFromCert(data.ownSlot.get(), node->cert, &data.prompt));
        if (!key)
            continue;
        if (!data.cert || (CERT_IsCACert(data.cert.get(), nullptr) && !CERT_IsCACert(node->cert, nullptr))) {
            data.cert.reset(CERT_DupCertificate(node->cert));
            data.key = std::move(key);
        }
    }
    if (!data.cert)
        throw SignError(TSignFailure::NoSignerKey, {file});
}

void openNickname(TSignIdentityData &data, const TSignerSource &source)
{
    const QString nickname = source.kind == TSignerSource::Kind::Token ? source.token + u':' + source.nickname
                                                                       : source.nickname;
    data.cert.reset(PK11_FindCertFromNickname(nickname.toUtf8().constData(), &data.prompt));
    if (!data.cert) {
        if (data.prompt.rejected)
            throw SignError(TSignFailure::WrongSecret, {data.prompt.what}, ErrorText());
        if (data.prompt.refused)
            throw SignError(TSignFailure::NoSecret, {data.prompt.what});
        throw SignError(TSignFailure::CertificateNotFound, {nickname, source.database}, ErrorText());
    }
}

void findKey(TSignIdentityData &data)
{
    if (data.key)
        return;
    data.key.reset(PK11_FindKeyByAnyCert(data.cert.get(), &data.prompt));
    if (data.key)
        return;
    if (data.prompt.rejected)
        throw SignError(TSignFailure::WrongSecret, {data.prompt.what}, ErrorText());
    if (data.prompt.refused)
        throw SignError(TSignFailure::NoSecret, {data.prompt.what});
    throw SignError(TSignFailure::KeyNotFound, {data.info.subject}, ErrorText());
}

} // namespace

QString DefaultNssDatabase()
{
    return QDir::homePath() + QStringLiteral("/.pki/nssdb");
}

TSignerSource SignerSourceFromText(const QString &text, const QString &database)
{
    TSignerSource source;
    source.database = database;
    const QString suffix = QFileInfo(text).suffix().toLower();
    if (suffix == QLatin1String("p12") || suffix == QLatin1String("pfx")) {
        source.kind = TSignerSource::Kind::Pkcs12File;
        source.file = text;
        return source;
    }
    // NSS's own form: a token's name, a colon, the nickname on it.
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0) {
        source.kind = TSignerSource::Kind::Token;
        source.token = text.left(colon);
        source.nickname = text.mid(colon + 1);
        return source;
    }
    source.kind = TSignerSource::Kind::Nickname;
    source.nickname = text;
    return source;
}

TCertificateInfo CertificateInfoOf(CERTCertificate *cert)
{
    TCertificateInfo info;
    info.subject = NameText(cert->subject);
    info.commonName = CommonNameOf(cert->subject);
    info.issuer = NameText(cert->issuer);
    PRTime notBefore = 0;
    PRTime notAfter = 0;
    if (CERT_GetCertTimes(cert, &notBefore, &notAfter) == SECSuccess) {
        info.notBefore = TimeOf(notBefore);
        info.notAfter = TimeOf(notAfter);
    }
    info.nickname = QString::fromUtf8(cert->nickname);
    info.der = BytesOf(cert->derCert);
    return info;
}

TSignIdentityData::~TSignIdentityData()
{
    // A token or database this signer logged in to is logged out again: the
    // PIN given for one signature does not stand for the rest of the run.
    if (prompt.asked && key) {
        TUniqueSlot slot(PK11_GetSlotFromPrivateKey(key.get()));
        key.reset();
        if (slot)
            PK11_Logout(slot.get());
    }
    // The certificate and key go before their slot, the slot before its folder.
    key.reset();
    cert.reset();
    if (ownSlot)
        SECMOD_CloseUserDB(ownSlot.get());
    ownSlot.reset();
}

TSignIdentity::TSignIdentity(std::unique_ptr<TSignIdentityData> data) : m_data(std::move(data))
{}

TSignIdentity::~TSignIdentity() = default;

const TCertificateInfo &TSignIdentity::Certificate() const
{
    return m_data->info;
}

std::unique_ptr<TSignIdentity> TSignIdentity::Open(const TSignerSource &source, const TSecretPrompt &prompt,
                                                   const QDateTime &now)
{
    // A PKCS#12 file needs no database; the user's, when there is one, lends
    // the issuers a chain is completed from.
    const bool pkcs12 = source.kind == TSignerSource::Kind::Pkcs12File;
    SignNss::Open(source.database, !pkcs12);
    auto data = std::make_unique<TSignIdentityData>();
    data->prompt.prompt = prompt;
    if (pkcs12)
        openPkcs12(*data, source);
    else
        openNickname(*data, source);
    data->info = CertificateInfoOf(data->cert.get());
    if (source.kind == TSignerSource::Kind::Token)
        data->info.nickname = source.token + u':' + source.nickname;
    checkValidity(data->cert.get(), data->info, now);
    findKey(*data);
    return std::unique_ptr<TSignIdentity>(new TSignIdentity(std::move(data)));
}

QList<TCertificateInfo> ListSigningCertificates(const QString &database, const TSecretPrompt &prompt)
{
    SignNss::Open(database, true);
    TPromptContext context;
    context.prompt = prompt;
    TUniqueCertList certs(PK11_ListCerts(PK11CertListUser, &context));
    if (!certs && context.rejected)
        throw SignError(TSignFailure::WrongSecret, {context.what}, ErrorText());
    QList<TCertificateInfo> result;
    for (CERTCertListNode *node = certs ? CERT_LIST_HEAD(certs.get()) : nullptr;
         certs && !CERT_LIST_END(node, certs.get()); node = CERT_LIST_NEXT(node)) {
        TCertificateInfo info = CertificateInfoOf(node->cert);
        // A token's certificate is named with its token, as NSS finds it again.
        if (node->appData)
            info.nickname = QString::fromUtf8(static_cast<const char *>(node->appData));
        result << info;
    }
    return result;
}
