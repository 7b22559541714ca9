// 電子署名 in PDFに押印…, driven as a user would: the throw-away signers of
// signtestutil.h (a PKCS#12 file, a key of the NSS database and one on a
// SoftHSM2 token), the secret typed into the dialog's masked box, and what
// was saved judged by the built program's --verify-pdf and read back.

#include "files/pdfstampdialog.h"
#include "pdf/pdfverify.h"
#include "pdftestutil.h"
#include "signtestutil.h"
#include "testutil.h"
#include "widgets/errordisplay.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace PdfTestUtil;
using namespace SignTestUtil;
using namespace TestUtil;

class TestPdfDialogSign final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void signsWithAPkcs12File();
    void signsWithTheDatabasesCertificates_data();
    void signsWithTheDatabasesCertificates();
    void declinedCertificateWritesNothing();
    void wrongSecretWritesNothing();
    void signaturesShownWhenOpened();

private:
    QString file(const QString &name) const { return m_fixture.file(name); }
    void showDialog();
    void openAndPlace(const QString &path);
    void save() { QTest::mouseClick(button("ButtonSave"), Qt::LeftButton); }
    QAbstractButton *button(const char *name) const
    {
        return m_dialog->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    QComboBox *certificates() const { return m_dialog->findChild<QComboBox *>(QStringLiteral("ComboCertificate")); }
    QString notes() const { return m_dialog->findChild<QLabel *>(QStringLiteral("LabelStatus"))->text(); }
    // The built program's --verify-pdf of the file, on the fixture's
    // database: its exit code and its lines.
    std::pair<int, QString> verified(const QString &path) const;

    TSignFixture m_fixture;
    QString m_exe;
    std::unique_ptr<TPdfStampDialog> m_dialog;
    QString m_in, m_out, m_open;
    QStringList m_errors;
    QStringList m_prompts; // what each masked box said
    QStringList m_answers; // what is typed into each, in turn; none left: cancel
    QStringList m_confirms; // each question asked
    bool m_accept = true; // the answer to each
};

void TestPdfDialogSign::initTestCase()
{
    if (const QString missing = TSignFixture::MissingTool(); !missing.isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(missing);
    m_fixture.Make();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QDir().mkpath(file(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(file(QStringLiteral("home"))));
    m_exe = file(QStringLiteral("bin/soramine"));
    QVERIFY(CopyProgram(m_exe));
    m_in = file(QStringLiteral("in.pdf"));
    QVERIFY(WriteFileBytes(m_in, MakeTextPdf(2)));
}

void TestPdfDialogSign::init()
{
    m_out = file(QStringLiteral("out.pdf"));
    QFile::remove(m_out);
    m_errors.clear();
    m_prompts.clear();
    m_answers.clear();
    m_confirms.clear();
    m_accept = true;
    SetErrorSinkForTesting([this](const QString &, const QString &text) { m_errors << text; });
    showDialog();
}

void TestPdfDialogSign::cleanup()
{
    m_dialog.reset();
    SetErrorSinkForTesting({});
}

void TestPdfDialogSign::showDialog()
{
    TPdfStampRequest request;
    request.Options.SizeMm = 15;
    request.StampPdf = [] { return MakeStampPdf(); };
    request.AskOpenPath = [this](QWidget *, const QString &, const QString &) { return m_open; };
    request.AskSavePath = [this](QWidget *, const QString &, const QString &) { return m_out; };
    request.Confirm = [this](QWidget *, const QString &text) {
        m_confirms << text;
        return m_accept;
    };
    request.SignDatabase = m_fixture.database();
    request.AskSignerPath = [this](QWidget *, const QString &, const QString &) {
        return file(QStringLiteral("signer.p12"));
    };
    request.AskSecret = [this](QWidget *, const QString &text) -> std::optional<QByteArray> {
        m_prompts << text;
        if (m_answers.isEmpty())
            return std::nullopt;
        return m_answers.takeFirst().toUtf8();
    };
    m_dialog = std::make_unique<TPdfStampDialog>(request);
    m_dialog->resize(760, 800);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestPdfDialogSign::openAndPlace(const QString &path)
{
    m_open = path;
    QTest::mouseClick(button("ButtonOpen"), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(m_dialog->PdfPath(), path);
    QTest::keyClick(m_dialog->findChild<QWidget *>(QStringLiteral("PageView")), Qt::Key_Return);
    QCOMPARE(m_dialog->Placements().size(), size_t(1));
}

std::pair<int, QString> TestPdfDialogSign::verified(const QString &path) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), file(QStringLiteral("home")));
    process.setProcessEnvironment(env);
    process.start(m_exe, {QStringLiteral("--verify-pdf"), path, QStringLiteral("--nssdb"), m_fixture.database()});
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return {-1, QString()};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// A PKCS#12 file chosen, its password typed, a reason given: the copy saved
// is signed by its signer, valid, and carries the reason.
void TestPdfDialogSign::signsWithAPkcs12File()
{
    openAndPlace(m_in);
    auto *sign = m_dialog->findChild<QCheckBox *>(QStringLiteral("CheckSign"));
    QVERIFY(sign);
    QVERIFY(!certificates()->isEnabled());
    sign->click();
    QVERIFY(certificates()->isEnabled());
    QTest::mouseClick(button("ButtonPkcs12"), Qt::LeftButton);
    QCOMPARE(certificates()->currentText(), QStringLiteral("signer.p12 (PKCS#12 ファイル)"));
    m_dialog->findChild<QLineEdit *>(QStringLiteral("EditReason"))->setText(QStringLiteral("検収"));
    // Only the file's password: the database's certificates were listed
    // when signing was chosen, and a cancel there leaves the file to sign.
    m_prompts.clear();
    m_answers = {kPkcs12Password};
    save();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(m_prompts.size(), 1);
    QVERIFY2(m_prompts[0].contains(QStringLiteral("signer.p12")), qPrintable(m_prompts[0]));
    // The file's certificate was shown before it signed.
    QCOMPARE(m_confirms.size(), 1);
    QVERIFY2(m_confirms[0].contains(QStringLiteral("署名者: ")) && m_confirms[0].contains(QStringLiteral("山田 太郎")),
             qPrintable(m_confirms[0]));

    const auto [code, lines] = verified(m_out);
    QVERIFY2(code == 0, qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("署名者 山田 太郎")) && lines.contains(QStringLiteral("、有効、")),
             qPrintable(lines));
    QVERIFY2(!lines.contains(QStringLiteral("信頼できません")), qPrintable(lines));
    const std::vector<TPdfSignatureEntry> signatures = ReadPdfSignatures(m_out);
    QCOMPARE(signatures.size(), size_t(1));
    QCOMPARE(signatures[0].Reason, QStringLiteral("検収"));
    QVERIFY(!signatures[0].LaterUpdates);
}

// The database's certificates with a key are offered by name, issuer and
// expiry (the whole subject as the tool tip); the one on the token signs
// once its PIN is typed, the database's once its password is.
void TestPdfDialogSign::signsWithTheDatabasesCertificates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("secret");
    QTest::newRow("the database's") << QStringLiteral("山田 太郎") << QStringLiteral("O=Soramine Test")
                                    << kDatabasePassword;
    QTest::newRow("the token's") << QStringLiteral("Token Signer") << QStringLiteral("CN=Token Signer") << kTokenPin;
}

void TestPdfDialogSign::signsWithTheDatabasesCertificates()
{
    QFETCH(QString, name);
    QFETCH(QString, subject);
    QFETCH(QString, secret);
    openAndPlace(m_in);
    // Listing may ask for the token's PIN or the database's password.
    m_answers = {kTokenPin, kDatabasePassword, kTokenPin, kDatabasePassword};
    m_dialog->findChild<QCheckBox *>(QStringLiteral("CheckSign"))->click();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    const int index = certificates()->findText(name, Qt::MatchStartsWith);
    QVERIFY2(index >= 0, qPrintable(certificates()->itemText(0)));
    const QString text = certificates()->itemText(index);
    QVERIFY2(text.contains(QStringLiteral("Soramine Test CA")) && text.contains(QStringLiteral("有効期限 20")),
             qPrintable(text));
    QVERIFY2(certificates()->itemData(index, Qt::ToolTipRole).toString().contains(subject), qPrintable(text));
    certificates()->setCurrentIndex(index);

    m_prompts.clear();
    m_answers = {secret, secret};
    save();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    const auto [code, lines] = verified(m_out);
    QVERIFY2(code == 0, qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("署名者 ") + name), qPrintable(lines));
}

// A wrong password: the box asks again and says why; a cancel then writes
// nothing, and the user can save again with the right one.
// A file's certificate the user does not accept signs nothing and writes
// nothing.
void TestPdfDialogSign::declinedCertificateWritesNothing()
{
    openAndPlace(m_in);
    m_dialog->findChild<QCheckBox *>(QStringLiteral("CheckSign"))->click();
    QTest::mouseClick(button("ButtonPkcs12"), Qt::LeftButton);
    m_answers = {kPkcs12Password};
    m_accept = false;
    save();
    QCOMPARE(m_confirms.size(), 1);
    QVERIFY(!QFile::exists(m_out));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

void TestPdfDialogSign::wrongSecretWritesNothing()
{
    openAndPlace(m_in);
    m_dialog->findChild<QCheckBox *>(QStringLiteral("CheckSign"))->click();
    QTest::mouseClick(button("ButtonPkcs12"), Qt::LeftButton);
    m_prompts.clear();
    m_answers = {QStringLiteral("wrong")};
    save();
    QCOMPARE(m_prompts.size(), 2);
    QVERIFY2(m_prompts[1].startsWith(file(QStringLiteral("signer.p12"))
                                     + QStringLiteral(" のパスワードまたは PIN が違います")),
             qPrintable(m_prompts[1]));
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!QFile::exists(m_out));
    QVERIFY(QDir(QFileInfo(m_out).absolutePath())
                .entryList({QStringLiteral("out.pdf*")}, QDir::Files | QDir::Hidden)
                .isEmpty());

    m_answers = {kPkcs12Password};
    save();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(verified(m_out).first, 0);
}

// A signed file opened tells each signature as --verify-pdf does: its
// signer and valid, or broken once a byte it covers changed.
void TestPdfDialogSign::signaturesShownWhenOpened()
{
    openAndPlace(m_in);
    m_dialog->findChild<QCheckBox *>(QStringLiteral("CheckSign"))->click();
    QTest::mouseClick(button("ButtonPkcs12"), Qt::LeftButton);
    m_answers = {kPkcs12Password};
    save();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    const QString good = file(QStringLiteral("good.pdf"));
    QFile::remove(good);
    QVERIFY(QFile::rename(m_out, good));

    // The binary comment of the header's second line, which the signature covers.
    QByteArray bytes = ReadFileBytes(good);
    const qsizetype comment = bytes.indexOf("\n%") + 2;
    QVERIFY(comment > 2 && quint8(bytes[comment]) >= 0x80);
    bytes[comment] = char(bytes[comment] ^ 0x01);
    const QString tampered = file(QStringLiteral("tampered.pdf"));
    QVERIFY(WriteFileBytes(tampered, bytes));

    for (const QString &path : {good, tampered}) {
        m_dialog->findChild<QLabel *>(QStringLiteral("LabelStatus"))->clear();
        // The placed stamp was saved: nothing to ask before another file.
        m_open = path;
        QTest::mouseClick(button("ButtonOpen"), Qt::LeftButton);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        QCOMPARE(m_dialog->PdfPath(), path);
        const QString shown = notes();
        const QString line = verified(path).second.trimmed();
        QVERIFY2(line.startsWith(QStringLiteral("署名 1")), qPrintable(line));
        QVERIFY2(shown.split(u'\n').contains(line), qPrintable(shown + u'\n' + line));
        QVERIFY2(line.contains(QStringLiteral("署名者 山田 太郎")), qPrintable(line));
        QCOMPARE(line.contains(QStringLiteral("、有効、")), path == good);
        QCOMPARE(line.contains(QStringLiteral("壊れています")), path == tampered);
    }
}

QTEST_MAIN(TestPdfDialogSign)
#include "tst_pdfdialogsign.moc"
