#pragma once

// What the signing tests share: a throw-away authority, signers and a
// timestamp authority made with openssl at test time, an NSS database made
// with certutil holding the authority as trusted and a signer's key, a
// SoftHSM2 token registered in it with modutil holding a second signer, and
// an HTTP server on the loopback for the timestamp authority.

#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace SignTestUtil {

inline const QString kPkcs12Password = QStringLiteral("p12-秘密");
inline const QString kDatabasePassword = QStringLiteral("db-secret");
inline const QString kTokenLabel = QStringLiteral("SoramineToken");
inline const QString kTokenPin = QStringLiteral("4321");
inline const QString kSoftHsm = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");

struct TRun
{
    int exitCode = -1;
    QByteArray output;
};

inline TRun run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    TRun result{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
    if (result.exitCode != 0)
        qWarning().noquote() << program << arguments.join(u' ') << "\n" << QString::fromUtf8(result.output);
    return result;
}

// An HTTP server on the loopback, in a thread of its own (the library's
// client blocks the test's thread while it waits): each request's body goes
// to the handler, and what it returns goes back as it is; an empty answer
// holds the connection open without a word.
class TLoopbackServer final
{
public:
    using THandler = std::function<QByteArray(const QByteArray &body)>;

    explicit TLoopbackServer(THandler handler) : m_handler(std::move(handler))
    {
        QSemaphore ready;
        m_thread.reset(QThread::create([this, &ready] { serve(ready); }));
        m_thread->start();
        ready.acquire();
    }
    ~TLoopbackServer()
    {
        m_stop = true;
        m_thread->wait();
    }

    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/tsa").arg(m_port); }
    QByteArray LastRequest() const { return m_lastRequest; }

private:
    void serve(QSemaphore &ready)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        ready.release();
        while (!m_stop) {
            if (!server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray request;
            qsizetype headerEnd = -1;
            qsizetype length = 0;
            while (socket->waitForReadyRead(5000)) {
                request += socket->readAll();
                headerEnd = request.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    continue;
                const qsizetype at = request.toLower().indexOf("content-length:");
                length = at < 0 ? 0 : request.mid(at + 15, request.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                if (request.size() >= headerEnd + 4 + length)
                    break;
            }
            m_lastRequest = request.mid(headerEnd + 4, length);
            const QByteArray answer = m_handler(m_lastRequest);
            if (answer.isEmpty()) {
                while (!m_stop && socket->state() == QAbstractSocket::ConnectedState)
                    socket->waitForDisconnected(50);
                continue;
            }
            socket->write(answer);
            socket->waitForBytesWritten(5000);
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(5000);
        }
    }

    THandler m_handler;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop = false;
    quint16 m_port = 0;
    QByteArray m_lastRequest;
};

inline QByteArray httpAnswer(const QByteArray &body, const QByteArray &status = "200 OK")
{
    return "HTTP/1.0 " + status + "\r\nContent-Type: application/timestamp-reply\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The files the signing tests are made of, in a folder of their own: the
// authority (ca.pem), the signers' PKCS#12 files (signer.p12 and
// token-signer.p12, kPkcs12Password), the timestamp authority's
// configuration (tsa.cnf), the NSS database (database(), kDatabasePassword;
// its password also in the file dbpassword) and the token (kTokenLabel,
// kTokenPin). Make sets the process's TMPDIR and SOFTHSM2_CONF to its own,
// which the programs the test runs inherit.
class TSignFixture final
{
public:
    QTemporaryDir Folder;
    QString OpensslPath = QStandardPaths::findExecutable(QStringLiteral("openssl"));

    // The tool the fixture needs that the machine lacks; empty when none.
    static QString MissingTool()
    {
        for (const QString &tool : {QStringLiteral("openssl"), QStringLiteral("certutil"), QStringLiteral("pk12util"),
                                    QStringLiteral("modutil"), QStringLiteral("softhsm2-util")}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return tool + QStringLiteral(" is not installed");
        }
        if (!QFile::exists(kSoftHsm))
            return QStringLiteral("SoftHSM2 is not installed");
        return QString();
    }

    // Makes everything; a failure is the running test's (QTest::currentTestFailed()).
    void Make()
    {
        QVERIFY(Folder.isValid());
        // The PKCS#12 files' own databases are made in the system's temporary
        // folder: here, this test's own.
        QVERIFY(QDir().mkpath(file(QStringLiteral("tmp"))));
        qputenv("TMPDIR", QFile::encodeName(file(QStringLiteral("tmp"))));

        // The authority, a signer, a second signer for the token, a timestamp authority.
        TestUtil::WriteFileBytes(file(QStringLiteral("ca.ext")),
                                 "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
        QVERIFY(
            openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                     QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                     QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("60"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=Soramine Test CA"), QStringLiteral("-addext"),
                     QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                     QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}));
        const QString signerExtensions = QStringLiteral(
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n");
        QVERIFY(
            makeCertificate(QStringLiteral("signer"), QStringLiteral("/CN=山田 太郎/O=Soramine Test"), signerExtensions));
        QVERIFY(makeCertificate(QStringLiteral("token-signer"), QStringLiteral("/CN=Token Signer/O=Soramine Test"),
                                signerExtensions));
        QVERIFY(makeCertificate(QStringLiteral("tsa"), QStringLiteral("/CN=Soramine Test TSA"),
                                QStringLiteral("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                               "extendedKeyUsage=critical,timeStamping\n")));
        TestUtil::WriteFileBytes(file(QStringLiteral("tsaserial")), "01\n");
        TestUtil::WriteFileBytes(file(QStringLiteral("tsa.cnf")),
                                 "[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\n"
                                 "serial = tsaserial\ncrypto_device = builtin\nsigner_cert = tsa.pem\ncerts = ca.pem\n"
                                 "signer_key = tsa.key\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                                 "digests = sha256, sha384, sha512\naccuracy = secs:1\nordering = no\ntsa_name = no\n"
                                 "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n");

        // The user's database: the authority trusted, the signer's key under a
        // database password, and a SoftHSM2 token with the second signer.
        const QString softHsmConf = file(QStringLiteral("softhsm2.conf"));
        QVERIFY(QDir().mkpath(file(QStringLiteral("tokens"))));
        TestUtil::WriteFileBytes(softHsmConf, "directories.tokendir = " + QFile::encodeName(file(QStringLiteral("tokens")))
                                                  + "\nobjectstore.backend = file\nlog.level = ERROR\n");
        qputenv("SOFTHSM2_CONF", QFile::encodeName(softHsmConf));
        QVERIFY(QDir().mkpath(database()));
        const QString db = QStringLiteral("sql:") + database();
        TestUtil::WriteFileBytes(file(QStringLiteral("dbpassword")), kDatabasePassword.toUtf8() + '\n');
        QCOMPARE(run(QStringLiteral("certutil"), {QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("-f"),
                                                  file(QStringLiteral("dbpassword"))})
                     .exitCode,
                 0);
        QCOMPARE(
            run(QStringLiteral("certutil"),
                {QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"), QStringLiteral("Soramine Test CA"),
                 QStringLiteral("-t"), QStringLiteral("C,C,C"), QStringLiteral("-i"), file(QStringLiteral("ca.pem")),
                 QStringLiteral("-f"), file(QStringLiteral("dbpassword"))})
                .exitCode,
            0);
        QCOMPARE(run(QStringLiteral("pk12util"),
                     {QStringLiteral("-i"), file(QStringLiteral("signer.p12")), QStringLiteral("-d"), db,
                      QStringLiteral("-W"), kPkcs12Password, QStringLiteral("-K"), kDatabasePassword})
                     .exitCode,
                 0);
        QCOMPARE(run(QStringLiteral("softhsm2-util"),
                     {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"), kTokenLabel,
                      QStringLiteral("--pin"), kTokenPin, QStringLiteral("--so-pin"), QStringLiteral("87654321")})
                     .exitCode,
                 0);
        QCOMPARE(
            run(QStringLiteral("modutil"), {QStringLiteral("-dbdir"), db, QStringLiteral("-add"), QStringLiteral("softhsm"),
                                            QStringLiteral("-libfile"), kSoftHsm, QStringLiteral("-force")})
                .exitCode,
            0);
        const TRun tokenImport = run(QStringLiteral("pk12util"),
                                     {QStringLiteral("-i"), file(QStringLiteral("token-signer.p12")), QStringLiteral("-d"),
                                      db, QStringLiteral("-h"), kTokenLabel, QStringLiteral("-W"), kPkcs12Password,
                                      QStringLiteral("-K"), kTokenPin});
        QVERIFY2(tokenImport.exitCode == 0, tokenImport.output.constData());
    }

    QString file(const QString &name) const { return Folder.filePath(name); }
    QString database() const { return file(QStringLiteral("nssdb")); }

    bool openssl(const QStringList &arguments, QByteArray *output = nullptr)
    {
        const TRun result = run(OpensslPath, arguments, Folder.path());
        if (output)
            *output = result.output;
        return result.exitCode == 0;
    }

    // A key and a certificate the test authority issues, and its PKCS#12 file.
    bool makeCertificate(const QString &name, const QString &subject, const QString &extensions)
    {
        TestUtil::WriteFileBytes(file(name + QStringLiteral(".ext")), extensions.toUtf8());
        return openssl({QStringLiteral("req"), QStringLiteral("-utf8"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                        name + QStringLiteral(".key"), QStringLiteral("-out"), name + QStringLiteral(".csr"),
                        QStringLiteral("-subj"), subject})
               && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                           name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                           QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                           QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"),
                           name + QStringLiteral(".ext"), QStringLiteral("-out"), name + QStringLiteral(".pem")})
               && openssl({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-inkey"),
                           name + QStringLiteral(".key"), QStringLiteral("-in"), name + QStringLiteral(".pem"),
                           QStringLiteral("-certfile"), QStringLiteral("ca.pem"), QStringLiteral("-name"), name,
                           QStringLiteral("-passout"), QStringLiteral("pass:") + kPkcs12Password, QStringLiteral("-out"),
                           name + QStringLiteral(".p12")});
    }

    // openssl's answer as the timestamp authority to a request.
    QByteArray authorityReply(const QByteArray &query)
    {
        TestUtil::WriteFileBytes(file(QStringLiteral("query.tsq")), query);
        QFile::remove(file(QStringLiteral("reply.tsr")));
        const TRun reply = run(OpensslPath,
                               {QStringLiteral("ts"), QStringLiteral("-reply"), QStringLiteral("-config"),
                                QStringLiteral("tsa.cnf"), QStringLiteral("-queryfile"), QStringLiteral("query.tsq"),
                                QStringLiteral("-out"), QStringLiteral("reply.tsr")},
                               Folder.path());
        return reply.exitCode == 0 ? TestUtil::ReadFileBytes(file(QStringLiteral("reply.tsr")))
                                   : QByteArray("openssl failed");
    }
};

} // namespace SignTestUtil
