/*
 * Adds an RFC 3161 timestamp to a finished CMS signature and holds the DER helpers this takes.
 * AddTimestamp drives it: the signature value is cut out of the CMS and hashed, a request with
 * that hash and a fresh nonce is posted, the answer is checked against both, and the token goes
 * into the first SignerInfo as an unsigned attribute. TCmsParts does the taking apart and putting
 * together, Read before Write, with its elements in one arena. The byte-returning helpers report
 * failure as an empty array, which AddTimestamp turns into a TSignError; checkedToken throws its
 * own.
 */
#include "timestamp.h"

#include "sign/signerror.h"
#include "timestamp_p.h"

#include <cstddef>

#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <sechash.h>

using namespace SignNss;

namespace {

// The outer layers of a CMS taken apart into their elements, each kept as
// the DER it came as, and put together again by NSS's encoder, which writes
// every length anew: how an unsigned attribute joins a signature already
// made, as NSS's CMS encoder would sign it again.
const SEC_ASN1Template kSetOfAnyTemplate[] = {{SEC_ASN1_SET_OF, 0, SEC_ASN1_SUB(SEC_AnyTemplate), 0}};
// The [0] wrapper has a header of its own around the complete inner element. Decoding yields that
// inner element with its tag and length, and encoding puts the header back.
const SEC_ASN1Template kExplicitZeroTemplate[] = {
    {SEC_ASN1_EXPLICIT | SEC_ASN1_CONSTRUCTED | SEC_ASN1_CONTEXT_SPECIFIC | 0, 0, SEC_ASN1_SUB(SEC_AnyTemplate),
     sizeof(SECItem)}};
// Here the tag [1] is implicit: it stands in place of the SET tag, so the element starts with 0xA1
// and the attributes follow directly.
const SEC_ASN1Template kUnsignedAttributesTemplate[] = {
    {SEC_ASN1_CONSTRUCTED | SEC_ASN1_CONTEXT_SPECIFIC | 1, 0, kSetOfAnyTemplate, sizeof(SECItem **)}};

struct TAttributeAsn
{
    SECItem type;
    // Ends with a null pointer, as NSS expects of an array behind a SET OF or SEQUENCE OF
    // template.
    SECItem **values;
};
const SEC_ASN1Template kAttributeTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TAttributeAsn)},
    {SEC_ASN1_OBJECT_ID, offsetof(TAttributeAsn, type), nullptr, 0},
    {SEC_ASN1_SET_OF, offsetof(TAttributeAsn, values), SEC_ASN1_SUB(SEC_AnyTemplate), 0},
    {0, 0, nullptr, 0}};

// RFC 3161's request, answer and token content.
struct TMessageImprintAsn
{
    SECAlgorithmID hashAlgorithm;
    SECItem hashedMessage;
};
const SEC_ASN1Template kMessageImprintTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TMessageImprintAsn)},
    {SEC_ASN1_INLINE, offsetof(TMessageImprintAsn, hashAlgorithm), SEC_ASN1_SUB(SECOID_AlgorithmIDTemplate), 0},
    {SEC_ASN1_OCTET_STRING, offsetof(TMessageImprintAsn, hashedMessage), nullptr, 0},
    {0, 0, nullptr, 0}};

// The request's optional policy and extensions have no field, so they are never sent. The nonce,
// optional in the standard too, is always written, and checkedToken relies on getting it back.
struct TTimeStampReqAsn
{
    SECItem version;
    TMessageImprintAsn imprint;
    SECItem nonce;
    SECItem certReq;
};
const SEC_ASN1Template kTimeStampReqTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TTimeStampReqAsn)},
    {SEC_ASN1_INTEGER, offsetof(TTimeStampReqAsn, version), nullptr, 0},
    {SEC_ASN1_INLINE, offsetof(TTimeStampReqAsn, imprint), kMessageImprintTemplate, 0},
    {SEC_ASN1_INTEGER, offsetof(TTimeStampReqAsn, nonce), nullptr, 0},
    {SEC_ASN1_BOOLEAN, offsetof(TTimeStampReqAsn, certReq), nullptr, 0},
    {0, 0, nullptr, 0}};

struct TPkiStatusInfoAsn
{
    SECItem status;
    // Null when the authority sends no text; statusText allows for that.
    SECItem **statusString;
    SECItem failInfo;
};
const SEC_ASN1Template kPkiStatusInfoTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TPkiStatusInfoAsn)},
    {SEC_ASN1_INTEGER, offsetof(TPkiStatusInfoAsn, status), nullptr, 0},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_SEQUENCE_OF, offsetof(TPkiStatusInfoAsn, statusString),
     SEC_ASN1_SUB(SEC_UTF8StringTemplate), 0},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_BIT_STRING, offsetof(TPkiStatusInfoAsn, failInfo), nullptr, 0},
    {0, 0, nullptr, 0}};

struct TTimeStampRespAsn
{
    TPkiStatusInfoAsn status;
    // The ANY template keeps the whole element, tag and length included, so these bytes can be
    // stored as the attribute's value unchanged. The length stays 0 when the answer has no token.
    SECItem token;
};
const SEC_ASN1Template kTimeStampRespTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TTimeStampRespAsn)},
    {SEC_ASN1_INLINE, offsetof(TTimeStampRespAsn, status), kPkiStatusInfoTemplate, 0},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_ANY, offsetof(TTimeStampRespAsn, token), nullptr, 0},
    {0, 0, nullptr, 0}};

// Has to be described so that the decoder can step over it to the nonce, which comes later in the
// TSTInfo. The last two numbers are both optional and are told apart by their tags [0] and [1].
struct TAccuracyAsn
{
    SECItem seconds;
    SECItem millis;
    SECItem micros;
};
const SEC_ASN1Template kAccuracyTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TAccuracyAsn)},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_INTEGER, offsetof(TAccuracyAsn, seconds), nullptr, 0},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_CONTEXT_SPECIFIC | 0, offsetof(TAccuracyAsn, millis),
     SEC_ASN1_SUB(SEC_IntegerTemplate), 0},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_CONTEXT_SPECIFIC | 1, offsetof(TAccuracyAsn, micros),
     SEC_ASN1_SUB(SEC_IntegerTemplate), 0},
    {0, 0, nullptr, 0}};

// The fields follow the order of the standard's SEQUENCE. The optional ones are told apart by tag
// alone: accuracy is a SEQUENCE, ordering a BOOLEAN, nonce an INTEGER.
struct TTstInfoAsn
{
    SECItem version;
    SECItem policy;
    TMessageImprintAsn imprint;
    SECItem serialNumber;
    SECItem genTime;
    TAccuracyAsn *accuracy;
    SECItem ordering;
    SECItem nonce;
};
const SEC_ASN1Template kTstInfoTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(TTstInfoAsn)},
    {SEC_ASN1_INTEGER, offsetof(TTstInfoAsn, version), nullptr, 0},
    {SEC_ASN1_OBJECT_ID, offsetof(TTstInfoAsn, policy), nullptr, 0},
    {SEC_ASN1_INLINE, offsetof(TTstInfoAsn, imprint), kMessageImprintTemplate, 0},
    {SEC_ASN1_INTEGER, offsetof(TTstInfoAsn, serialNumber), nullptr, 0},
    {SEC_ASN1_GENERALIZED_TIME, offsetof(TTstInfoAsn, genTime), nullptr, 0},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_POINTER, offsetof(TTstInfoAsn, accuracy), kAccuracyTemplate, 0},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_BOOLEAN, offsetof(TTstInfoAsn, ordering), nullptr, 0},
    {SEC_ASN1_OPTIONAL | SEC_ASN1_INTEGER, offsetof(TTstInfoAsn, nonce), nullptr, 0},
    // The authority's name and extensions say nothing a check here needs.
    {SEC_ASN1_SKIP_REST, 0, nullptr, 0},
    {0, 0, nullptr, 0}};

// NSS's CMS encoder writes the outer layers with indefinite lengths (BER):
// the BER decoder takes them, and the encoding again makes them DER.
SECItem **elementsOf(PLArenaPool *arena, const SEC_ASN1Template *templ, const QByteArray &ber)
{
    // The result is a null-terminated array in the arena. This decoder copies the contents there
    // as well, which is why Read may pass temporaries; SEC_QuickDERDecodeItem would leave pointers
    // into the input.
    SECItem **elements = nullptr;
    SECItem item = ItemOf(ber);
    if (SEC_ASN1DecodeItem(arena, &elements, templ, &item) != SECSuccess || !elements)
        return nullptr;
    return elements;
}

QByteArray encoded(PLArenaPool *arena, const void *value, const SEC_ASN1Template *templ)
{
    // For a SEQUENCE OF or SET OF template, value is the address of the array pointer, not the
    // array itself, hence the & at the calls.
    SECItem *item = SEC_ASN1EncodeItem(arena, nullptr, value, templ);
    return item ? BytesOf(*item) : QByteArray();
}

int countOf(SECItem **elements)
{
    // A null array counts as 0, so a failed elementsOf falls out at the same count check as a
    // structure with too few elements.
    int count = 0;
    while (elements && elements[count])
        ++count;
    return count;
}

unsigned char tagOf(const SECItem *element)
{
    // The first byte of a DER element is its tag. A missing or empty element gives 0, which
    // matches none of the tags compared here.
    return element && element->len ? element->data[0] : 0;
}

// The parts of a CMS down to its first SignerInfo.
struct TCmsParts
{
    TUniqueArena arena = NewArena();
    SECItem **contentInfo = nullptr; // contentType, [0] content
    SECItem **signedData = nullptr; // version, digestAlgorithms, encapContentInfo, [certificates], [crls], signerInfos
    SECItem **signerInfos = nullptr;
    SECItem **signerInfo =
        nullptr; // version, sid, digestAlgorithm, [0] signedAttrs, signatureAlgorithm, signature, [1] unsignedAttrs

    // Opens one layer after another and stops with false at the first that does not fit. The
    // members may then be partly filled, so Write and the arrays are for use only after true.
    bool Read(const QByteArray &cms)
    {
        PLArenaPool *pool = arena.get();
        contentInfo = elementsOf(pool, SEC_ASN1_GET(SEC_SequenceOfAnyTemplate), cms);
        if (countOf(contentInfo) != 2)
            return false;
        SECItem type{};
        if (SEC_ASN1DecodeItem(pool, &type, SEC_ASN1_GET(SEC_ObjectIDTemplate), contentInfo[0]) != SECSuccess
            || SECOID_FindOIDTag(&type) != SEC_OID_PKCS7_SIGNED_DATA)
            return false;
        SECItem content{};
        if (SEC_ASN1DecodeItem(pool, &content, kExplicitZeroTemplate, contentInfo[1]) != SECSuccess)
            return false;
        signedData = elementsOf(pool, SEC_ASN1_GET(SEC_SequenceOfAnyTemplate), BytesOf(content));
        const int count = countOf(signedData);
        // Version, digest algorithms, content info and signer infos are mandatory; certificates
        // and CRLs may stand between the last two. The signer infos are therefore found from the
        // end: with certificates but no CRLs there are 5 elements and they are at index 4.
        if (count < 4)
            return false;
        // The encapsulated content info, SEQUENCE { id-data } of a detached
        // signature, comes indefinite too.
        SECItem **encapsulated = elementsOf(pool, SEC_ASN1_GET(SEC_SequenceOfAnyTemplate), BytesOf(*signedData[2]));
        if (!encapsulated)
            return false;
        // Write encodes only the layers it rebuilds and copies the other elements as they are, so
        // this one must be given definite lengths here.
        signedData[2] = SEC_ASN1EncodeItem(pool, nullptr, &encapsulated, SEC_ASN1_GET(SEC_SequenceOfAnyTemplate));
        if (!signedData[2])
            return false;
        signerInfos = elementsOf(pool, kSetOfAnyTemplate, BytesOf(*signedData[count - 1]));
        if (countOf(signerInfos) < 1)
            return false;
        signerInfo = elementsOf(pool, SEC_ASN1_GET(SEC_SequenceOfAnyTemplate), BytesOf(*signerInfos[0]));
        // Five elements are mandatory; the signed and unsigned attributes are optional, so a
        // SignerInfo has 5 to 7.
        return countOf(signerInfo) >= 5;
    }

    // The CMS again, with the first SignerInfo's elements as they are now.
    QByteArray Write()
    {
        PLArenaPool *pool = arena.get();
        // The layers are encoded from the inside out, as each header holds the length of what is
        // inside it. Further signers after the first are carried over untouched.
        const QByteArray signer = encoded(pool, &signerInfo, SEC_ASN1_GET(SEC_SequenceOfAnyTemplate));
        SECItem signerItem = ItemOf(signer);
        // From here on the arrays point to locals of this function, so the parts are used up once
        // it returns: one Write for each Read.
        signerInfos[0] = &signerItem;
        const QByteArray signers = encoded(pool, &signerInfos, kSetOfAnyTemplate);
        SECItem signersItem = ItemOf(signers);
        signedData[countOf(signedData) - 1] = &signersItem;
        const QByteArray data = encoded(pool, &signedData, SEC_ASN1_GET(SEC_SequenceOfAnyTemplate));
        SECItem dataItem = ItemOf(data);
        const QByteArray wrapped = encoded(pool, &dataItem, kExplicitZeroTemplate);
        SECItem wrappedItem = ItemOf(wrapped);
        contentInfo[1] = &wrappedItem;
        const QByteArray result = encoded(pool, &contentInfo, SEC_ASN1_GET(SEC_SequenceOfAnyTemplate));
        // A layer that failed is empty but the outer ones are still encoded around it, so the
        // result counts only if every inner step gave bytes.
        return signer.isEmpty() || signers.isEmpty() || data.isEmpty() || wrapped.isEmpty() ? QByteArray() : result;
    }
};

QByteArray withoutLeadingZeros(const SECItem &integer)
{
    QByteArray bytes = BytesOf(integer);
    // DER puts a zero byte before a number whose top bit is set: 00 C1 becomes C1 here. The last
    // byte is kept, so the number zero stays 00.
    while (bytes.size() > 1 && bytes.at(0) == '\0')
        bytes.remove(0, 1);
    return bytes;
}

// A nonce that no earlier request had: 64 random bits, kept positive and
// minimal as DER wants an INTEGER (first byte below 0x80 and not zero).
QByteArray newNonce()
{
    QByteArray nonce(8, '\0');
    if (PK11_GenerateRandom(reinterpret_cast<unsigned char *>(nonce.data()), int(nonce.size())) != SECSuccess)
        return QByteArray();
    // The mask clears the sign bit and the OR sets the next one, so the first byte ends up from
    // 0x40 to 0x7F: 0x80 becomes 0x40, 0xFF becomes 0x7F. The remaining 62 bits stay random, and
    // the nonce can be compared byte for byte when it comes back.
    nonce[0] = char((nonce.at(0) & 0x7F) | 0x40);
    return nonce;
}

QByteArray timestampRequest(QByteArrayView imprint, const QByteArray &nonce)
{
    TUniqueArena arena = NewArena();
    static const unsigned char kVersion = 1;
    // DER allows only 0xFF for TRUE.
    static const unsigned char kTrue = 0xFF;
    TTimeStampReqAsn request{};
    request.version = {siUnsignedInteger, const_cast<unsigned char *>(&kVersion), 1};
    if (SECOID_SetAlgorithmID(arena.get(), &request.imprint.hashAlgorithm, SEC_OID_SHA256, nullptr) != SECSuccess)
        return QByteArray();
    request.imprint.hashedMessage = ItemOf(imprint);
    request.nonce = ItemOf(nonce);
    // The authority's certificate in the token: without it a verifier
    // cannot check the token.
    request.certReq = {siBuffer, const_cast<unsigned char *>(&kTrue), 1};
    return encoded(arena.get(), &request, kTimeStampReqTemplate);
}

QString statusText(const TPkiStatusInfoAsn &status)
{
    QStringList texts;
    for (SECItem **text = status.statusString; text && *text; ++text)
        texts << QString::fromUtf8(reinterpret_cast<const char *>((*text)->data), qsizetype((*text)->len));
    unsigned long code = 0;
    // The decoder takes a non-const item, hence the cast. A status of 2 with the text "bad" gives
    // "状態 2: bad".
    SEC_ASN1DecodeInteger(const_cast<SECItem *>(&status.status), &code);
    QString result = QStringLiteral("状態 %1").arg(code);
    if (!texts.isEmpty())
        result += QStringLiteral(": ") + texts.join(u' ');
    return result;
}

// The token of the answer, checked against the request.
QByteArray checkedToken(const QByteArray &response, QByteArrayView imprint, const QByteArray &nonce, const QString &url)
{
    // The order of the checks decides the error: the status comes before the token, because a
    // refusal has no token and must be reported as refused with the authority's own words, not as
    // malformed.
    TUniqueArena arena = NewArena();
    TTimeStampRespAsn answer{};
    SECItem item = ItemOf(response);
    if (response.isEmpty() || SEC_QuickDERDecodeItem(arena.get(), &answer, kTimeStampRespTemplate, &item) != SECSuccess)
        throw SignError(TSignFailure::TimestampMalformed, {url}, ErrorText());
    unsigned long status = 0;
    if (SEC_ASN1DecodeInteger(&answer.status.status, &status) != SECSuccess)
        throw SignError(TSignFailure::TimestampMalformed, {url}, ErrorText());
    // granted (0) or grantedWithMods (1) carry a token; the rest refuse.
    if (status > 1)
        throw SignError(TSignFailure::TimestampRefused, {url}, statusText(answer.status));
    if (!answer.token.len)
        throw SignError(TSignFailure::TimestampMalformed, {url}, QStringLiteral("トークンがありません"));
    const QByteArray token = BytesOf(answer.token);
    QString reason;
    TUniqueCms message = DecodeToken(token, reason);
    // TstInfoOf follows the message's layers without testing them, so it runs only on a message
    // DecodeToken accepted. Whichever of the two fails has filled reason.
    const std::optional<TTstInfo> info = message ? TstInfoOf(message.get(), reason) : std::nullopt;
    if (!info)
        throw SignError(TSignFailure::TimestampMalformed, {url}, reason);
    // The algorithm is compared as well as the bytes, since a hash value means nothing without the
    // function that made it.
    if (info->hashAlgorithm != SEC_OID_SHA256 || info->imprint != imprint)
        throw SignError(TSignFailure::TimestampMismatch, {url}, QStringLiteral("ハッシュ値が違います"));
    // Ties the token to this very request: an answer to an earlier one over the same signature has
    // another nonce. A token without a nonce has an empty one here and is refused too.
    if (info->nonce != nonce)
        throw SignError(TSignFailure::TimestampMismatch, {url}, QStringLiteral("nonce が違います"));
    return token;
}

} // namespace

QByteArray NormalizedCms(const QByteArray &cms)
{
    // Taking apart and writing again without a change is enough to get the outer layers with
    // definite lengths. Input that cannot be read gives an empty array.
    TCmsParts parts;
    return parts.Read(cms) ? parts.Write() : QByteArray();
}

QByteArray SignatureValueOf(const QByteArray &cms)
{
    TCmsParts parts;
    if (!parts.Read(cms))
        return QByteArray();
    // The one OCTET STRING of a SignerInfo is its signature.
    for (SECItem **element = parts.signerInfo; *element; ++element) {
        // A signer named by its subject key identifier holds an octet string too, but under the
        // tag [0], so it is not taken for the signature.
        if (tagOf(*element) == SEC_ASN1_OCTET_STRING) {
            SECItem value{};
            if (SEC_QuickDERDecodeItem(parts.arena.get(), &value, SEC_ASN1_GET(SEC_OctetStringTemplate), *element)
                != SECSuccess)
                return QByteArray();
            // The value without its tag and length: these are the bytes a signature timestamp
            // hashes.
            return BytesOf(value);
        }
    }
    return QByteArray();
}

QByteArray WithUnsignedAttribute(const QByteArray &cms, const QByteArray &attribute)
{
    TCmsParts parts;
    if (!parts.Read(cms))
        return QByteArray();
    PLArenaPool *pool = parts.arena.get();
    const int count = countOf(parts.signerInfo);
    // Unsigned attributes, when present, are the last element of a SignerInfo; otherwise this is
    // the signature. Read has made sure there are at least five elements, so the index is valid.
    SECItem **last = &parts.signerInfo[count - 1];
    // Attributes the signer already has unsigned stay, the new one after them.
    QList<SECItem *> attributes;
    // The tag works out as 0x20 | 0x80 | 1 = 0xA1.
    const bool hasUnsigned = tagOf(*last) == (SEC_ASN1_CONSTRUCTED | SEC_ASN1_CONTEXT_SPECIFIC | 1);
    if (hasUnsigned) {
        SECItem **existing = nullptr;
        if (SEC_QuickDERDecodeItem(pool, &existing, kUnsignedAttributesTemplate, *last) != SECSuccess)
            return QByteArray();
        for (SECItem **a = existing; a && *a; ++a)
            attributes << *a;
    }
    SECItem attributeItem = ItemOf(attribute);
    // The encoder walks the array up to the null pointer. Nothing may be appended after this, as
    // set points into the list's buffer.
    attributes << &attributeItem << nullptr;
    SECItem **set = attributes.data();
    const QByteArray unsignedAttributes = encoded(pool, &set, kUnsignedAttributesTemplate);
    if (unsignedAttributes.isEmpty())
        return QByteArray();
    SECItem unsignedItem = ItemOf(unsignedAttributes);
    // The decoded array has no room for one more pointer, so it is copied into a list. Six
    // elements without unsigned attributes become seven; seven with them stay seven, the last one
    // replaced.
    QList<SECItem *> elements(parts.signerInfo, parts.signerInfo + count);
    if (hasUnsigned)
        elements.last() = &unsignedItem;
    else
        elements << &unsignedItem;
    elements << nullptr;
    // The parts now point into local lists and items, so Write has to run before this function
    // returns.
    parts.signerInfo = elements.data();
    return parts.Write();
}

// The value must already be a complete DER element, since it goes into the attribute's SET as it
// is. A type NSS has no OID for gives an empty array.
QByteArray AttributeDer(SECOidTag type, const QByteArray &value)
{
    TUniqueArena arena = NewArena();
    SECOidData *oid = SECOID_FindOIDByTag(type);
    if (!oid)
        return QByteArray();
    SECItem valueItem = ItemOf(value);
    SECItem *values[] = {&valueItem, nullptr};
    TAttributeAsn attribute{oid->oid, values};
    return encoded(arena.get(), &attribute, kAttributeTemplate);
}

// Accepts a SignedData whose content is a TSTInfo and which has exactly one signer, as RFC 3161
// demands. Otherwise it returns null with the cause in reason.
TUniqueCms DecodeToken(const QByteArray &token, QString &reason)
{
    SECItem item = ItemOf(token);
    TUniqueCms message(NSS_CMSMessage_CreateFromDER(&item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!message) {
        reason = ErrorText();
        return nullptr;
    }
    NSSCMSContentInfo *outer = NSS_CMSMessage_ContentLevel(message.get(), 0);
    if (!outer || NSS_CMSContentInfo_GetContentTypeTag(outer) != SEC_OID_PKCS7_SIGNED_DATA) {
        reason = QStringLiteral("トークンが SignedData ではありません");
        return nullptr;
    }
    auto *signedData = static_cast<NSSCMSSignedData *>(NSS_CMSContentInfo_GetContent(outer));
    NSSCMSContentInfo *inner = signedData ? NSS_CMSSignedData_GetContentInfo(signedData) : nullptr;
    if (!inner || NSS_CMSContentInfo_GetContentTypeTag(inner) != TstInfoTag()
        || NSS_CMSSignedData_SignerInfoCount(signedData) != 1) {
        reason = QStringLiteral("トークンが TSTInfo の SignedData ではありません");
        return nullptr;
    }
    return message;
}

// The token must come from DecodeToken: the calls below rely on its outer and inner layers being
// there and test only the content itself.
std::optional<TTstInfo> TstInfoOf(NSSCMSMessage *token, QString &reason)
{
    auto *signedData = static_cast<NSSCMSSignedData *>(
        NSS_CMSContentInfo_GetContent(NSS_CMSMessage_ContentLevel(token, 0)));
    const auto *content = static_cast<const SECItem *>(
        NSS_CMSContentInfo_GetContent(NSS_CMSSignedData_GetContentInfo(signedData)));
    if (!content || !content->len) {
        reason = QStringLiteral("TSTInfo がありません");
        return std::nullopt;
    }
    TTstInfo info;
    info.der = BytesOf(*content);
    TUniqueArena arena = NewArena();
    TTstInfoAsn tst{};
    // The quick decoder leaves pointers into its input, so tst is read from info.der, which lives
    // as long as the result being filled.
    SECItem item = ItemOf(info.der);
    PRTime genTime = 0;
    if (SEC_QuickDERDecodeItem(arena.get(), &tst, kTstInfoTemplate, &item) != SECSuccess
        || DER_GeneralizedTimeToTime(&genTime, &tst.genTime) != SECSuccess) {
        reason = ErrorText();
        return std::nullopt;
    }
    info.hashAlgorithm = SECOID_GetAlgorithmTag(&tst.imprint.hashAlgorithm);
    info.imprint = BytesOf(tst.imprint.hashedMessage);
    // The nonce is optional in a token. Absent, it stays empty; present, it loses the sign byte so
    // that it compares with the bytes that were sent.
    if (tst.nonce.len)
        info.nonce = withoutLeadingZeros(tst.nonce);
    info.genTime = TimeOf(genTime);
    return info;
}

QByteArray DigestOf(SECOidTag algorithm, QByteArrayView bytes)
{
    const HASH_HashType type = HASH_GetHashTypeByOidTag(algorithm);
    const unsigned length = HASH_ResultLen(type);
    // An algorithm that is no hash known to NSS ends here with an empty digest. For SHA-256 the
    // length is 32.
    if (type == HASH_AlgNULL || !length)
        return QByteArray();
    QByteArray digest(qsizetype(length), '\0');
    if (HASH_HashBuf(type, reinterpret_cast<unsigned char *>(digest.data()),
                     reinterpret_cast<const unsigned char *>(bytes.data()), PRUint32(bytes.size()))
        != SECSuccess)
        return QByteArray();
    return digest;
}

QByteArray AddTimestamp(const QByteArray &cms, const TTimestampOptions &options)
{
    const QString &url = options.url;
    // The stamp covers the signature value, not the signed document, so it shows that the
    // signature existed at that time. Being an unsigned attribute, it can be added without
    // breaking the signature.
    const QByteArray signature = SignatureValueOf(cms);
    if (signature.isEmpty())
        throw SignError(TSignFailure::SignatureMalformed, {});
    const QByteArray imprint = DigestOf(SEC_OID_SHA256, signature);
    const QByteArray nonce = newNonce();
    // A failed digest, nonce or encoding all arrive at the one check below as an empty request,
    // before anything is sent.
    const QByteArray request = imprint.isEmpty() || nonce.isEmpty() ? QByteArray() : timestampRequest(imprint, nonce);
    if (request.isEmpty())
        throw SignError(TSignFailure::SignatureMalformed, {}, ErrorText());
    // The caller's transport is used when there is one, the HTTP one otherwise; it is held by
    // reference and not owned here.
    ITimestampTransport &transport = options.transport ? *options.transport : HttpTimestampTransport();
    const QByteArray response = transport.Post(url, request, options.timeout);
    const QByteArray token = checkedToken(response, imprint, nonce, url);
    // The token goes in byte for byte as received, so the authority's signature over it is not
    // disturbed.
    const QByteArray stamped = WithUnsignedAttribute(cms, AttributeDer(TimeStampTokenTag(), token));
    if (stamped.isEmpty())
        throw SignError(TSignFailure::SignatureMalformed, {});
    return stamped;
}
