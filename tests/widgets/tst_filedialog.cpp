#include "widgets/filedialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Where the file dialogs start, on a home folder of the test's own: the
// folder last used while it is there, else the documents folder, else home;
// never the working folder.
class TestFileDialog final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startFolder_data();
    void startFolder();
    void dialogsStartThere_data();
    void dialogsStartThere();

private:
    QString path(const QString &name) const { return m_home->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_documents;
    QString m_oldWorking;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

void TestFileDialog::initTestCase()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_oldHome = qgetenv("HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    // No user-dirs file: the documents folder is ~/Documents.
    qputenv("HOME", QFile::encodeName(m_home->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
#ifdef Q_OS_WIN
    // Windows takes the documents folder from the user's profile, whatever
    // the environment says: the test uses that one and leaves it as it is.
    m_documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(m_documents));
#else
    m_documents = path(QStringLiteral("Documents"));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), m_documents);
#endif
    for (const char *folder : {"Documents", "work/out", "pictures"})
        QVERIFY(QDir(m_home->path()).mkpath(QString::fromLatin1(folder)));
    // Working in a folder that holds "out" too, so a relative name that
    // were taken from it would be found.
    m_oldWorking = QDir::currentPath();
    QVERIFY(QDir::setCurrent(path(QStringLiteral("work"))));
}

void TestFileDialog::cleanupTestCase()
{
    QDir::setCurrent(m_oldWorking);
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

void TestFileDialog::startFolder_data()
{
    QTest::addColumn<QString>("remembered"); // relative to home unless it is a relative row
    QTest::addColumn<bool>("documents"); // whether there is a documents folder
    QTest::addColumn<QString>("start"); // relative to home; "." is home itself

    QTest::newRow("the last folder") << "pictures" << true << "pictures";
    QTest::newRow("never used") << "" << true << "Documents";
    QTest::newRow("the last folder is gone") << "gone" << true << "Documents";
    QTest::newRow("a relative name") << "=out" << true << "Documents";
    QTest::newRow("a file, not a folder") << "work/file.png" << true << "Documents";
    QTest::newRow("no documents folder") << "" << false << ".";
}

void TestFileDialog::startFolder()
{
    QFETCH(QString, remembered);
    QFETCH(bool, documents);
    QFETCH(QString, start);
    QFile file(path(QStringLiteral("work/file.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString documentsFolder = m_documents;
#ifdef Q_OS_WIN
    if (!documents)
        QSKIP("the documents folder is the user's own on Windows, and the test does not move it away");
#endif
    if (!documents)
        QVERIFY(QDir().rename(documentsFolder, documentsFolder + QStringLiteral(".away")));
    const auto restore = qScopeGuard([&] {
        if (!documents)
            QDir().rename(documentsFolder + QStringLiteral(".away"), documentsFolder);
    });

    const QString given = remembered.isEmpty()          ? QString()
                          : remembered.startsWith(u'=') ? remembered.mid(1)
                                                        : path(remembered);
    QCOMPARE(FileDialogStartFolder(given), start == u"Documents" ? m_documents : QDir::cleanPath(path(start)));
}

void TestFileDialog::dialogsStartThere_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("given"); // "~/" is home
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name"); // the file name the dialog offers

    QTest::newRow("save, a bare name") << true << "stamp-2023-10-05.png"
                                       << "~/Documents"
                                       << "stamp-2023-10-05.png";
    QTest::newRow("save, in the last folder") << true << "~/pictures/stamp.svg"
                                              << "~/pictures"
                                              << "stamp.svg";
    QTest::newRow("save, the last folder gone") << true << "~/gone/stamp.pdf"
                                                << "~/Documents"
                                                << "stamp.pdf";
    QTest::newRow("open, never used") << false << ""
                                      << "~/Documents"
                                      << "";
    QTest::newRow("open, the last folder") << false << "~/work/out"
                                           << "~/work/out"
                                           << "";
}

void TestFileDialog::dialogsStartThere()
{
    QFETCH(bool, save);
    QFETCH(QString, given);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const auto home = [this](QString text) {
        text.replace(QStringLiteral("~/Documents"), m_documents);
        return text.replace(QStringLiteral("~/"), m_home->path() + u'/');
    };

    // Read the dialog as it opens, then cancel it.
    QString shownFolder;
    QString shownName = QStringLiteral("(none)");
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shownFolder = dialog->directory().absolutePath();
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        shownName = nameEdit ? nameEdit->text() : QString();
        dialog->reject();
    });
    const QString answer = save ? AskSaveFilePath(nullptr, QStringLiteral("保存"), home(given))
                                : AskOpenPdfPath(nullptr, QStringLiteral("開く"), home(given));
    QVERIFY(answer.isEmpty());
    QCOMPARE(shownFolder, home(folder));
    QCOMPARE(shownName, name);
}

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
