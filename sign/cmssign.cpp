#include "cmssign.h"

#include "sign/signerror.h"
#include "sign/signidentity_p.h"
#include "sign/timestamp_p.h"

#include <cstddef>

#include <secasn1.h>
#include <secerr.h>
#include <smime.h>

using namespace SignNss;

namespace {

// signing-certificate-v2 (RFC 5035), SHA-256 (the default, so not named):
//   SigningCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2 }
//   ESSCertIDv2 ::= SEQUENCE { certHash OCTET STRING, issuerSerial IssuerSerial }
//   IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber INTEGER }
// with the issuer as the one directoryName [4] of GeneralNames.
struct TGeneralNamesAsn
{
    SECItem directoryName;
};
struct TIssuerSerialAsn
{
    TGeneralNamesAsn issuer;
    SECItem serialNumber;
};
struct TEssCertIdV2Asn
{
    SECItem certHash;
    TIssuerSerialAsn issuerSerial;
};
struct TSigningCertificateV2Asn
{
    TEssCertIdV2Asn **certs;
};

const SEC_ASN1Template kGeneralNamesTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TGeneralNamesAsn)},
    {SEC_ASN1_EXPLICIT | SEC_ASN1_CONSTRUCTED | SEC_ASN1_CONTEXT_SPECIFIC | 4,
     offsetof(TGeneralNamesAsn, directoryName), SEC_ASN1_SUB(SEC_AnyTemplate), 0},
    {0, 0, nullptr, 0}};
const SEC_ASN1Template kIssuerSerialTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TIssuerSerialAsn)},
    {SEC_ASN1_INLINE, offsetof(TIssuerSerialAsn, issuer), kGeneralNamesTemplate, 0},
    {SEC_ASN1_INTEGER, offsetof(TIssuerSerialAsn, serialNumber), nullptr, 0},
    {0, 0, nullptr, 0}};
const SEC_ASN1Template kEssCertIdV2Template[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TEssCertIdV2Asn)},
    {SEC_ASN1_OCTET_STRING, offsetof(TEssCertIdV2Asn, certHash), nullptr, 0},
    {SEC_ASN1_INLINE, offsetof(TEssCertIdV2Asn, issuerSerial), kIssuerSerialTemplate, 0},
    {0, 0, nullptr, 0}};
const SEC_ASN1Template kSigningCertificateV2Template[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TSigningCertificateV2Asn)},
    {SEC_ASN1_SEQUENCE_OF, offsetof(TSigningCertificateV2Asn, certs), kEssCertIdV2Template, 0},
    {0, 0, nullptr, 0}};

[[noreturn]] void signingFailed(const TSignIdentity &identity)
{
    throw SignError(TSignFailure::SigningFailed, {identity.Certificate().subject}, ErrorText());
}

// The attribute's value, encoded in the message's arena; NSS's CMS code
// keeps an already encoded value as it is.
NSSCMSAttribute *signingCertificateV2(PLArenaPool *pool, CERTCertificate *cert)
{
    unsigned char hash[32];
    if (PK11_HashBuf(SEC_OID_SHA256, hash, cert->derCert.data, int(cert->derCert.len)) != SECSuccess)
        return nullptr;
    TEssCertIdV2Asn id{};
    id.certHash = {siBuffer, hash, sizeof hash};
    id.issuerSerial.issuer.directoryName = cert->derIssuer;
    id.issuerSerial.serialNumber = cert->serialNumber;
    TEssCertIdV2Asn *ids[] = {&id, nullptr};
    TSigningCertificateV2Asn value{ids};

    auto *attribute = PORT_ArenaZNew(pool, NSSCMSAttribute);
    SECOidData *oid = SECOID_FindOIDByTag(SigningCertificateV2Tag());
    if (!attribute || !oid || SECITEM_CopyItem(pool, &attribute->type, &oid->oid) != SECSuccess)
        return nullptr;
    attribute->typeTag = oid;
    attribute->values = PORT_ArenaZNewArray(pool, SECItem *, 2);
    if (!attribute->values)
        return nullptr;
    attribute->values[0] = SEC_ASN1EncodeItem(pool, nullptr, &value, kSigningCertificateV2Template);
    attribute->encoded = PR_TRUE;
    return attribute->values[0] ? attribute : nullptr;
}

// The signed attribute goes in through the signer's own array: this NSS
// declares NSS_CMSSignerInfo_AddAuthAttr but does not export it. The array
// is the message arena's, as NSS's code grows it there when it adds
// content-type and message-digest at signing.
bool addSignedAttribute(PLArenaPool *pool, NSSCMSSignerInfo *signer, NSSCMSAttribute *attribute)
{
    if (signer->authAttr)
        return false;
    signer->authAttr = PORT_ArenaZNewArray(pool, NSSCMSAttribute *, 2);
    if (!signer->authAttr)
        return false;
    signer->authAttr[0] = attribute;
    return true;
}

QByteArray signBaseline(const TSignIdentity &identity, QByteArrayView sha256)
{
    TSignIdentityData &data = identity.Data();
    TUniqueCms message(NSS_CMSMessage_Create(nullptr));
    if (!message)
        signingFailed(identity);
    // NSS_CMSMessage_GetArena is declared but not exported by this NSS.
    PLArenaPool *pool = message->poolp;
    NSSCMSSignedData *signedData = NSS_CMSSignedData_Create(message.get());
    if (!signedData)
        signingFailed(identity);
    // From here the message owns the signed data.
    if (NSS_CMSContentInfo_SetContent_SignedData(message.get(), NSS_CMSMessage_GetContentInfo(message.get()),
                                                 signedData)
        != SECSuccess) {
        NSS_CMSSignedData_Destroy(signedData);
        signingFailed(identity);
    }
    // Detached: the content is the PDF's bytes, which the signature does not carry.
    if (NSS_CMSContentInfo_SetContent_Data(message.get(), NSS_CMSSignedData_GetContentInfo(signedData), nullptr,
                                           PR_TRUE)
        != SECSuccess)
        signingFailed(identity);
    NSSCMSSignerInfo *signer = NSS_CMSSignerInfo_Create(message.get(), data.cert.get(), SEC_OID_SHA256);
    if (!signer)
        signingFailed(identity);
    if (NSS_CMSSignedData_AddSignerInfo(signedData, signer) != SECSuccess) {
        NSS_CMSSignerInfo_Destroy(signer);
        signingFailed(identity);
    }
    // The chain up to, not including, its root: a verifier has the root it
    // trusts, and a root in the signature adds bytes and no trust.
    if (NSS_CMSSignerInfo_IncludeCerts(signer, NSSCMSCM_CertChain, certUsageEmailSigner) != SECSuccess)
        signingFailed(identity);
    NSSCMSAttribute *attribute = signingCertificateV2(pool, data.cert.get());
    if (!attribute || !addSignedAttribute(pool, signer, attribute))
        signingFailed(identity);
    SECItem digest = ItemOf(sha256);
    if (NSS_CMSSignedData_SetDigestValue(signedData, SEC_OID_SHA256, &digest) != SECSuccess)
        signingFailed(identity);

    TUniqueArena arena = NewArena();
    SECItem der{};
    NSSCMSEncoderContext *encoder = NSS_CMSEncoder_Start(message.get(), nullptr, nullptr, &der, arena.get(), nullptr,
                                                         &data.prompt, nullptr, nullptr, nullptr, nullptr);
    if (!encoder || NSS_CMSEncoder_Finish(encoder) != SECSuccess)
        signingFailed(identity);
    return BytesOf(der);
}

} // namespace

QByteArray SignDigest(const TSignIdentity &identity, QByteArrayView sha256,
                      const std::optional<TTimestampOptions> &timestamp)
{
    if (sha256.size() != 32) {
        PORT_SetError(SEC_ERROR_INVALID_ARGS);
        signingFailed(identity);
    }
    QByteArray cms = NormalizedCms(signBaseline(identity, sha256));
    if (cms.isEmpty())
        signingFailed(identity);
    if (timestamp)
        cms = AddTimestamp(cms, *timestamp);
    return cms;
}

qsizetype SignatureSizeLimit(const TSignIdentity &identity, bool withTimestamp)
{
    TSignIdentityData &data = identity.Data();
    qsizetype size = 0;
    if (CERTCertificateList *chain = CERT_CertChainFromCert(data.cert.get(), certUsageEmailSigner, PR_FALSE)) {
        for (int i = 0; i < chain->len; ++i)
            size += qsizetype(chain->certs[i].len);
        CERT_DestroyCertificateList(chain);
    } else {
        size += qsizetype(data.cert->derCert.len);
    }
    // The signature value is as long as the key's modulus (an EC one, twice
    // its field and a little DER); the attributes, the identifiers and the
    // structure take under 2 KiB, a token's own chain and TSTInfo some 8.
    size += 2 * qsizetype(PK11_SignatureLen(data.key.get())) + 2048;
    if (withTimestamp)
        size += 8192;
    return size;
}
