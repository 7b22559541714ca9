// The PDF dialog's password box, driven as a user would: it comes up only
// for a file locked with a password, hides what is typed, says when the
// password was wrong and asks again, and a cancel opens nothing.

#include "files/pdfpagerenderer.h"
#include "files/pdfpasswordprompt.h"
#include "pdf/stampsession.h"
#include "pdftestutil.h"
#include "testutil.h"

#include <QApplication>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace PdfTestUtil;
using TestUtil::WriteFileBytes;

class TestPdfPasswordPrompt final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void asksUntilItOpens_data();
    void asksUntilItOpens();
    void otherRefusalsAskNothing();
    void pagesDrawnWithThePassword();

private:
    // Answers each box that comes up with the next of answers (a null
    // string: cancel), noting what it said.
    QStringList answerWith(const QStringList &answers, const std::function<void()> &work);

    std::optional<QTemporaryDir> m_dir;
    QList<QLineEdit::EchoMode> m_echo;
};

void TestPdfPasswordPrompt::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_echo.clear();
}

QStringList TestPdfPasswordPrompt::answerWith(const QStringList &answers, const std::function<void()> &work)
{
    QStringList said;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        QCOMPARE(box->objectName(), QStringLiteral("PdfPasswordPrompt"));
        said << box->labelText();
        m_echo << box->textEchoMode();
        const QString answer = answers.value(said.size() - 1);
        if (answer.isNull() || said.size() > answers.size()) {
            box->reject();
            return;
        }
        box->setTextValue(answer);
        box->accept();
    });
    poll.start();
    work();
    return said;
}

void TestPdfPasswordPrompt::asksUntilItOpens_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("asked"); // how each box began, after the file's name
    const QByteArray text = MakeTextPdf(2);
    const QByteArray locked = Encrypt(text, "パス", "owner", true);
    const QString needed = QStringLiteral(" はパスワードで保護されています。パスワード:");
    const QString wrong = QStringLiteral(" のパスワードが違います。パスワード:");
    QTest::newRow("the password") << locked << QStringList{QStringLiteral("パス")} << true << QStringList{needed};
    QTest::newRow("wrong, then right") << locked << QStringList{QStringLiteral("pass"), QStringLiteral("パス")} << true
                                       << QStringList{needed, wrong};
    QTest::newRow("cancelled") << locked << QStringList{QString()} << false << QStringList{needed};
    QTest::newRow("wrong, then cancelled") << locked << QStringList{QStringLiteral("x"), QString()} << false
                                           << QStringList{needed, wrong};
    QTest::newRow("an empty answer asks again")
        << locked << QStringList{QStringLiteral(""), QStringLiteral("パス")} << true << QStringList{needed, needed};
    QTest::newRow("no password: no box") << text << QStringList() << true << QStringList();
    QTest::newRow("anyone may open it: no box") << Encrypt(text, "", "owner", true) << QStringList() << true
                                                << QStringList();
}

void TestPdfPasswordPrompt::asksUntilItOpens()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, answers);
    QFETCH(bool, opened);
    QFETCH(QStringList, asked);
    const QString path = m_dir->filePath(QStringLiteral("請求書.pdf"));
    QVERIFY(WriteFileBytes(path, document));
    TPdfStampSession session;
    bool result = !opened;
    const QStringList said = answerWith(answers, [&] { result = OpenAskingPassword(nullptr, session, path); });
    QCOMPARE(result, opened);
    QStringList expected;
    for (const QString &ending : asked)
        expected << QStringLiteral("請求書.pdf") + ending;
    QCOMPARE(said, expected);
    for (QLineEdit::EchoMode echo : m_echo)
        QCOMPARE(echo, QLineEdit::Password);
    QCOMPARE(session.Info().PageCount, opened ? 2 : 0);
}

// A file that is no PDF is refused as ever, without a box.
void TestPdfPasswordPrompt::otherRefusalsAskNothing()
{
    const QString path = m_dir->filePath(QStringLiteral("not.pdf"));
    QVERIFY(WriteFileBytes(path, "not a PDF at all"));
    TPdfStampSession session;
    QStringList said;
    QVERIFY_THROWS_EXCEPTION(TAppError, said = answerWith({}, [&] { OpenAskingPassword(nullptr, session, path); }));
    QVERIFY(said.isEmpty());
}

// The dialog's pages come from Qt PDF, which reads the file itself: it is
// handed the password the session opened it with, and draws the page's text.
void TestPdfPasswordPrompt::pagesDrawnWithThePassword()
{
#ifdef SORAMINE_NO_QTPDF
    QSKIP("this build draws blank pages");
#else
    const QString path = m_dir->filePath(QStringLiteral("locked.pdf"));
    QVERIFY(WriteFileBytes(path, Encrypt(MakeTextPdf(1), "user", "owner", true)));
    TPdfStampSession session;
    session.Open(path, "user");
    const std::unique_ptr<IPdfPageRenderer> pages = NewQtPdfPageRenderer();
    pages->Open(session);
    const QImage page = pages->Render(0, QSize(595, 842));
    int dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    }
    QVERIFY(dark > 0);
#endif
}

QTEST_MAIN(TestPdfPasswordPrompt)
#include "tst_pdfpasswordprompt.moc"
