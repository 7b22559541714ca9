#pragma once

#include "sign/secret.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

// The NSS database desktop programs share: ~/.pki/nssdb.
QString DefaultNssDatabase();

// Where a signer's certificate and key are.
struct TSignerSource
{
    enum class Kind {
        Pkcs12File, // a PKCS#12 file: opened in a database of its own, never in the user's
        Nickname, // a certificate of the NSS database, by its nickname
        Token, // a key on a PKCS#11 token the database registers (TOKEN:NICK)
    };
    Kind kind = Kind::Nickname;
    QString file; // Pkcs12File
    QString token; // Token
    QString nickname; // Nickname, Token
    QString database; // the NSS database folder (no "sql:" prefix); empty: none
};

// What the user names a signer by: a file ending in .p12 or .pfx, TOKEN:NICK,
// or a nickname.
TSignerSource SignerSourceFromText(const QString &text, const QString &database = DefaultNssDatabase());

// A certificate as the user is shown it before signing.
struct TCertificateInfo
{
    QString subject; // the whole name, "CN=…,O=…"
    QString commonName; // its CN
    QString issuer;
    QDateTime notBefore; // UTC
    QDateTime notAfter;
    QString nickname; // as NSS names it, "TOKEN:NICK" for a token's
    QByteArray der;
};

struct TSignIdentityData;

// A signer ready to sign: its certificate, its key (the token logged in),
// and for a PKCS#12 file the database of its own it was opened in, which
// goes with it.
class TSignIdentity final
{
public:
    // Opens the signer. The secret, when one is needed, comes from prompt;
    // the certificate must be valid at now. Throws TSignError.
    static std::unique_ptr<TSignIdentity> Open(const TSignerSource &source, const TSecretPrompt &prompt,
                                               const QDateTime &now);
    ~TSignIdentity();
    Q_DISABLE_COPY_MOVE(TSignIdentity)

    const TCertificateInfo &Certificate() const;
    // The library's own handles, for the signing code (signidentity_p.h).
    TSignIdentityData &Data() const { return *m_data; }

private:
    explicit TSignIdentity(std::unique_ptr<TSignIdentityData> data);
    std::unique_ptr<TSignIdentityData> m_data;
};

// The certificates of the database and its tokens that have a private key,
// for a signer to be chosen from. A token may ask for its PIN through
// prompt before it shows its keys. Throws TSignError.
QList<TCertificateInfo> ListSigningCertificates(const QString &database, const TSecretPrompt &prompt);
