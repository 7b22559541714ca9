// The files a drag or a paste names: where they are written, what a crashed
// run left is cleared, and the end of a run takes them.

#include "system/apperror.h"
#include "system/transferfiles.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

// The child this test starts: writes one file the way a drag does, prints
// its path, and ends with its application object.
constexpr char kWriteAndEnd[] = "--write-transfer-file-and-end";

int writeAndEnd(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = WriteTransferFile(QStringLiteral("印影.svg"), QByteArrayLiteral("<svg/>"));
    std::printf("%s\n", QFile::encodeName(path).constData());
    return 0;
}

QProcessEnvironment environmentWith(const QString &runtimeFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return env;
}

} // namespace

class TestTransferFiles final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesIntoItsOwnFolder();
    void abandonedFoldersAreCleared();
    void theEndOfTheRunRemovesThem();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void TestTransferFiles::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void TestTransferFiles::cleanup()
{
    RemoveTransferFiles();
    m_runtime.reset();
}

void TestTransferFiles::writesIntoItsOwnFolder()
{
    const QString own = QDir(m_runtime->path())
                            .filePath(QStringLiteral("soramine-transfer-") + QString::number(QCoreApplication::applicationPid()));
    QString why;
    QCOMPARE(TransferFolder(why), own);

    const QString path = WriteTransferFile(QStringLiteral("印影_20231005.svg"), QByteArrayLiteral("first"));
    QCOMPARE(path, QDir(own).filePath(QStringLiteral("印影_20231005.svg")));
    QCOMPARE(TestUtil::ReadFileBytes(path), QByteArrayLiteral("first"));
    // A second drag of the same day replaces the file, and leaves nothing else.
    QCOMPARE(WriteTransferFile(QStringLiteral("印影_20231005.svg"), QByteArrayLiteral("second")), path);
    QCOMPARE(TestUtil::ReadFileBytes(path), QByteArrayLiteral("second"));
    QCOMPARE(QDir(own).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("印影_20231005.svg")});
#ifdef Q_OS_UNIX
    QCOMPARE(QFileInfo(own).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                              | QFile::WriteOther | QFile::ExeOther),
             QFileDevice::Permissions());
#endif
}

void TestTransferFiles::abandonedFoldersAreCleared()
{
    // A run that crashed (no such process) left its folder; a running one's stays.
    QDir runtime(m_runtime->path());
    // Beyond any pid the kernel hands out, so no process has it.
    const QString crashed = QStringLiteral("soramine-transfer-999999999");
    const QString running = QStringLiteral("soramine-transfer-1");
    const QString other = QStringLiteral("soramine-1.sock");
    for (const QString &name : {crashed, running})
        QVERIFY(runtime.mkpath(name + QStringLiteral("/印影.svg.d")));
    QVERIFY(TestUtil::WriteFileBytes(runtime.filePath(other), "socket"));

    WriteTransferFile(QStringLiteral("a.svg"), "<svg/>");
    QVERIFY(!runtime.exists(crashed));
    QVERIFY(runtime.exists(running));
    QVERIFY(runtime.exists(other));
}

void TestTransferFiles::theEndOfTheRunRemovesThem()
{
    QProcess child;
    child.setProcessEnvironment(environmentWith(m_runtime->path()));
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kWriteAndEnd)});
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString path = QFile::decodeName(child.readAllStandardOutput().trimmed());
    QVERIFY2(path.startsWith(m_runtime->path() + u'/'), qPrintable(path));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
    QCOMPARE(QDir(m_runtime->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], kWriteAndEnd) == 0)
        return writeAndEnd(argc, argv);
    QCoreApplication app(argc, argv);
    TestTransferFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_transferfiles.moc"
