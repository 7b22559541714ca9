// Encrypted PDFs stamped by an appended update: the update's strings and
// streams encrypted with the file's key as each kind of encryption has it,
// read back by qpdf and rendered by another reader with the password, a
// signature's /Contents left as signed, the encryption itself unchanged.

#include "pdf/placement.h"
#include "pdf/stamppdf.h"
#include "pdf/stamppdf_p.h"
#include "pdftestutil.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <optional>

using namespace PdfTestUtil;
using namespace TestUtil;

namespace {

struct TTool
{
    int ExitCode = -1;
    QByteArray Output;
};

TTool qpdf(const QStringList &arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("qpdf")), arguments);
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput() + process.readAllStandardError()};
}

// The ink of the stand-in stamp on the first page, rendered by Qt PDF with
// the password at two pixels a point, within the square placed at x, y mm.
int inkPixels(const QString &path, const QByteArray &password, double xMm, double yMm)
{
    QPdfDocument document;
    document.setPassword(QString::fromUtf8(password));
    if (document.load(path) != QPdfDocument::Error::None)
        return -1;
    const QImage page =
        document.render(0, (document.pagePointSize(0) * 2).toSize()).convertToFormat(QImage::Format_ARGB32);
    const double side = PointsFromMm(StampSideMm(15)) * 2;
    const QRect square = QRectF(PointsFromMm(xMm) * 2, PointsFromMm(yMm) * 2, side, side).toRect() & page.rect();
    int ink = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x) {
            const QRgb pixel = page.pixel(x, y);
            ink += qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
        }
    return ink;
}

// A signer that signs nothing: its "CMS" is the digest it is handed, which
// the test can compute again over the byte range.
TPdfSignRequest digestSigner()
{
    TPdfSignRequest request;
    request.ContentsBytes = 64;
    request.Time = QDateTime(QDate(2026, 5, 1), QTime(9, 30), QTimeZone::utc());
    request.Reason = QStringLiteral("承認しました");
    request.Sign = [](QByteArrayView sha256) { return sha256.toByteArray(); };
    return request;
}

QPDFObjectHandle lastSignature(QPDF &pdf)
{
    QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    return fields.getArrayItem(fields.getArrayNItems() - 1).getKey("/V");
}

// The SHA-256 of the bytes the signature's range covers.
QByteArray coveredDigest(const QByteArray &bytes, QPDFObjectHandle signature)
{
    std::vector<qsizetype> r;
    for (QPDFObjectHandle item : signature.getKey("/ByteRange").getArrayAsVector())
        r.push_back(qsizetype(item.getIntValue()));
    if (r.size() != 4)
        return QByteArray();
    return QCryptographicHash::hash(bytes.mid(r[0], r[1]) + bytes.mid(r[2], r[3]), QCryptographicHash::Sha256);
}

} // namespace

class TestPdfEncrypt final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void appendedEncrypted_data();
    void appendedEncrypted();
    void changesForbiddenStillRefused();
    void unknownCryptFilterRewritten();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    std::optional<QTemporaryDir> m_dir;
};

void TestPdfEncrypt::init()
{
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(QStringLiteral("qpdf is not installed"));
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

// Each row's document is encrypted by qpdf's own command (or given as
// bytes), then stamped and signed in one update, and that stamped once more.
void TestPdfEncrypt::appendedEncrypted_data()
{
    QTest::addColumn<QStringList>("encryption"); // qpdf --encrypt USER OWNER <these> --
    QTest::addColumn<QByteArray>("user"); // empty: the file opens without one
    QTest::addColumn<QByteArray>("given"); // the document itself, instead of qpdf's
    QTest::addColumn<bool>("rendered"); // Qt PDF reads the input
    QTest::newRow("RC4 40 bits") << QStringList{QStringLiteral("40")} << QByteArray("user") << QByteArray() << true;
    QTest::newRow("RC4 128 bits") << QStringList{QStringLiteral("128"), QStringLiteral("--use-aes=n")}
                                  << QByteArray("user") << QByteArray() << true;
    QTest::newRow("AES-128") << QStringList{QStringLiteral("128"), QStringLiteral("--use-aes=y")} << QByteArray("user")
                             << QByteArray() << true;
    QTest::newRow("AES-256") << QStringList{QStringLiteral("256")} << QByteArray("user") << QByteArray() << true;
    QTest::newRow("AES-128, metadata in the clear")
        << QStringList{QStringLiteral("128"), QStringLiteral("--use-aes=y"), QStringLiteral("--cleartext-metadata")}
        << QByteArray("user") << QByteArray() << true;
    QTest::newRow("AES-256, owner password only")
        << QStringList{QStringLiteral("256")} << QByteArray() << QByteArray() << true;
    // qpdf reads a key length that is no multiple of 8 as 128 bits; the
    // update's objects take the key the file's own do, which a rewrite
    // would not have kept. Readers that take the length as said cannot
    // read the input either.
    QTest::newRow("RC4 key length said oddly")
        << QStringList() << QByteArray() << EncryptRc4SayingLength(MakeTextPdf(2), 127) << false;
}

void TestPdfEncrypt::appendedEncrypted()
{
    QFETCH(QStringList, encryption);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, given);
    QFETCH(bool, rendered);
    // A string on the first page, which the stamping changes: it is written
    // again, encrypted with that page's key.
    const QByteArray plain = ChangePdf(MakeTextPdf(2), [](QPDF &pdf) {
        PageObject(pdf, 0).replaceKey("/SoramineNote", QPDFObjectHandle::newString("Kept note"));
    });
    const QString in = file(QStringLiteral("in.pdf"));
    if (given.isEmpty()) {
        QVERIFY(WriteFileBytes(file(QStringLiteral("plain.pdf")), plain));
        const TTool made = qpdf(QStringList{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                            QString::fromUtf8(user), QStringLiteral("owner")}
                                + encryption
                                + QStringList{QStringLiteral("--"), file(QStringLiteral("plain.pdf")), in});
        QVERIFY2(made.ExitCode == 0, made.Output.constData());
    } else {
        QVERIFY(WriteFileBytes(in, given));
    }
    const QString password = QStringLiteral("--password=") + QString::fromUtf8(user);
    const QByteArray input = ReadFileBytes(in);

    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = file(QStringLiteral("signed.pdf"));
    job.StampPdf = MakeStampPdf();
    job.Placements = {{1, 20, 30}};
    const TPdfSignRequest signer = digestSigner();
    {
        std::unique_ptr<TOpenPdf> open = OpenPdf(in, user.toStdString());
        const TPdfInfo done = StampOpenPdf(*open, job, &signer);
        QVERIFY2(done.Appended(), qPrintable(RewriteReasonText(done.RewriteReason)));
    }
    TStampPdfJob again = job;
    again.InPath = job.OutPath;
    again.OutPath = file(QStringLiteral("again.pdf"));
    again.Placements = {{1, 120, 30}};
    {
        std::unique_ptr<TOpenPdf> open = OpenPdf(again.InPath, user.toStdString());
        QVERIFY(StampOpenPdf(*open, again).Appended());
    }
    const QByteArray signedBytes = ReadFileBytes(job.OutPath);
    const QByteArray output = ReadFileBytes(again.OutPath);
    QVERIFY(signedBytes.startsWith(input));
    QVERIFY(output.startsWith(signedBytes));
    // Nothing of the update is left readable without the key.
    QVERIFY(!output.mid(input.size()).contains("Kept note"));

    for (const QString &path : {job.OutPath, again.OutPath}) {
        const TTool check = qpdf({QStringLiteral("--check"), password, path});
        QVERIFY2(check.ExitCode == 0, check.Output.constData());
        const TTool before = qpdf({QStringLiteral("--show-encryption"), password, in});
        const TTool after = qpdf({QStringLiteral("--show-encryption"), password, path});
        QCOMPARE(after.ExitCode, 0);
        QCOMPARE(after.Output, before.Output);
    }
    if (rendered) {
        QCOMPARE(inkPixels(in, user, 20, 30), 0);
        QVERIFY(inkPixels(again.OutPath, user, 20, 30) > 0);
        QVERIFY(inkPixels(again.OutPath, user, 120, 30) > 0);
    }

    QPDF original, stamped;
    original.processFile(QFile::encodeName(in).constData(), user.constData());
    stamped.processFile(QFile::encodeName(again.OutPath).constData(), user.constData());
    // The same encryption dictionary, the same /ID.
    QCOMPARE(stamped.getTrailer().getKey("/Encrypt").getObjGen(), original.getTrailer().getKey("/Encrypt").getObjGen());
    QCOMPARE(stamped.getTrailer().getKey("/ID").unparse(), original.getTrailer().getKey("/ID").unparse());
    QPDFObjectHandle page = PageObject(stamped, 0);
    if (given.isEmpty())
        QCOMPARE(page.getKey("/SoramineNote").getStringValue(), std::string("Kept note"));
    // The stamp's forms, one a stamping, and their drawing decrypted and inflated.
    const std::map<std::string, QPDFObjectHandle> forms = page.getKey("/Resources").getKey("/XObject").getDictAsMap();
    const std::map<std::string, QPDFObjectHandle> had =
        PageObject(original, 0).getKey("/Resources").getKey("/XObject").getDictAsMap();
    QCOMPARE(forms.size(), had.size() + 2);
    for (auto [name, form] : forms) {
        if (!had.contains(name))
            QVERIFY(form.getStreamData(qpdf_dl_generalized)->getSize() > 0);
    }
    // The signature's /Contents is the signer's bytes as they are in the
    // file, which its range leaves out; /Reason, encrypted, reads back.
    QPDFObjectHandle signature = lastSignature(stamped);
    const QByteArray contents = QByteArray::fromStdString(signature.getKey("/Contents").getStringValue());
    QCOMPARE(contents.size(), signer.ContentsBytes);
    QCOMPARE(contents.left(32), coveredDigest(output, signature));
    const qint64 gap = signature.getKey("/ByteRange").getArrayItem(1).getIntValue();
    QCOMPARE(output.mid(gap + 1, 64), contents.left(32).toHex());
    QCOMPARE(QString::fromStdString(signature.getKey("/Reason").getUTF8Value()), signer.Reason);
}

// Permissions that forbid changing the document are kept to, whatever the
// encryption.
void TestPdfEncrypt::changesForbiddenStillRefused()
{
    const QString in = file(QStringLiteral("locked.pdf"));
    QVERIFY(WriteFileBytes(file(QStringLiteral("plain.pdf")), MakeTextPdf(1)));
    const TTool made = qpdf({QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"), QStringLiteral("128"),
                             QStringLiteral("--use-aes=y"), QStringLiteral("--modify=none"), QStringLiteral("--"),
                             file(QStringLiteral("plain.pdf")), in});
    QVERIFY2(made.ExitCode == 0, made.Output.constData());
    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = file(QStringLiteral("out.pdf"));
    job.StampPdf = MakeStampPdf();
    job.Placements = {{1, 20, 30}};
    try {
        StampPdfDocument(job);
        QFAIL("stamped");
    } catch (const TAppError &error) {
        QCOMPARE(error.message(), in + QStringLiteral(" は変更が許可されていないため押印できません"));
    }
    QVERIFY(!QFile::exists(job.OutPath));
}

// A crypt filter qpdf does not know: an update could not encrypt as the
// file's readers expect, so the document is written anew and the note says
// why.
void TestPdfEncrypt::unknownCryptFilterRewritten()
{
    QVERIFY(WriteFileBytes(file(QStringLiteral("plain.pdf")), MakeTextPdf(1)));
    const QString encrypted = file(QStringLiteral("aes.pdf"));
    const TTool made = qpdf({QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"), QStringLiteral("128"),
                             QStringLiteral("--use-aes=y"), QStringLiteral("--"), file(QStringLiteral("plain.pdf")),
                             encrypted});
    QVERIFY2(made.ExitCode == 0, made.Output.constData());
    QByteArray bytes = ReadFileBytes(encrypted);
    QCOMPARE(bytes.count("/AESV2"), 1);
    const QString in = file(QStringLiteral("in.pdf"));
    QVERIFY(WriteFileBytes(in, bytes.replace("/AESV2", "/AESV9")));
    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = file(QStringLiteral("out.pdf"));
    job.StampPdf = MakeStampPdf();
    job.Placements = {{1, 20, 30}};
    const TPdfInfo done = StampPdfDocument(job);
    QCOMPARE(done.RewriteReason, TRewriteReason::Encrypted);
    QVERIFY(PdfRewriteText(in, done).contains(QStringLiteral("追記に対応していない方式で暗号化されている")));
    QVERIFY(!ReadFileBytes(job.OutPath).startsWith(bytes));
}

QTEST_MAIN(TestPdfEncrypt)
#include "tst_pdfencrypt.moc"
