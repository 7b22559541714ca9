/*
 * Checks a detached CMS signature against the pieces of a document and gathers the outcome in a
 * TSignatureStatus. VerifyDetached opens NSS, decodes the message, hashes the pieces with the
 * algorithm its one signer names and passes the digest to verifySigner. checkTimestamp then sends
 * an embedded token through the same verifySigner, and the time it proves decides the moment for
 * which the certificate chain is checked. Integrity, timestamp and trust are separate answers: a
 * changed document still gets the other two, as long as the signer's certificate was found. Open
 * has to come first, because the helpers use NSS's certificate database and the registered OID
 * tags.
 */
#include "cmsverify.h"

#include "sign/nss_p.h"
#include "sign/signerror.h"
#include "sign/timestamp_p.h"

#include <secerr.h>
#include <sechash.h>

using namespace SignNss;

namespace {

struct THashDeleter
{
    void operator()(HASHContext *context) const { HASH_Destroy(context); }
};

// Feeds the pieces to one hash context in list order, so "ab" and "c" give the digest of "abc";
// swapping pieces changes the result. An algorithm NSS has no hash for gives an empty array.
QByteArray digestOfPieces(SECOidTag algorithm, const QList<QByteArrayView> &pieces)
{
    std::unique_ptr<HASHContext, THashDeleter> context(HASH_Create(HASH_GetHashTypeByOidTag(algorithm)));
    if (!context)
        return QByteArray();
    HASH_Begin(context.get());
    for (QByteArrayView piece : pieces)
        HASH_Update(context.get(), reinterpret_cast<const unsigned char *>(piece.data()), unsigned(piece.size()));
    QByteArray digest(qsizetype(HASH_ResultLenContext(context.get())), '\0');
    unsigned length = 0;
    HASH_End(context.get(), reinterpret_cast<unsigned char *>(digest.data()), &length, unsigned(digest.size()));
    digest.truncate(length);
    return digest;
}

// The result points into the message and lives only as long as it does. Null means the outermost
// content is of another type.
NSSCMSSignedData *signedDataOf(NSSCMSMessage *message)
{
    NSSCMSContentInfo *info = NSS_CMSMessage_ContentLevel(message, 0);
    if (!info || NSS_CMSContentInfo_GetContentTypeTag(info) != SEC_OID_PKCS7_SIGNED_DATA)
        return nullptr;
    return static_cast<NSSCMSSignedData *>(NSS_CMSContentInfo_GetContent(info));
}

// The signer's signature over digest, its certificate found among those the
// message carries (taken in as temporary certificates, never stored).
NSSCMSVerificationStatus verifySigner(NSSCMSSignedData *signedData, NSSCMSSignerInfo *signer, const QByteArray &digest)
{
    // A failed import is not final: the signer's certificate may already be in the database.
    // Finding it also stores it in the signer, where VerifyDetached picks it up later.
    if (NSS_CMSSignedData_ImportCerts(signedData, CERT_GetDefaultCertDB(), certUsageEmailSigner, PR_FALSE) != SECSuccess
        && !NSS_CMSSignerInfo_GetSigningCertificate(signer, CERT_GetDefaultCertDB()))
        return NSSCMSVS_SigningCertNotFound;
    if (!NSS_CMSSignerInfo_GetSigningCertificate(signer, CERT_GetDefaultCertDB()))
        return NSSCMSVS_SigningCertNotFound;
    // The item borrows digest's buffer. Verify's return value is dropped because the status read
    // next tells a digest mismatch from a bad signature.
    SECItem digestItem = ItemOf(digest);
    NSS_CMSSignerInfo_Verify(signer, &digestItem, nullptr);
    return NSS_CMSSignerInfo_GetVerificationStatus(signer);
}

SECOidTag digestAlgorithmOf(NSSCMSSignerInfo *signer)
{
    return SECOID_GetAlgorithmTag(&signer->digestAlg);
}

// The timestamp among the signer's unsigned attributes, checked: its token
// verifies and its imprint is the hash of this signer's signature value.
void checkTimestamp(NSSCMSSignerInfo *signer, TSignatureStatus &status)
{
    const SECOidData *tokenOid = SECOID_FindOIDByTag(TimeStampTokenTag());
    for (NSSCMSAttribute **a = signer->unAuthAttr; a && *a; ++a) {
        // Attributes of other types, or without a value, are passed over. The first timestamp
        // found decides, since each path below returns.
        if (!tokenOid || SECITEM_CompareItem(&(*a)->type, &tokenOid->oid) != SECEqual || !(*a)->values
            || !(*a)->values[0])
            continue;
        // Set before decoding, so that an unreadable token shows as present with a problem, not as
        // absent.
        status.hasTimestamp = true;
        QString reason;
        TUniqueCms token = DecodeToken(BytesOf(*(*a)->values[0]), reason);
        const std::optional<TTstInfo> info = token ? TstInfoOf(token.get(), reason) : std::nullopt;
        if (!info) {
            status.timestampProblem = reason;
            return;
        }
        // Kept even if a later check fails; only timestampValid lets it count as the signing time.
        status.timestampTime = info->genTime;
        const QByteArray signature = BytesOf(signer->encDigest);
        if (DigestOf(info->hashAlgorithm, signature) != info->imprint) {
            status.timestampProblem = QStringLiteral("タイムスタンプがこの署名のものではありません");
            return;
        }
        NSSCMSSignedData *tokenData = signedDataOf(token.get());
        NSSCMSSignerInfo *tokenSigner = NSS_CMSSignedData_GetSignerInfo(tokenData, 0);
        // The token's signer signed the TSTInfo bytes, and its digest algorithm may differ from
        // the one used for the imprint.
        const QByteArray tokenDigest = DigestOf(digestAlgorithmOf(tokenSigner), info->der);
        if (verifySigner(tokenData, tokenSigner, tokenDigest) != NSSCMSVS_GoodSignature) {
            status.timestampProblem = QStringLiteral("タイムスタンプの署名が正しくありません (%1)").arg(ErrorText());
            return;
        }
        status.timestampValid = true;
        return;
    }
}

} // namespace

TSignatureStatus VerifyDetached(const QList<QByteArrayView> &covered, const QByteArray &cms, const QDateTime &pdfTime,
                                const QString &database, const QDateTime &now)
{
    TSignatureStatus status;
    try {
        Open(database, false);
    } catch (const TSignError &error) {
        // Integrity keeps its initial Malformed here and at the next early return.
        status.integrityProblem = error.message();
        return status;
    }
    SECItem item = ItemOf(cms);
    TUniqueCms message(NSS_CMSMessage_CreateFromDER(&item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    NSSCMSSignedData *signedData = message ? signedDataOf(message.get()) : nullptr;
    // The status describes a single signer, so a message with none or with two is turned down.
    NSSCMSSignerInfo *signer = signedData && NSS_CMSSignedData_SignerInfoCount(signedData) == 1
                                   ? NSS_CMSSignedData_GetSignerInfo(signedData, 0)
                                   : nullptr;
    if (!signer) {
        status.integrityProblem = message ? QStringLiteral("署名者がひとりの SignedData ではありません") : ErrorText();
        return status;
    }

    const QByteArray digest = digestOfPieces(digestAlgorithmOf(signer), covered);
    switch (verifySigner(signedData, signer, digest)) {
    case NSSCMSVS_GoodSignature:
        status.integrity = TSignatureIntegrity::Intact;
        break;
    case NSSCMSVS_DigestMismatch:
        status.integrity = TSignatureIntegrity::DigestMismatch;
        status.integrityProblem = QStringLiteral("署名の後で内容が変わっています");
        break;
    case NSSCMSVS_BadSignature:
        status.integrity = TSignatureIntegrity::BadSignature;
        status.integrityProblem = ErrorText();
        break;
    default:
        status.integrityProblem = ErrorText();
        break;
    }
    // With no database given, this returns just the certificate verifySigner found. It belongs to
    // the signer, so it is not freed here.
    CERTCertificate *cert = NSS_CMSSignerInfo_GetSigningCertificate(signer, nullptr);
    if (!cert)
        return status;
    status.signerName = CommonNameOf(cert->subject);
    status.signerSubject = NameText(cert->subject);

    checkTimestamp(signer, status);
    if (status.timestampValid) {
        status.signingTime = status.timestampTime;
        status.signingTimeSource = TSigningTimeSource::Timestamp;
    } else if (pdfTime.isValid()) {
        status.signingTime = pdfTime;
        status.signingTimeSource = TSigningTimeSource::PdfEntry;
    }

    // A proven time is when the certificate had to be valid; without one,
    // only now can be checked.
    const QDateTime at = status.timestampValid ? status.timestampTime : now;
    // For a certificate valid from day 0 to 365, a timestamp of day 300 still passes the date
    // check on day 400; without one, day 400 itself is checked and fails.
    if (CERT_VerifyCert(CERT_GetDefaultCertDB(), cert, PR_TRUE, certUsageEmailSigner, PrTimeOf(at), nullptr, nullptr)
        == SECSuccess)
        status.trusted = true;
    else
        status.trustProblem = ErrorText();
    return status;
}
