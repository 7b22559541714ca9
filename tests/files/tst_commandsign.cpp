// Signing from the command line, judged by programs that are not ours:
// poppler's pdfsig, openssl's CMS check over the bytes the /ByteRange
// covers, and qpdf's check. The signers are the throw-away ones of
// signtestutil.h: a PKCS#12 file, a nickname of an NSS database, and a key
// on a SoftHSM2 token registered in it; the timestamp authority is
// openssl's, on the loopback.

#include "pdf/placement.h"
#include "pdftestutil.h"
#include "signtestutil.h"
#include "testutil.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <qpdf/QPDFObjectHandle.hh>

using namespace PdfTestUtil;
using namespace SignTestUtil;
using namespace TestUtil;

namespace {

struct TProgramRun
{
    int exitCode = -1;
    QString out, err;
};

// The signature dictionaries of a file, read with qpdf, in the order of
// the fields.
std::vector<QPDFObjectHandle> signatureDictionaries(QPDF &pdf)
{
    std::vector<QPDFObjectHandle> found;
    QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    for (QPDFObjectHandle field : fields.getArrayAsVector()) {
        if (field.getKey("/FT").isNameAndEquals("/Sig") && field.getKey("/V").isDictionary())
            found.push_back(field.getKey("/V"));
    }
    return found;
}

} // namespace

class TestCommandSign final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signsWithEachKindOfSigner_data();
    void signsWithEachKindOfSigner();
    void keepsAnEarlierSignature();
    void signsEncrypted_data();
    void signsEncrypted();
    void timestamped();
    void refusesWritingNothing_data();
    void refusesWritingNothing();
    void verifiesGoodAndTampered();
    void asksOnTheTerminalUnseen_data();
    void asksOnTheTerminalUnseen();

private:
    QString file(const QString &name) const { return m_fixture.file(name); }
    TProgramRun program(const QStringList &arguments) const;
    TProgramRun stampAndSign(const QString &in, const QString &out, const QStringList &more);
    QString secretFile(const QString &secret);
    // pdfsig's arguments for a file, on a database of its own without a
    // password (the fixture's has one, which pdfsig would ask for).
    QStringList pdfsigOn(const QString &path) const
    {
        return {QStringLiteral("-nssdir"), QStringLiteral("sql:") + file(QStringLiteral("pdfsigdb")), path};
    }
    // openssl's check of the last signature of the file over what its
    // byte range covers, up to the test authority.
    void opensslVerifies(const QString &path, QByteArray *printed = nullptr, const QByteArray &password = {});

    TSignFixture m_fixture;
    QString m_exe;
    QString m_pdfsig;
    QString m_mutool;
    QString m_in;
};

void TestCommandSign::initTestCase()
{
    if (const QString missing = TSignFixture::MissingTool(); !missing.isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(missing);
    m_pdfsig = QStandardPaths::findExecutable(QStringLiteral("pdfsig"));
    m_mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (m_pdfsig.isEmpty() || m_mutool.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(QStringLiteral("pdfsig, mutool or qpdf is not installed"));
    m_fixture.Make();
    if (QTest::currentTestFailed())
        return;
    // The program is its executable and the module of its file work.
    QVERIFY(QDir().mkpath(file(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(file(QStringLiteral("home"))));
    m_exe = file(QStringLiteral("bin/soramine"));
    QVERIFY(CopyProgram(m_exe));
    QVERIFY(QDir().mkpath(file(QStringLiteral("pdfsigdb"))));
    QCOMPARE(SignTestUtil::run(QStringLiteral("certutil"), {QStringLiteral("-N"), QStringLiteral("-d"),
                                                            QStringLiteral("sql:") + file(QStringLiteral("pdfsigdb")),
                                                            QStringLiteral("--empty-password")})
                 .exitCode,
             0);
    m_in = file(QStringLiteral("in.pdf"));
    QVERIFY(WriteFileBytes(m_in, MakeTextPdf(2)));
}

TProgramRun TestCommandSign::program(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), file(QStringLiteral("home")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_fixture.Folder.path());
    process.start(m_exe, arguments);
    // Standard input is a pipe, never a terminal: nothing is asked there.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

TProgramRun TestCommandSign::stampAndSign(const QString &in, const QString &out, const QStringList &more)
{
    QFile::remove(out);
    return program(QStringList{QStringLiteral("--stamp-pdf"), in, QStringLiteral("--out"), out, QStringLiteral("--at"),
                               QStringLiteral("20,30")}
                   + more);
}

QString TestCommandSign::secretFile(const QString &secret)
{
    const QString path = file(QStringLiteral("secret.txt"));
    WriteFileBytes(path, secret.toUtf8() + '\n');
    return path;
}

void TestCommandSign::opensslVerifies(const QString &path, QByteArray *printed, const QByteArray &password)
{
    const QByteArray bytes = ReadFileBytes(path);
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData(), password.isEmpty() ? nullptr : password.constData());
    const std::vector<QPDFObjectHandle> signatures = signatureDictionaries(pdf);
    QVERIFY(!signatures.empty());
    QPDFObjectHandle signature = signatures.back();
    std::vector<long long> range;
    for (QPDFObjectHandle item : signature.getKey("/ByteRange").getArrayAsVector())
        range.push_back(item.getIntValue());
    QCOMPARE(range.size(), size_t(4));
    QCOMPARE(range[0], 0);
    QCOMPARE(range[2] + range[3], bytes.size());
    // What is left out is the /Contents string, whole, and nothing else.
    const QByteArray gap = bytes.mid(range[1], range[2] - range[1]);
    QVERIFY(gap.startsWith('<') && gap.endsWith('>'));
    QCOMPARE(QByteArray::fromHex(gap.mid(1, gap.size() - 2)),
             QByteArray::fromStdString(signature.getKey("/Contents").getStringValue()));
    WriteFileBytes(file(QStringLiteral("covered.bin")), bytes.left(range[1]) + bytes.mid(range[2], range[3]));
    WriteFileBytes(file(QStringLiteral("signature.der")),
                   QByteArray::fromStdString(signature.getKey("/Contents").getStringValue()));
    // The DER is followed by the zeros of the room kept for it.
    QVERIFY(m_fixture.openssl(
        {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"), QStringLiteral("-inform"),
         QStringLiteral("DER"), QStringLiteral("-in"), QStringLiteral("signature.der"), QStringLiteral("-content"),
         QStringLiteral("covered.bin"), QStringLiteral("-CAfile"), QStringLiteral("ca.pem"), QStringLiteral("-purpose"),
         QStringLiteral("any"), QStringLiteral("-out"), QStringLiteral("verified.bin")}));
    if (printed)
        QVERIFY(m_fixture.openssl({QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                                   QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                                   QStringLiteral("signature.der")},
                                  printed));
}

void TestCommandSign::signsWithEachKindOfSigner_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("commonName");
    QTest::newRow("PKCS#12 file") << file(QStringLiteral("signer.p12")) << kPkcs12Password
                                  << QStringLiteral("山田 太郎");
    QTest::newRow("nickname in the database")
        << QStringLiteral("signer") << kDatabasePassword << QStringLiteral("山田 太郎");
    QTest::newRow("key on a token") << kTokenLabel + QStringLiteral(":token-signer") << kTokenPin
                                    << QStringLiteral("Token Signer");
}

// The stamp and the signature in one update, the whole file signed: each
// checker accepts it, the widget lies on the stamp, and the form says it
// holds signatures to be kept.
void TestCommandSign::signsWithEachKindOfSigner()
{
    QFETCH(QString, signer);
    QFETCH(QString, secret);
    QFETCH(QString, commonName);
    const QString out = file(QStringLiteral("signed.pdf"));
    const TProgramRun run = stampAndSign(m_in, out,
                                         {QStringLiteral("--sign"), signer, QStringLiteral("--nssdb"),
                                          m_fixture.database(), QStringLiteral("--password-file"), secretFile(secret),
                                          QStringLiteral("--reason"), QStringLiteral("承認しました")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(!run.err.contains(secret) && !run.out.contains(secret));
    QVERIFY(ReadFileBytes(out).startsWith(ReadFileBytes(m_in)));

    const TRun pdfsig = SignTestUtil::run(m_pdfsig, pdfsigOn(out));
    const QString said = QString::fromUtf8(pdfsig.output);
    QVERIFY2(said.contains(QStringLiteral("Signature is Valid")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("Total document signed")), qPrintable(said));
    QVERIFY2(said.contains(commonName), qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("ETSI.CAdES.detached")));
    opensslVerifies(out);
    // A third reader's own check of the range and the digest (it does not
    // know the test authority, so only what it says of the bytes counts).
    const QString mutool = QString::fromUtf8(SignTestUtil::run(m_mutool, {QStringLiteral("sign"), QStringLiteral("-v"), out}).output);
    QVERIFY2(mutool.contains(QStringLiteral("The document is unchanged since signing")), qPrintable(mutool));
    const auto check = QpdfCheck(out);
    QVERIFY2(check && check->first, qPrintable(check ? check->second : QString()));

    QPDF pdf;
    pdf.processFile(QFile::encodeName(out).constData());
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    QCOMPARE(form.getKey("/SigFlags").getIntValue(), 3);
    QPDFObjectHandle widget = form.getKey("/Fields").getArrayItem(0);
    QCOMPARE(QString::fromStdString(widget.getKey("/V").getKey("/Reason").getUTF8Value()),
             QStringLiteral("承認しました"));
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
    QCOMPARE(widget.getKey("/P").getObjGen(), page.getObjGen());
    QVERIFY(page.getKey("/Annots").getArrayItem(0).isSameObjectAs(widget));
    // The stamp's square, 20 mm from the left and 30 mm from the top of A4.
    const double side = PointsFromMm(StampSideMm(15));
    const QPDFObjectHandle::Rectangle rect = widget.getKey("/Rect").getArrayAsRectangle();
    QCOMPARE(qRound(rect.llx * 10), qRound(PointsFromMm(20) * 10));
    QCOMPARE(qRound(rect.urx * 10), qRound((PointsFromMm(20) + side) * 10));
    QCOMPARE(qRound(rect.ury * 10), qRound((842 - PointsFromMm(30)) * 10));
    QCOMPARE(qRound(rect.lly * 10), qRound((842 - PointsFromMm(30) - side) * 10));

    const TProgramRun verified = program(
        {QStringLiteral("--verify-pdf"), out, QStringLiteral("--nssdb"), m_fixture.database()});
    QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
    QCOMPARE(verified.out.count(u'\n'), 1);
    for (const QString &part : {commonName, QStringLiteral("有効"), QStringLiteral("タイムスタンプなし"),
                                QStringLiteral("(署名者の申告)"), QStringLiteral("文書全体への署名です")})
        QVERIFY2(verified.out.contains(part), qPrintable(verified.out));
    // The database trusts the test authority.
    QVERIFY2(!verified.out.contains(QStringLiteral("信頼できません")), qPrintable(verified.out));
}

// A file another program signed: its signature stays valid, now over
// part of the file, and ours covers the whole.
void TestCommandSign::keepsAnEarlierSignature()
{
    TSigner other;
    if (!other.Unavailable.isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(other.Unavailable);
    const QString before = file(QStringLiteral("other.pdf"));
    QVERIFY(other.Sign(m_in, before));
    const QString out = file(QStringLiteral("both.pdf"));
    const TProgramRun run = stampAndSign(before, out,
                                         {QStringLiteral("--sign"), file(QStringLiteral("signer.p12")),
                                          QStringLiteral("--password-file"), secretFile(kPkcs12Password)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString said = other.Verify(out);
    QVERIFY2(said.count(QStringLiteral("Signature is Valid")) == 2, qPrintable(said));
    QCOMPARE(said.count(QStringLiteral("Not total document signed")), 1);
    QCOMPARE(said.count(QStringLiteral("Total document signed")), 1);
    QVERIFY(said.indexOf(QStringLiteral("Not total document signed"))
            < said.indexOf(QStringLiteral("Total document signed")));
    opensslVerifies(out);
    // mutool: the earlier signature valid with edits after it, ours over
    // everything.
    const QString mutool = QString::fromUtf8(SignTestUtil::run(m_mutool, {QStringLiteral("sign"), QStringLiteral("-v"), out}).output);
    QVERIFY2(mutool.count(QStringLiteral("Verifying signature")) == 2, qPrintable(mutool));
    QVERIFY2(mutool.contains(QStringLiteral("The signature is valid but there have been edits since signing")),
             qPrintable(mutool));
    QVERIFY2(mutool.contains(QStringLiteral("The document is unchanged since signing")), qPrintable(mutool));

    QPDF pdf;
    pdf.processFile(QFile::encodeName(out).constData());
    QCOMPARE(signatureDictionaries(pdf).size(), size_t(2));

    const TProgramRun verified = program({QStringLiteral("--verify-pdf"), out});
    QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
    const QStringList lines = verified.out.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("署名 1")) && lines[0].contains(QStringLiteral("有効"))
                 && lines[0].contains(QStringLiteral("この署名の後に追記があります")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral("山田 太郎"))
                 && lines[1].contains(QStringLiteral("文書全体への署名です")),
             qPrintable(lines[1]));
}

void TestCommandSign::signsEncrypted_data()
{
    QTest::addColumn<QStringList>("encryption"); // qpdf --encrypt USER owner <these> --
    QTest::addColumn<bool>("userPassword"); // the signer's password opens it too; else none does
    QTest::newRow("RC4 40 bits") << QStringList{QStringLiteral("40")} << true;
    QTest::newRow("RC4 128 bits") << QStringList{QStringLiteral("128"), QStringLiteral("--use-aes=n")} << true;
    QTest::newRow("AES-128") << QStringList{QStringLiteral("128"), QStringLiteral("--use-aes=y")} << true;
    QTest::newRow("AES-256") << QStringList{QStringLiteral("256")} << true;
    QTest::newRow("AES-256, owner password only") << QStringList{QStringLiteral("256")} << false;
}

// An encrypted file is signed in an appended update like any other, its
// /Contents left as signed among encrypted objects; stamped once more, the
// signature stays valid.
void TestCommandSign::signsEncrypted()
{
    QFETCH(QStringList, encryption);
    QFETCH(bool, userPassword);
    const QString user = userPassword ? kPkcs12Password : QString();
    const QString in = file(QStringLiteral("encrypted.pdf"));
    QFile::remove(in);
    const TRun made = SignTestUtil::run(
        QStringLiteral("qpdf"),
        QStringList{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), user, QStringLiteral("owner")}
            + encryption + QStringList{QStringLiteral("--"), m_in, in});
    QVERIFY2(made.exitCode == 0, made.output.constData());
    // The password file's line opens the PDF and the signer's file alike.
    const QString secret = secretFile(kPkcs12Password);
    const QString signedPath = file(QStringLiteral("encrypted-signed.pdf"));
    const TProgramRun run = stampAndSign(
        in, signedPath,
        {QStringLiteral("--sign"), file(QStringLiteral("signer.p12")), QStringLiteral("--password-file"), secret});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(ReadFileBytes(signedPath).startsWith(ReadFileBytes(in)));
    const QString again = file(QStringLiteral("encrypted-again.pdf"));
    QFile::remove(again);
    const TProgramRun stamped = program({QStringLiteral("--stamp-pdf"), signedPath, QStringLiteral("--out"), again,
                                         QStringLiteral("--at"), QStringLiteral("100,100"),
                                         QStringLiteral("--password-file"), secret});
    QVERIFY2(stamped.exitCode == 0, qPrintable(stamped.err));
    QVERIFY(ReadFileBytes(again).startsWith(ReadFileBytes(signedPath)));

    const QStringList withPassword = user.isEmpty() ? QStringList() : QStringList{QStringLiteral("-upw"), user};
    for (const auto &[path, whole] : {std::pair(signedPath, true), std::pair(again, false)}) {
        const QString said = QString::fromUtf8(SignTestUtil::run(m_pdfsig, withPassword + pdfsigOn(path)).output);
        QVERIFY2(said.contains(QStringLiteral("Signature is Valid")), qPrintable(said));
        QVERIFY2(said.contains(whole ? QStringLiteral("Total document signed")
                                     : QStringLiteral("Not total document signed")),
                 qPrintable(said));
        const TRun check = SignTestUtil::run(QStringLiteral("qpdf"),
                                             {QStringLiteral("--check"), QStringLiteral("--password=") + user, path});
        QVERIFY2(check.exitCode == 0, check.output.constData());
    }
    opensslVerifies(signedPath, nullptr, user.toUtf8());
    // Our own check opens a locked file with the password file's line; one
    // it cannot open, with no terminal to ask on, fails and says how.
    const QStringList givenPassword = userPassword ? QStringList{QStringLiteral("--password-file"), secret}
                                                   : QStringList();
    const TProgramRun verified = program(QStringList{QStringLiteral("--verify-pdf"), again} + givenPassword);
    QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
    QVERIFY2(verified.out.contains(QStringLiteral("有効"))
                 && verified.out.contains(QStringLiteral("この署名の後に追記があります")),
             qPrintable(verified.out));
    if (userPassword) {
        const TProgramRun locked = program({QStringLiteral("--verify-pdf"), again});
        QCOMPARE(locked.exitCode, 1);
        QVERIFY2(locked.err.contains(QStringLiteral("--password-file")), qPrintable(locked.err));
        const TProgramRun wrong = program({QStringLiteral("--verify-pdf"), again, QStringLiteral("--password-file"),
                                           secretFile(QStringLiteral("not-the-password"))});
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY2(!wrong.err.contains(QStringLiteral("--password-file FILE")), qPrintable(wrong.err));
    }
}

// B-T: the authority's token is in the signature, and the check takes the
// signing time from it.
void TestCommandSign::timestamped()
{
    TLoopbackServer authority([this](const QByteArray &query) { return httpAnswer(m_fixture.authorityReply(query)); });
    const QString out = file(QStringLiteral("timestamped.pdf"));
    const TProgramRun run = stampAndSign(m_in, out,
                                         {QStringLiteral("--sign"), file(QStringLiteral("signer.p12")),
                                          QStringLiteral("--password-file"), secretFile(kPkcs12Password),
                                          QStringLiteral("--tsa"), authority.Url()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QByteArray printed;
    opensslVerifies(out, &printed);
    QVERIFY(printed.contains("id-smime-aa-timeStampToken"));
    const TRun pdfsig = SignTestUtil::run(m_pdfsig, pdfsigOn(out));
    QVERIFY2(pdfsig.output.contains("Signature is Valid"), pdfsig.output.constData());

    const TProgramRun verified = program(
        {QStringLiteral("--verify-pdf"), out, QStringLiteral("--nssdb"), m_fixture.database()});
    QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
    QVERIFY2(verified.out.contains(QStringLiteral("タイムスタンプあり"))
                 && verified.out.contains(QStringLiteral("(タイムスタンプによる)")),
             qPrintable(verified.out));
}

void TestCommandSign::refusesWritingNothing_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("secret"); // a null string: no --password-file
    QTest::addColumn<QString>("tsa");
    QTest::addColumn<QString>("said");
    const QString p12 = file(QStringLiteral("signer.p12"));
    QTest::newRow("wrong password") << p12 << QStringLiteral("not-the-password-42") << QString()
                                    << QStringLiteral("パスワードまたは PIN が違います");
    QTest::newRow("wrong PIN") << kTokenLabel + QStringLiteral(":token-signer") << QStringLiteral("0000") << QString()
                               << QStringLiteral("パスワードまたは PIN が違います");
    QTest::newRow("no password, no terminal")
        << p12 << QString() << QString() << QStringLiteral("入力されませんでした");
    QTest::newRow("password file missing")
        << p12 << QStringLiteral("-") << QString() << file(QStringLiteral("missing.txt"));
    QTest::newRow("timestamp authority not answering")
        << p12 << kPkcs12Password << QStringLiteral("http://127.0.0.1:1/tsa")
        << QStringLiteral("http://127.0.0.1:1/tsa");
}

// Exit 1 with a word that says why, and no output file.
void TestCommandSign::refusesWritingNothing()
{
    QFETCH(QString, signer);
    QFETCH(QString, secret);
    QFETCH(QString, tsa);
    QFETCH(QString, said);
    QStringList more{QStringLiteral("--sign"), signer, QStringLiteral("--nssdb"), m_fixture.database()};
    if (secret == QLatin1String("-"))
        more << QStringLiteral("--password-file") << file(QStringLiteral("missing.txt"));
    else if (!secret.isNull())
        more << QStringLiteral("--password-file") << secretFile(secret);
    if (!tsa.isEmpty())
        more << QStringLiteral("--tsa") << tsa;
    const QString out = file(QStringLiteral("refused.pdf"));
    const TProgramRun run = stampAndSign(m_in, out, more);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("soramine: ")) && run.err.contains(said), qPrintable(run.err));
    QVERIFY(secret.isEmpty() || secret == QLatin1String("-") || !run.err.contains(secret));
    QVERIFY(!QFile::exists(out));
}

void TestCommandSign::asksOnTheTerminalUnseen_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("ending"); // how the run ends, as the script tells it
    QTest::newRow("the password") << (kPkcs12Password.toUtf8() + '\n') << QStringLiteral("exit 0");
    QTest::newRow("Ctrl+C") << QByteArray("\x03") << QStringLiteral("signal 2");
}

// Without --password-file the terminal asks, without echo; Ctrl+C there ends
// the run as it ends any program, with the terminal echoing again and
// nothing written. The terminal is a pseudo-terminal of Python's.
void TestCommandSign::asksOnTheTerminalUnseen()
{
    QFETCH(QByteArray, typed);
    QFETCH(QString, ending);
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(QStringLiteral("python3 is not installed"));
    const QString out = file(QStringLiteral("asked.pdf"));
    QFile::remove(out);
    const char *script = R"(
import os, pty, sys, termios, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
prompt = b''
deadline = time.time() + 30
while b':' not in prompt and time.time() < deadline:
    prompt += os.read(fd, 1024)
print('echo while asked', bool(termios.tcgetattr(fd)[3] & termios.ECHO))
os.write(fd, sys.stdin.buffer.read())
_, status = os.waitpid(pid, 0)
print('echo after', bool(termios.tcgetattr(fd)[3] & termios.ECHO))
print('signal %d' % os.WTERMSIG(status) if os.WIFSIGNALED(status) else 'exit %d' % os.WEXITSTATUS(status))
)";
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), file(QStringLiteral("home")));
    python.setProcessEnvironment(env);
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), m_exe, QStringLiteral("--stamp-pdf"), m_in,
                  QStringLiteral("--out"), out, QStringLiteral("--at"), QStringLiteral("20,30"), QStringLiteral("--sign"),
                  file(QStringLiteral("signer.p12"))});
    python.write(typed);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(60000));
    const QString said = QString::fromUtf8(python.readAllStandardOutput());
    QVERIFY2(said.contains(QStringLiteral("echo while asked False")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("echo after True")), qPrintable(said));
    QVERIFY2(said.contains(ending), qPrintable(said));
    QCOMPARE(QFile::exists(out), ending == QLatin1String("exit 0"));
}

// A byte changed under the signature breaks it; a file that is not there
// cannot be checked. Both fail the run.
void TestCommandSign::verifiesGoodAndTampered()
{
    const QString good = file(QStringLiteral("good.pdf"));
    QCOMPARE(stampAndSign(m_in, good,
                          {QStringLiteral("--sign"), file(QStringLiteral("signer.p12")),
                           QStringLiteral("--password-file"), secretFile(kPkcs12Password)})
                 .exitCode,
             0);
    QCOMPARE(program({QStringLiteral("--verify-pdf"), good}).exitCode, 0);

    // The binary comment of the header's second line: any reader reads past it.
    QByteArray bytes = ReadFileBytes(good);
    const qsizetype comment = bytes.indexOf("\n%") + 2;
    QVERIFY(comment > 2 && quint8(bytes[comment]) >= 0x80);
    bytes[comment] = char(bytes[comment] ^ 0x01);
    const QString tampered = file(QStringLiteral("tampered.pdf"));
    QVERIFY(WriteFileBytes(tampered, bytes));
    const TProgramRun broken = program({QStringLiteral("--verify-pdf"), tampered});
    QCOMPARE(broken.exitCode, 1);
    QVERIFY2(broken.out.contains(QStringLiteral("壊れています")), qPrintable(broken.out));
    const TRun pdfsig = SignTestUtil::run(m_pdfsig, pdfsigOn(tampered));
    QVERIFY(!pdfsig.output.contains("Signature is Valid"));

    const TProgramRun missing = program({QStringLiteral("--verify-pdf"), file(QStringLiteral("none.pdf"))});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(file(QStringLiteral("none.pdf"))), qPrintable(missing.err));
}

QTEST_MAIN(TestCommandSign)
#include "tst_commandsign.moc"
