#include "pdf/placement.h"
#include "pdf/stampsession.h"
#include "pdftestutil.h"
#include "testutil.h"

#include <qpdf/QPDFExc.hh>

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace PdfTestUtil;
using namespace TestUtil;

// One stamping session: the sizes it tells of pages as a viewer shows them,
// the rules it refuses, and that what it saves is what the one-call path
// saves.
class TestStampSession final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pageSizes();
    void planRefused_data();
    void planRefused();
    void sameAsOneCall_data();
    void sameAsOneCall();
    void password_data();
    void password();

private:
    QString write(const QString &name, const QByteArray &bytes);
    std::optional<QTemporaryDir> m_dir;
};

void TestStampSession::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

QString TestStampSession::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    if (!WriteFileBytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Pages of mixed sizes: A4 as it is, A4 turned a quarter, a crop box within
// the medium (and one reaching past it, clipped), a landscape page turned
// back by -90, a page drawn at /UserUnit 2, and one inheriting its medium
// and turn from the tree.
void TestStampSession::pageSizes()
{
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /CropBox [100 200 400 600] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /CropBox [-50 -50 300 1000] /Rotate 270 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Rotate -90 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /UserUnit 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Count 1 /MediaBox [0 0 200 100] /Rotate 180 /Kids [10 0 R] >>",
        "<< /Type /Page /Parent 9 0 R >>",
    };
    // The root's /Count is wrong on purpose: pages are counted as readers
    // walk the tree, whatever it says.
    const QString in = write(QStringLiteral("mixed.pdf"), RawPdf(objects));
    TPdfStampSession session;
    session.Open(in);
    QCOMPARE(session.Info().PageCount, 7);
    const auto mm = [](double w, double h) { return QSizeF(MmFromPoints(w), MmFromPoints(h)); };
    const QList<QSizeF> expected{mm(595, 842), mm(842, 595), mm(300, 400), mm(842, 300),
                                 mm(595, 842), mm(600, 800), mm(200, 100)};
    for (int page = 1; page <= 7; ++page) {
        const QSizeF got = session.PageSizeMm(page);
        QVERIFY2(qAbs(got.width() - expected[page - 1].width()) < 1e-9
                     && qAbs(got.height() - expected[page - 1].height()) < 1e-9,
                 qPrintable(QStringLiteral("page %1: %2 x %3").arg(page).arg(got.width()).arg(got.height())));
    }
    QVERIFY_THROWS_EXCEPTION(TAppError, session.PageSizeMm(8));
    QVERIFY_THROWS_EXCEPTION(TAppError, session.PageSizeMm(0));
}

void TestStampSession::planRefused_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<double>("xMm");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("sizeMm");
    QTest::addColumn<QString>("says"); // empty: planned
    QTest::newRow("planned, every page") << "all" << 20.0 << 0.0 << 1.0 << 15.0 << QString();
    QTest::newRow("planned at the bounds") << "last" << 0.0 << kMaxAngleDeg << 0.01 << 1.0 << QString();
    QTest::newRow("a page it lacks") << "1,3" << 20.0 << 0.0 << 1.0 << 15.0 << "3 ページ目はありません (全 2 ページ)";
    QTest::newRow("off the page") << "2" << 400.0 << 0.0 << 1.0 << 15.0 << "2 ページ目 (209.9 × 297.0 mm) の外です";
    QTest::newRow("margin past the bound") << "1" << kMaxMarginMm + 1 << 0.0 << 1.0 << 15.0 << "余白は";
    QTest::newRow("negative margin") << "1" << -1.0 << 0.0 << 1.0 << 15.0 << "余白は";
    QTest::newRow("turned too far") << "1" << 20.0 << -kMaxAngleDeg - 1 << 1.0 << 15.0 << "傾き";
    QTest::newRow("not a number") << "1" << 20.0 << qQNaN() << 1.0 << 15.0 << "傾き";
    QTest::newRow("no ink") << "1" << 20.0 << 0.0 << 0.0 << 15.0 << "不透明度";
    QTest::newRow("too small") << "1" << 20.0 << 0.0 << 1.0 << 0.5 << "大きさ";
}

void TestStampSession::planRefused()
{
    QFETCH(QString, pages);
    QFETCH(double, xMm);
    QFETCH(double, angle);
    QFETCH(double, opacity);
    QFETCH(double, sizeMm);
    QFETCH(QString, says);
    const QString in = write(QStringLiteral("two.pdf"), MakeTextPdf(2));
    TPdfStampSession session;
    session.Open(in);
    TPlacementRule rule;
    rule.Pages = *ParsePageList(pages);
    rule.XMm = xMm;
    rule.YMm = 20;
    rule.From = TCorner::BottomRight;
    rule.SizeMm = sizeMm;
    rule.Ink.AngleDeg = angle;
    rule.Ink.Opacity = opacity;
    try {
        const TStampPlan plan = session.Plan(rule);
        QVERIFY2(says.isEmpty(), "planned what should be refused");
        QCOMPARE(plan.SizeMm, sizeMm);
        QCOMPARE(plan.Ink, rule.Ink);
        for (const TStampPlacement &placement : plan.Placements)
            QCOMPARE(placement, (TStampPlacement{placement.Page, xMm, 20, TCorner::BottomRight}));
        QCOMPARE(plan.Placements.size(), size_t(pages == u"all" ? 2 : 1));
    } catch (const TAppError &error) {
        QVERIFY2(!says.isEmpty(), qPrintable(error.message()));
        QVERIFY2(error.message().contains(says), qPrintable(error.message()));
    }
}

void TestStampSession::sameAsOneCall_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("appended");
    const QByteArray text = MakeTextPdf(3);
    QTest::newRow("appended") << text << true;
    QTest::newRow("turned and cropped") << TurnAndCrop(text, 90, QRectF(50, 60, 400, 500)) << true;
    QTest::newRow("written anew") << "Leading junk\n" + text << false;
}

// The session planned from a rule and saved, twice from one open, writes
// the bytes the one-call path writes.
void TestStampSession::sameAsOneCall()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, appended);
    const QString in = write(QStringLiteral("in.pdf"), bytes);
    TStampPdfJob job;
    job.InPath = in;
    job.OutPath = m_dir->filePath(QStringLiteral("one-call.pdf"));
    job.StampPdf = MakeStampPdf();
    job.Placements = {{1, 20, 30, TCorner::TopRight}, {3, 20, 30, TCorner::TopRight}};
    job.Ink = {TBlend::Multiply, 0.5, 30};
    const TPdfInfo once = StampPdfDocument(job);
    QCOMPARE(once.Appended(), appended);

    TPdfStampSession session;
    session.Open(in);
    TPlacementRule rule;
    rule.Pages = {{1, 1}, {3, 3}};
    rule.From = TCorner::TopRight;
    rule.XMm = 20;
    rule.YMm = 30;
    rule.SizeMm = job.SizeMm;
    rule.Ink = job.Ink;
    const TStampPlan plan = session.Plan(rule);
    QCOMPARE(plan.Placements, job.Placements);
    for (const QString &name : {QStringLiteral("first.pdf"), QStringLiteral("second.pdf")}) {
        const QString out = m_dir->filePath(name);
        const TPdfInfo done = session.Save(out, plan, job.StampPdf, false);
        QCOMPARE(done.Appended(), appended);
        QByteArray a, b;
        QString why;
        QVERIFY(ReadWholeFile(job.OutPath, a, why));
        QVERIFY(ReadWholeFile(out, b, why));
        if (appended)
            QVERIFY2(a == b, qPrintable(name));
        else
            QCOMPARE(b.size(), a.size()); // a rewrite carries a fresh /ID
    }
    QVERIFY_THROWS_EXCEPTION(TAppError, session.Save(in, plan, job.StampPdf, false));
}

// A document with a user password: none or a wrong one is refused, each
// told apart for the front-end to ask; the user's or the owner's opens it.
// What is saved keeps the encryption (appended to), needs the same user
// password, and carries the stamp; a second Save reads the file anew with
// the password the session was opened with.
void TestStampSession::password_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("userPassword"); // what opens the output; empty: none needed
    QTest::addColumn<std::optional<TPasswordFault>>("fault");
    const QByteArray text = MakeTextPdf(2);
    const QByteArray locked = Encrypt(text, "user", "owner", true);
    QTest::newRow("none") << locked << QByteArray() << QByteArray() << std::optional(TPasswordFault::Needed);
    QTest::newRow("wrong") << locked << QByteArray("User") << QByteArray() << std::optional(TPasswordFault::Wrong);
    QTest::newRow("the user's") << locked << QByteArray("user") << QByteArray("user") << std::optional<TPasswordFault>();
    QTest::newRow("the owner's") << locked << QByteArray("owner") << QByteArray("user") << std::optional<TPasswordFault>();
    QTest::newRow("not ASCII, UTF-8 as AES-256 has it")
        << Encrypt(text, "パスワード", "owner", true) << QByteArray("パスワード") << QByteArray("パスワード")
        << std::optional<TPasswordFault>();
    // The older encryption takes PDFDocEncoding bytes: é is one byte there.
    const QByteArray older = ChangePdf(text, [](QPDF &) {}, [](QPDFWriter &writer) {
        writer.setR4EncryptionParametersInsecure("caf\xe9", "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                                 true, true);
    });
    QTest::newRow("not ASCII, typed as UTF-8 for RC4's PDFDocEncoding")
        << older << QByteArray("café") << QByteArray("caf\xe9") << std::optional<TPasswordFault>();
    QTest::newRow("a password a file anyone may open does not need")
        << Encrypt(text, "", "owner", true) << QByteArray("for the signer") << QByteArray("")
        << std::optional<TPasswordFault>();
}

void TestStampSession::password()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, userPassword);
    QFETCH(std::optional<TPasswordFault>, fault);
    const QString in = write(QStringLiteral("locked.pdf"), document);
    TPdfStampSession session;
    if (fault) {
        try {
            session.Open(in, given);
            QFAIL("opened without its password");
        } catch (const TPdfPasswordError &error) {
            QCOMPARE(error.Fault(), *fault);
            QCOMPARE(error.message(), PasswordFaultText(in, *fault));
        }
        return;
    }
    session.Open(in, given);
    QCOMPARE(session.Info().PageCount, 2);
    // As it opened the file, for a viewer of it.
    QCOMPARE(session.Password(), userPassword.isEmpty() ? QByteArray() : given == "owner" ? given : userPassword);
    TPlacementRule rule;
    rule.XMm = 20;
    rule.YMm = 20;
    const TStampPlan plan = session.Plan(rule);
    for (const QString &name : {QStringLiteral("first.pdf"), QStringLiteral("second.pdf")}) {
        const QString out = m_dir->filePath(name);
        const TPdfInfo done = session.Save(out, plan, MakeStampPdf(), false);
        QCOMPARE(done.RewriteReason, TRewriteReason::None);
        QVERIFY(ReadFileBytes(out).startsWith(ReadFileBytes(in)));
        const QByteArray path = QFile::encodeName(out);
        if (!userPassword.isEmpty()) {
            QPDF locked;
            locked.setSuppressWarnings(true);
            try {
                locked.processFile(path.constData());
                QFAIL(qPrintable(name + QStringLiteral(" opens without a password")));
            } catch (const QPDFExc &error) {
                QCOMPARE(error.getErrorCode(), qpdf_e_password);
            }
        }
        QPDF opened;
        opened.processFile(path.constData(), userPassword.constData());
        QVERIFY(opened.isEncrypted());
        QVERIFY(!opened.ownerPasswordMatched());
        QPDF original;
        original.processFile(QFile::encodeName(in).constData(), userPassword.constData());
        // The stamp is one form more on the first page, none on the second.
        const auto forms = [](QPDF &pdf, int page) {
            return PageObject(pdf, page).getKey("/Resources").getKey("/XObject").getKeys().size();
        };
        QCOMPARE(forms(opened, 0), forms(original, 0) + 1);
        QCOMPARE(forms(opened, 1), forms(original, 1));
    }
}

QTEST_MAIN(TestStampSession)
#include "tst_stampsession.moc"
