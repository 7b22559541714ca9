#pragma once

// What the signing library's files share of NSS: the process's one
// initialisation, the owning pointers of NSS's objects, its error text, the
// object identifiers NSS does not know, and the context its password
// callback is handed.

#include "sign/secret.h"

#include <QDateTime>
#include <QString>

#include <memory>

#include <cert.h>
#include <cms.h>
#include <keyhi.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secoid.h>

namespace SignNss {

// Opens NSS once for the process, on this database folder (its "sql:" form
// is made here); an empty folder, or one that is not there when required is
// false, opens NSS without a database. The database is opened read-only: the
// program never changes the user's certificates. Another folder may be asked
// for later only while nothing of the first is held. Throws TSignError.
void Open(const QString &database, bool required);

// NSS's last error as "NAME: text".
QString ErrorText();
QString ErrorText(PRErrorCode code);

// The object identifiers PAdES needs that NSS has no tag for, registered
// at Open.
SECOidTag SigningCertificateV2Tag(); // id-aa-signingCertificateV2
SECOidTag TimeStampTokenTag(); // id-aa-timeStampToken
SECOidTag TstInfoTag(); // id-ct-TSTInfo

QDateTime TimeOf(PRTime time);
PRTime PrTimeOf(const QDateTime &time);
QString TimeText(const QDateTime &time);

// What the password callback is handed (the wincx of NSS's calls): the
// caller's prompt, and what happened to it.
struct TPromptContext
{
    TSecretPrompt prompt;
    bool asked = false;
    bool refused = false; // the prompt gave nothing
    bool rejected = false; // NSS asked again: the secret given was wrong
    QString what; // the token or database last asked for
};
// How a slot is named to the user: the database for NSS's own key slot,
// else the token's name.
QString SlotText(PK11SlotInfo *slot);

struct TCertDeleter
{
    void operator()(CERTCertificate *cert) const { CERT_DestroyCertificate(cert); }
};
struct TKeyDeleter
{
    void operator()(SECKEYPrivateKey *key) const { SECKEY_DestroyPrivateKey(key); }
};
struct TSlotDeleter
{
    void operator()(PK11SlotInfo *slot) const { PK11_FreeSlot(slot); }
};
struct TCertListDeleter
{
    void operator()(CERTCertList *list) const { CERT_DestroyCertList(list); }
};
struct TArenaDeleter
{
    void operator()(PLArenaPool *arena) const { PORT_FreeArena(arena, PR_FALSE); }
};
struct TCmsDeleter
{
    void operator()(NSSCMSMessage *message) const { NSS_CMSMessage_Destroy(message); }
};
using TUniqueCert = std::unique_ptr<CERTCertificate, TCertDeleter>;
using TUniqueKey = std::unique_ptr<SECKEYPrivateKey, TKeyDeleter>;
using TUniqueSlot = std::unique_ptr<PK11SlotInfo, TSlotDeleter>;
using TUniqueCertList = std::unique_ptr<CERTCertList, TCertListDeleter>;
using TUniqueArena = std::unique_ptr<PLArenaPool, TArenaDeleter>;
using TUniqueCms = std::unique_ptr<NSSCMSMessage, TCmsDeleter>;

TUniqueArena NewArena();

// Views of bytes as NSS items; NSS does not change what it is handed here.
SECItem ItemOf(QByteArrayView bytes);
QByteArray BytesOf(const SECItem &item);

// A name of a certificate as NSS writes it ("CN=…,O=…"), and its common name.
QString NameText(const CERTName &name);
QString CommonNameOf(const CERTName &name);

} // namespace SignNss
