// The signing library against tools of other makers: a throw-away
// authority, signers and a timestamp authority made with openssl at test
// time, an NSS database made with certutil, a SoftHSM2 token registered in
// it with modutil. Signatures the library makes must satisfy openssl's CMS
// and timestamp checks; its own verifier must tell intact from changed.

#include "sign/cmssign.h"
#include "sign/cmsverify.h"
#include "sign/signerror.h"
#include "sign/signidentity.h"
#include "sign/timestamp.h"
#include "signtestutil.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <memory>

// Runs the signing library end to end with Qt Test and compares it with outside tools. A fixture
// makes the keys, databases and authority once, and the tests then share its directory, where
// fixed names such as content.bin and signature.der are overwritten from test to test. Signing
// goes from a signer text through TSignIdentity::Open to SignDigest; the bytes that come out are
// judged by openssl or by VerifyDetached. Refusals are expected as TSignError, matched by kind and
// by what the message names. The two enums are registered as metatypes so that data rows can carry
// them.
Q_DECLARE_METATYPE(TSignFailure)
Q_DECLARE_METATYPE(TSignatureIntegrity)

using namespace SignTestUtil;

namespace {

// A prompt that answers with one secret and notes what it was asked for.
struct TPromptLog
{
    // One entry for each time the prompt ran, in order, so its size tells how often the user would
    // have been asked.
    QStringList asked;
};
// The secret is copied into the returned function, but the log is held by plain pointer and has to
// outlive it. The question is noted before the secret is looked at, so a prompt that then declines
// is still counted. A null secret means declining; an empty one that is not null would be handed
// over as an empty password.
TSecretPrompt answering(const QString &secret, TPromptLog *log = nullptr)
{
    return [secret, log](const QString &what) -> std::optional<TSecret> {
        if (log)
            log->asked << what;
        if (secret.isNull())
            return std::nullopt;
        return TSecret(secret.toUtf8());
    };
}

QByteArray sha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

// Qt Test runs the private slots in the order declared here, initTestCase before the tests. A slot
// named with _data fills the table for the slot of the same name, which then runs once for each
// row.
class TestSign : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void signsWithEachKindOfSigner_data();
    void signsWithEachKindOfSigner();
    void refusesBeforeSigning_data();
    void refusesBeforeSigning();
    void keepsTheUsersDatabaseAsItWas();
    void listsTheCertificatesWithKeys();

    void verifies_data();
    void verifies();

    void timestampsFromTheAuthority();
    void refusesABadTimestampAnswer_data();
    void refusesABadTimestampAnswer();

private:
    QString file(const QString &name) const { return m_fixture.file(name); }
    bool openssl(const QStringList &arguments, QByteArray *output = nullptr)
    {
        return m_fixture.openssl(arguments, output);
    }
    // Overwrites *content, so the pointer must not be null. The random number at the end gives
    // each call its own digest, so a signature.der left by an earlier test cannot pass for the new
    // one. A TSignError leaves through the caller.
    QByteArray signContent(const QString &signer, const QString &secret, QByteArray *content,
                           const std::optional<TTimestampOptions> &timestamp = std::nullopt);
    QByteArray authorityReply(const QByteArray &query) { return m_fixture.authorityReply(query); }
    QString database() const { return m_fixture.database(); }

    // One fixture serves the whole run rather than one row, so a test that changes its files
    // changes them for the tests after it.
    TSignFixture m_fixture;
};

// Tools are looked for before anything is made with them, so a machine without one is reported as
// such and not as a failure halfway through the fixture.
void TestSign::initTestCase()
{
    if (const QString missing = TSignFixture::MissingTool(); !missing.isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(missing);
    m_fixture.Make();
}

// Signs fresh content with the named signer; the content is written as
// content.bin and the signature as signature.der for openssl.
QByteArray TestSign::signContent(const QString &signer, const QString &secret, QByteArray *content,
                                 const std::optional<TTimestampOptions> &timestamp)
{
    *content = "%PDF-1.7 the bytes either side of /Contents "
               + QByteArray::number(QRandomGenerator::global()->generate64());
    // The clock is an argument of Open, not read inside the tests' signer; passing the current
    // time here keeps the freshly made certificate within its validity.
    const auto identity = TSignIdentity::Open(SignerSourceFromText(signer, database()), answering(secret),
                                              QDateTime::currentDateTimeUtc());
    const QByteArray cms = SignDigest(*identity, sha256(*content), timestamp);
    TestUtil::WriteFileBytes(file(QStringLiteral("content.bin")), *content);
    TestUtil::WriteFileBytes(file(QStringLiteral("signature.der")), cms);
    return cms;
}

void TestSign::signsWithEachKindOfSigner_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("secret");
    // The start of the expected question. It is compared with startsWith, so the library may add
    // words after it, but it has to name first the file, database or token whose secret is wanted.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("commonName");

    QTest::newRow("PKCS#12 file") << file(QStringLiteral("signer.p12")) << kPkcs12Password
                                  << file(QStringLiteral("signer.p12")) << QStringLiteral("山田 太郎");
    QTest::newRow("nickname in the database")
        << QStringLiteral("signer") << kDatabasePassword << QStringLiteral("NSS の証明書データベース")
        << QStringLiteral("山田 太郎");
    // A key on a token is addressed as the token's label, a colon and the nickname. The question
    // is then expected to name the token, not the database it is registered in.
    QTest::newRow("key on a token") << kTokenLabel + QStringLiteral(":token-signer") << kTokenPin
                                    << QStringLiteral("トークン ") + kTokenLabel << QStringLiteral("Token Signer");
}

// PAdES B-B as openssl reads it: the detached signature verifies over the
// content up to the test authority, carries signing-certificate-v2 (which
// openssl checks against the signer), and no signing time.
void TestSign::signsWithEachKindOfSigner()
{
    QFETCH(QString, signer);
    QFETCH(QString, secret);
    QFETCH(QString, asked);
    QFETCH(QString, commonName);

    TPromptLog log;
    const auto identity = TSignIdentity::Open(SignerSourceFromText(signer, database()), answering(secret, &log),
                                              QDateTime::currentDateTimeUtc());
    QCOMPARE(identity->Certificate().commonName, commonName);
    QCOMPARE(identity->Certificate().issuer, QStringLiteral("CN=Soramine Test CA"));
    QVERIFY(identity->Certificate().notAfter > QDateTime::currentDateTimeUtc());
    // Exactly one question for each kind of signer: asking twice, or opening without asking, fails
    // here.
    QCOMPARE(log.asked.size(), 1);
    QVERIFY2(log.asked.first().startsWith(asked), qPrintable(log.asked.first()));

    const QByteArray content = "%PDF-1.7 the bytes either side of /Contents";
    TSignedBytesDigest digest;
    // The bytes go in as two pieces, the first 10 and the rest, while content.bin gets them whole.
    // openssl accepts the signature only if the digest does not depend on where the pieces were
    // split, which is what a PDF with a gap for its signature needs.
    digest.Add(content.left(10));
    digest.Add(content.mid(10));
    const QByteArray cms = SignDigest(*identity, digest.Result());
    // The limit has to be an upper bound: a caller that reserves room by it before signing could
    // not fit a longer signature afterwards.
    QVERIFY(cms.size() <= SignatureSizeLimit(*identity, false));
    TestUtil::WriteFileBytes(file(QStringLiteral("content.bin")), content);
    TestUtil::WriteFileBytes(file(QStringLiteral("signature.der")), cms);

    // The bare file names are resolved in the fixture's directory, where the lines above wrote
    // them. With -binary openssl hashes the content without turning line ends into their mail
    // form, -content supplies what the detached signature leaves out, and -purpose any drops the
    // demand for an e-mail signing certificate.
    QVERIFY(openssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                     QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                     QStringLiteral("signature.der"), QStringLiteral("-content"), QStringLiteral("content.bin"),
                     QStringLiteral("-CAfile"), QStringLiteral("ca.pem"), QStringLiteral("-purpose"),
                     QStringLiteral("any"), QStringLiteral("-out"), QStringLiteral("verified.bin")}));
    QByteArray printed;
    QVERIFY(
        openssl({QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"), QStringLiteral("-inform"),
                 QStringLiteral("DER"), QStringLiteral("-in"), QStringLiteral("signature.der")},
                &printed));
    QVERIFY(printed.contains("id-smime-aa-signingCertificateV2"));
    QVERIFY(printed.contains("pkcs9_contentType") || printed.contains("contentType"));
    QVERIFY(printed.contains("messageDigest"));
    // With no time among the signed attributes, the signing time has to come from elsewhere;
    // VerifyDetached is given the PDF's own entry for that.
    QVERIFY(!printed.contains("signingTime"));
    QVERIFY(printed.contains("eContent: <ABSENT>")); // detached
    // DER throughout: no indefinite length anywhere.
    QByteArray parsed;
    // asn1parse prints l=inf for a value of indefinite length, which BER allows and DER forbids,
    // so searching its listing covers the nested values too.
    QVERIFY(openssl({QStringLiteral("asn1parse"), QStringLiteral("-inform"), QStringLiteral("DER"),
                     QStringLiteral("-in"), QStringLiteral("signature.der")},
                    &parsed));
    QVERIFY(!parsed.contains("l=inf"));
    QVERIFY(parsed.contains(":sha256"));
}

void TestSign::refusesBeforeSigning_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("secret"); // a null string: the prompt gives nothing
    // Added to the current time before it is given to Open. Moving the clock lets one certificate
    // serve as valid, expired and not yet valid.
    QTest::addColumn<int>("daysFromNow");
    QTest::addColumn<TSignFailure>("failure");
    // Parts that must each occur in the message: what was being opened, and for some rows the
    // reason as well.
    QTest::addColumn<QStringList>("named");

    const QString p12 = file(QStringLiteral("signer.p12"));
    QTest::newRow("wrong file password") << p12 << QStringLiteral("wrong") << 0 << TSignFailure::WrongSecret
                                         << QStringList{p12, QStringLiteral("パスワードまたは PIN が違います"),
                                                        QStringLiteral("SEC_ERROR_")};
    // A null QString, not an empty one, makes the prompt decline; this is how a user who cancels
    // is told apart from one with a wrong password.
    QTest::newRow("no file password") << p12 << QString() << 0 << TSignFailure::NoSecret << QStringList{p12};
    QTest::newRow("file not there") << file(QStringLiteral("missing.p12")) << kPkcs12Password << 0
                                    << TSignFailure::FileUnreadable << QStringList{file(QStringLiteral("missing.p12"))};
    // The file does not exist yet when the rows are built. The test writes it when it sees the
    // .pfx ending, so a row that needs a broken file has to keep that ending.
    QTest::newRow("not a PKCS#12 file") << file(QStringLiteral("garbage.pfx")) << kPkcs12Password << 0
                                        << TSignFailure::FileUnreadable
                                        << QStringList{file(QStringLiteral("garbage.pfx"))};
    // The message must show the month the certificate ends, taken as 30 days from today: on
    // 2026-03-14 that is 2026-04-13, cut to 2026-04. Comparing the month alone leaves the day and
    // the way the time is written open.
    QTest::newRow("expired") << p12 << kPkcs12Password << 365 << TSignFailure::Expired
                             << QStringList{QStringLiteral("CN=山田 太郎"), QStringLiteral("有効期限が切れています"),
                                            QDate::currentDate().addDays(30).toString(Qt::ISODate).left(7)};
    QTest::newRow("not yet valid") << p12 << kPkcs12Password << -10 << TSignFailure::NotYetValid
                                   << QStringList{QStringLiteral("まだ有効になっていません"),
                                                  QDate::currentDate().toString(Qt::ISODate).left(7)};
    // The password is the right one here, so the refusal has to come from looking up the name and
    // not from unlocking the database.
    QTest::newRow("no such nickname") << QStringLiteral("nobody") << kDatabasePassword << 0
                                      << TSignFailure::CertificateNotFound
                                      << QStringList{QStringLiteral("nobody"), database()};
    QTest::newRow("wrong database password") << QStringLiteral("signer") << QStringLiteral("wrong") << 0
                                             << TSignFailure::WrongSecret << QStringList{database()};
    QTest::newRow("wrong token PIN") << kTokenLabel + QStringLiteral(":token-signer") << QStringLiteral("0000") << 0
                                     << TSignFailure::WrongSecret
                                     << QStringList{QStringLiteral("トークン ") + kTokenLabel};
}

void TestSign::refusesBeforeSigning()
{
    QFETCH(QString, signer);
    QFETCH(QString, secret);
    QFETCH(int, daysFromNow);
    QFETCH(TSignFailure, failure);
    QFETCH(QStringList, named);

    if (signer.endsWith(QLatin1String(".pfx")))
        TestUtil::WriteFileBytes(signer, "not a PKCS#12 file");
    try {
        TSignIdentity::Open(SignerSourceFromText(signer, database()), answering(secret),
                            QDateTime::currentDateTimeUtc().addDays(daysFromNow));
        // Reached only if Open did not throw. QFAIL records the failure and returns from the test.
        QFAIL("the signer was opened");
    } catch (const TSignError &error) {
        // The kind is compared before the text, so a failure of the wrong sort is reported as that
        // and not as a missing word.
        QCOMPARE(error.failure(), failure);
        for (const QString &part : named)
            QVERIFY2(error.message().contains(part), qPrintable(error.message()));
        // A secret never shows in what the user reads.
        QVERIFY(secret.isEmpty() || !error.message().contains(secret));
    }
    // Whatever became of the opening, the file's own database is gone.
    QCOMPARE(QDir(file(QStringLiteral("tmp"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A PKCS#12 file is opened in a database of its own: the user's stays byte
// for byte as it was, and the file's is removed with the signer.
void TestSign::keepsTheUsersDatabaseAsItWas()
{
    // The names are listed once, before signing, and the snapshots read those files. A file added
    // later would therefore go unseen by the snapshots, which is why the list itself is compared
    // again at the end.
    const QStringList names = QDir(database()).entryList(QDir::Files, QDir::Name);
    QVERIFY(names.contains(QStringLiteral("cert9.db")));
    auto snapshot = [&] {
        QByteArrayList files;
        for (const QString &name : names)
            files << TestUtil::ReadFileBytes(database() + u'/' + name);
        return files;
    };
    const QByteArrayList before = snapshot();
    {
        // The inner block ends the identity's life before the checks below. Without it the
        // temporary database would still be there and the test for an empty tmp would fail.
        const auto identity = TSignIdentity::Open(SignerSourceFromText(file(QStringLiteral("signer.p12")), database()),
                                                  answering(kPkcs12Password), QDateTime::currentDateTimeUtc());
        SignDigest(*identity, sha256("content"));
        // Shows that the temporary database does live in this directory while the signer is open;
        // otherwise finding it empty afterwards would prove nothing.
        QCOMPARE(QDir(file(QStringLiteral("tmp"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
    }
    QCOMPARE(QDir(file(QStringLiteral("tmp"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(QDir(database()).entryList(QDir::Files, QDir::Name), names);
    QCOMPARE(snapshot(), before);
}

void TestSign::listsTheCertificatesWithKeys()
{
    TPromptLog log;
    QStringList nicknames;
    for (const TCertificateInfo &info : ListSigningCertificates(database(), answering(kTokenPin, &log)))
        nicknames << info.nickname;
    // The nickname comes back with the token's label in front, the same form that
    // SignerSourceFromText is given elsewhere, so a listed name can be used to choose the signer.
    QVERIFY2(nicknames.contains(kTokenLabel + QStringLiteral(":token-signer")), qPrintable(nicknames.join(u',')));
    // The authority's certificate has no place in a list of certificates one can sign with.
    QVERIFY(!nicknames.contains(QStringLiteral("Soramine Test CA")));
}

void TestSign::verifies_data()
{
    QTest::addColumn<int>("contentChange"); // the byte of the content changed; -1 none
    QTest::addColumn<bool>("signatureChanged");
    QTest::addColumn<TSignatureIntegrity>("integrity");

    QTest::newRow("intact") << -1 << false << TSignatureIntegrity::Intact;
    QTest::newRow("a byte of the content changed") << 3 << false << TSignatureIntegrity::DigestMismatch;
    QTest::newRow("the signature value changed") << -1 << true << TSignatureIntegrity::BadSignature;
}

void TestSign::verifies()
{
    // Each row changes one thing at most, so the expected result can be traced to that change.
    QFETCH(int, contentChange);
    QFETCH(bool, signatureChanged);
    QFETCH(TSignatureIntegrity, integrity);

    QByteArray content;
    QByteArray cms = signContent(file(QStringLiteral("signer.p12")), kPkcs12Password, &content);
    // Flips the lowest bit of one byte and keeps the length: with 3, the F of %PDF (0x46) becomes
    // G (0x47). The signature was made before this, over the unchanged bytes.
    if (contentChange >= 0)
        content[contentChange] = char(content.at(contentChange) ^ 0x01);
    // No timestamp was asked for, so no unsigned attributes follow the signature value. The fifth
    // byte from the end lies inside it, and the DER around it still parses; the result is a bad
    // signature, not a malformed one.
    if (signatureChanged)
        cms[cms.size() - 5] = char(cms.at(cms.size() - 5) ^ 0x01); // the signature value is last

    // A fixed time unlike the current one, so that finding it in the status shows it was taken
    // from this argument.
    const QDateTime pdfTime(QDate(2026, 3, 14), QTime(9, 26, 53), QTimeZone::utc());
    // The content is passed as the pieces on either side of a gap, here the first 7 bytes and the
    // rest, and must digest as if it were joined.
    const TSignatureStatus status = VerifyDetached(
        {QByteArrayView(content).first(7), QByteArrayView(content).sliced(7)}, cms, pdfTime, database(),
        QDateTime::currentDateTimeUtc());
    QCOMPARE(status.integrity, integrity);
    // The problem text is empty exactly when the result is intact, so a caller can show it without
    // checking the result again.
    QCOMPARE(status.integrityProblem.isEmpty(), integrity == TSignatureIntegrity::Intact);
    // This and the checks below hold for the changed rows too: who signed, when, and whether the
    // chain is trusted are still reported when the bytes do not match.
    QCOMPARE(status.signerName, QStringLiteral("山田 太郎"));
    QCOMPARE(status.signingTime, pdfTime);
    QCOMPARE(status.signingTimeSource, TSigningTimeSource::PdfEntry);
    QVERIFY(!status.hasTimestamp);
    // Trust is the chain's, apart from whether the bytes are intact.
    QVERIFY2(status.trusted, qPrintable(status.trustProblem));

    // Without the authority in the database, intact but not trusted.
    const TSignatureStatus elsewhere = VerifyDetached({content}, cms, QDateTime(), QString(),
                                                      QDateTime::currentDateTimeUtc());
    // Taking the database away must alter trust and nothing else; the integrity stays what the row
    // expects. The null time given here leaves no source for the signing time.
    QCOMPARE(elsewhere.integrity, integrity);
    QVERIFY(!elsewhere.trusted);
    QVERIFY(!elsewhere.trustProblem.isEmpty());
    QCOMPARE(elsewhere.signingTimeSource, TSigningTimeSource::None);

    // What is not a signature at all.
    const TSignatureStatus garbage = VerifyDetached({content}, "not a signature", pdfTime, database(),
                                                    QDateTime::currentDateTimeUtc());
    // Bytes that cannot be parsed are reported through the status and not thrown, unlike the
    // failures of signing.
    QCOMPARE(garbage.integrity, TSignatureIntegrity::Malformed);
}

// B-T: the loopback authority is openssl's; the token it gave is in the
// signature, openssl accepts it for the request that was sent and for the
// signature value it covers, and the verifier takes its time.
void TestSign::timestampsFromTheAuthority()
{
    // Each request is answered by the fixture's openssl authority. The checks further down read
    // query.tsq and reply.tsr, which have to be those of this one signing, so no other request may
    // be made in between.
    TLoopbackServer authority([this](const QByteArray &query) { return httpAnswer(authorityReply(query)); });
    QByteArray content;
    // Two seconds are allowed on either side because a token may give its time in whole seconds: a
    // request at 12:00:05.7 can be stamped 12:00:05, which is before it was sent.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    // The wait is generous, since openssl has to be started and finish before the answer can be
    // sent.
    const QByteArray cms = signContent(file(QStringLiteral("signer.p12")), kPkcs12Password, &content,
                                       TTimestampOptions{authority.Url(), std::chrono::seconds(20), nullptr});

    // The signature itself still verifies, its unsigned attribute aside.
    QVERIFY(openssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                     QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                     QStringLiteral("signature.der"), QStringLiteral("-content"), QStringLiteral("content.bin"),
                     QStringLiteral("-CAfile"), QStringLiteral("ca.pem"), QStringLiteral("-purpose"),
                     QStringLiteral("any"), QStringLiteral("-out"), QStringLiteral("verified.bin")}));
    QByteArray printed;
    QVERIFY(
        openssl({QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"), QStringLiteral("-inform"),
                 QStringLiteral("DER"), QStringLiteral("-in"), QStringLiteral("signature.der")},
                &printed));
    // The token sits among the unsigned attributes. It covers the signature value, so it can be
    // added only after signing.
    QVERIFY(printed.contains("id-smime-aa-timeStampToken"));

    // The reply answers the request the library sent (its imprint and nonce).
    QVERIFY(openssl({QStringLiteral("ts"), QStringLiteral("-verify"), QStringLiteral("-queryfile"),
                     QStringLiteral("query.tsq"), QStringLiteral("-in"), QStringLiteral("reply.tsr"),
                     QStringLiteral("-CAfile"), QStringLiteral("ca.pem"), QStringLiteral("-untrusted"),
                     QStringLiteral("tsa.pem")}));
    // And its imprint is the SHA-256 of the signature value, as openssl finds it in the signature.
    QByteArray parsed;
    QVERIFY(openssl({QStringLiteral("asn1parse"), QStringLiteral("-inform"), QStringLiteral("DER"),
                     QStringLiteral("-in"), QStringLiteral("signature.der")},
                    &parsed));
    QByteArray signatureHex;
    // asn1parse prints an octet string as a line with its length and a hex dump. The text searched
    // for, [HEX DUMP]:, is 11 characters long, hence the 11. The length of 256 fits a 2048-bit RSA
    // key; a fixture with another key size would need another pattern.
    for (const QByteArray &line : parsed.split('\n')) {
        // The first: the token's own signature comes after it.
        if (signatureHex.isEmpty() && line.contains("l= 256 prim: OCTET STRING"))
            signatureHex = line.mid(line.indexOf("[HEX DUMP]:") + 11).trimmed();
    }
    // 256 bytes make 512 hex digits. If no line matched, the string is empty and the test stops
    // here instead of hashing nothing.
    QCOMPARE(signatureHex.size(), 512);
    // The digits are turned back into the raw 256 bytes before hashing, as the imprint covers the
    // bytes and not their printed form.
    QVERIFY(openssl({QStringLiteral("ts"), QStringLiteral("-verify"), QStringLiteral("-digest"),
                     QString::fromLatin1(sha256(QByteArray::fromHex(signatureHex)).toHex()), QStringLiteral("-in"),
                     QStringLiteral("reply.tsr"), QStringLiteral("-CAfile"), QStringLiteral("ca.pem"),
                     QStringLiteral("-untrusted"), QStringLiteral("tsa.pem")}));

    // The PDF's time is set to the year 2000, far from the real one, so a signing time near now
    // can have come only from the token, which has to win over the PDF entry.
    const TSignatureStatus status = VerifyDetached({content}, cms,
                                                   QDateTime(QDate(2000, 1, 1), QTime(), QTimeZone::utc()), database(),
                                                   QDateTime::currentDateTimeUtc());
    QCOMPARE(status.integrity, TSignatureIntegrity::Intact);
    QVERIFY(status.hasTimestamp);
    QVERIFY2(status.timestampValid, qPrintable(status.timestampProblem));
    QCOMPARE(status.signingTimeSource, TSigningTimeSource::Timestamp);
    QVERIFY(status.signingTime >= before && status.signingTime <= QDateTime::currentDateTimeUtc().addSecs(2));
    QVERIFY(status.trusted);
}

void TestSign::refusesABadTimestampAnswer_data()
{
    // A keyword that chooses what the server below sends, or, for closed and https, which address
    // is used in its place.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<TSignFailure>("failure");

    QTest::newRow("garbage") << QStringLiteral("garbage") << TSignFailure::TimestampMalformed;
    QTest::newRow("not HTTP") << QStringLiteral("raw") << TSignFailure::TimestampMalformed;
    QTest::newRow("HTTP error") << QStringLiteral("500") << TSignFailure::TimestampRefused;
    // Here the HTTP exchange succeeds and the refusal is in the body; it must be reported as the
    // same kind of failure as an HTTP error.
    QTest::newRow("request rejected") << QStringLiteral("rejection") << TSignFailure::TimestampRefused;
    QTest::newRow("an earlier request's token") << QStringLiteral("replay") << TSignFailure::TimestampMismatch;
    QTest::newRow("cut short") << QStringLiteral("short") << TSignFailure::TimestampMalformed;
    QTest::newRow("no answer in time") << QStringLiteral("silence") << TSignFailure::TimestampUnreachable;
    QTest::newRow("nobody listening") << QStringLiteral("closed") << TSignFailure::TimestampUnreachable;
    QTest::newRow("https") << QStringLiteral("https") << TSignFailure::TimestampUrl;
}

void TestSign::refusesABadTimestampAnswer()
{
    QFETCH(QString, answer);
    QFETCH(TSignFailure, failure);

    // A token the authority gave for another request, for the replay.
    static QByteArray earlier;
    // Kept in a static variable, so the earlier token is fetched for the first row and reused by
    // the later ones. It comes from the same authority and asks for the certificate to be
    // included, so what is wrong with it is the request it answers.
    if (earlier.isEmpty()) {
        QVERIFY(openssl({QStringLiteral("ts"), QStringLiteral("-query"), QStringLiteral("-data"),
                         QStringLiteral("ca.pem"), QStringLiteral("-sha256"), QStringLiteral("-cert"),
                         QStringLiteral("-out"), QStringLiteral("other.tsq")}));
        earlier = authorityReply(TestUtil::ReadFileBytes(file(QStringLiteral("other.tsq"))));
    }
    TLoopbackServer authority([&](const QByteArray &query) -> QByteArray {
        if (answer == QLatin1String("garbage"))
            return httpAnswer("\x30\x03garbage");
        if (answer == QLatin1String("raw"))
            return "garbage without a status line";
        if (answer == QLatin1String("500"))
            return httpAnswer("", "500 Internal Server Error");
        if (answer == QLatin1String("rejection"))
            return httpAnswer(TestUtil::BytesOf("\x30\x05\x30\x03\x02\x01\x02"));
        if (answer == QLatin1String("replay"))
            return httpAnswer(earlier);
        if (answer == QLatin1String("short")) {
            // The cut is made after the HTTP answer is built, so the headers were written for a
            // full reply and the last 100 bytes of it are missing.
            QByteArray cut = httpAnswer(authorityReply(query));
            return cut.left(cut.size() - 100);
        }
        // For silence the server has nothing to send, and the library has to give up by its own
        // time limit. The closed and https rows do not get this far.
        return QByteArray();
    });
    QString url = authority.Url();
    if (answer == QLatin1String("closed"))
        url = QStringLiteral("http://127.0.0.1:1/tsa");
    // The rest of the address still points at the listening server, so the refusal is about the
    // scheme and not about a failed connection.
    if (answer == QLatin1String("https"))
        url.replace(QStringLiteral("http:"), QStringLiteral("https:"));

    const auto identity = TSignIdentity::Open(SignerSourceFromText(file(QStringLiteral("signer.p12")), database()),
                                              answering(kPkcs12Password), QDateTime::currentDateTimeUtc());
    try {
        // The silence row waits this limit out in full, so it is kept short, unlike the 20 seconds
        // given to the real authority.
        SignDigest(*identity, sha256("content"), TTimestampOptions{url, std::chrono::milliseconds(1500), nullptr});
        QFAIL("a signature was made");
    } catch (const TSignError &error) {
        QCOMPARE(error.failure(), failure);
        // The address that was really used must be in the message, including the replaced ones, so
        // the user can see which setting to look at.
        QVERIFY2(error.message().contains(url), qPrintable(error.message()));
    }
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc output
// is included because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestSign)
#include "tst_sign.moc"
