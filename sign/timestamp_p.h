#pragma once

// The ASN.1 pieces the timestamp code and the verifier share.

#include "sign/nss_p.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

// The CMS as DER, its outer structures encoded again by NSS's encoder; empty
// when it is not a ContentInfo holding a SignedData.
QByteArray NormalizedCms(const QByteArray &cms);

// The signature value of the first SignerInfo of a CMS; empty when there is none.
QByteArray SignatureValueOf(const QByteArray &cms);

// The CMS with attribute (a DER Attribute) added to the unsigned attributes
// of its first SignerInfo; empty when the CMS cannot be taken apart.
QByteArray WithUnsignedAttribute(const QByteArray &cms, const QByteArray &attribute);

// The DER of Attribute { type, SET { value } }.
QByteArray AttributeDer(SECOidTag type, const QByteArray &value);

// What a timestamp token says, from its TSTInfo.
struct TTstInfo
{
    SECOidTag hashAlgorithm = SEC_OID_UNKNOWN;
    QByteArray imprint;
    QByteArray nonce; // without leading zeros
    QDateTime genTime;
    QByteArray der; // the TSTInfo itself
};

// A token decoded by NSS's CMS decoder: a SignedData whose content is a
// TSTInfo. Empty with the reason when it is not.
SignNss::TUniqueCms DecodeToken(const QByteArray &token, QString &reason);
std::optional<TTstInfo> TstInfoOf(NSSCMSMessage *token, QString &reason);

// The digest of bytes with one of the hashes a signature names.
QByteArray DigestOf(SECOidTag algorithm, QByteArrayView bytes);
