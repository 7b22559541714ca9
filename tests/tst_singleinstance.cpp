#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A later start runs in another thread: it waits for the answer, which the
// holder gives from its event loop on this one.
class TLaterStart final
{
public:
    explicit TLaterStart(const QString &filesBase, int timeoutMs = 5000)
        : m_thread([this, filesBase, timeoutMs] {
              TSingleInstance instance(filesBase);
              m_role = int(instance.Start(timeoutMs));
          })
    {
    }
    ~TLaterStart() { m_thread.join(); }
    Q_DISABLE_COPY_MOVE(TLaterStart)

    // -1 while still running.
    int role() const { return m_role; }

private:
    std::atomic<int> m_role{ -1 };
    std::thread m_thread;
};

constexpr int HandedOver = int(TSingleInstance::TRole::HandedOver);

} // namespace

class TestSingleInstance final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondStartHandsOver();
    void otherFilesRunSideBySide_data();
    void otherFilesRunSideBySide();
    void lockIsReleasedAtTheEnd();
    void staleLockIsTakenOver();
    void liveHolderThatDoesNotAnswer();
    void lockPathThatIsNoFile_data();
    void lockPathThatIsNoFile();

private:
    QString base(const QString &name = QStringLiteral("soramine")) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSingleInstance::initTestCase()
{
    // As in the program: the lock records this name, which differs from the
    // executable's file name, as it does for a renamed copy.
    QCoreApplication::setApplicationName(QStringLiteral("soramine"));
}

void TestSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSingleInstance::cleanup()
{
    m_dir.reset();
}

void TestSingleInstance::secondStartHandsOver()
{
    TSingleInstance first(base());
    QSignalSpy activated(&first, &TSingleInstance::ActivateRequested);
    QCOMPARE(first.Start(), TSingleInstance::TRole::Writer);
    QVERIFY(QFileInfo(base() + QStringLiteral(".lock")).isFile());
    {
        TLaterStart second(base());
        QTRY_COMPARE(second.role(), HandedOver);
    }
    QCOMPARE(activated.count(), 1);
    // The same files reached through another spelling of the folder.
    {
        TLaterStart third(m_dir->path() + QStringLiteral("/./soramine"));
        QTRY_COMPARE(third.role(), HandedOver);
    }
    QCOMPARE(activated.count(), 2);
}

void TestSingleInstance::otherFilesRunSideBySide_data()
{
    QTest::addColumn<QString>("other");

    QTest::newRow("another folder") << QStringLiteral("sub/soramine");
    QTest::newRow("a renamed copy in the same folder") << QStringLiteral("Tool2");
}

void TestSingleInstance::otherFilesRunSideBySide()
{
    QFETCH(QString, other);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sub")));
    TSingleInstance first(base());
    QCOMPARE(first.Start(), TSingleInstance::TRole::Writer);
    TSingleInstance second(base(other));
    QCOMPARE(second.Start(1000), TSingleInstance::TRole::Writer);
    QVERIFY(first.ServerName() != second.ServerName());
}

void TestSingleInstance::lockIsReleasedAtTheEnd()
{
    {
        TSingleInstance first(base());
        QCOMPARE(first.Start(), TSingleInstance::TRole::Writer);
    }
    QVERIFY(!QFileInfo::exists(base() + QStringLiteral(".lock")));
    TSingleInstance next(base());
    QCOMPARE(next.Start(1000), TSingleInstance::TRole::Writer);
}

void TestSingleInstance::staleLockIsTakenOver()
{
    // A crashed run leaves its lock file and its socket file behind.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    char host[256] = {};
    QCOMPARE(gethostname(host, sizeof host - 1), 0);
    QFile lock(base() + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\nsoramine\n" + host + '\n');
    lock.close();
    TSingleInstance probe(base());
    QFile socket(QDir::tempPath() + u'/' + probe.ServerName());
    QVERIFY(socket.open(QIODevice::WriteOnly));
    socket.close();

    TSingleInstance restarted(base());
    QSignalSpy activated(&restarted, &TSingleInstance::ActivateRequested);
    QCOMPARE(restarted.Start(1000), TSingleInstance::TRole::Writer);
    // It serves later starts in the leftover socket's place.
    TLaterStart later(base());
    QTRY_COMPARE(later.role(), HandedOver);
    QCOMPARE(activated.count(), 1);
}

void TestSingleInstance::liveHolderThatDoesNotAnswer()
{
    // Held by a live process that is not listening (hung, or another user's
    // run in a shared folder): the start gives up and ends, and the lock is
    // not stolen even though its recorded name is not this executable's.
    QLockFile holder(base() + QStringLiteral(".lock"));
    QVERIFY(holder.tryLock(0));
    TSingleInstance late(base());
    QCOMPARE(late.Start(300), TSingleInstance::TRole::NoAnswer);
    QVERIFY(holder.isLocked());
    QVERIFY(QFileInfo(base() + QStringLiteral(".lock")).isFile());
}

void TestSingleInstance::lockPathThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestSingleInstance::lockPathThatIsNoFile()
{
    // Never a hang and never a refused start: the run goes on unguarded.
    QFETCH(QString, kind);
    const QString path = base() + QStringLiteral(".lock");
    if (kind == u"fifo")
        QCOMPARE(mkfifo(qPrintable(path), 0600), 0);
    else
        QVERIFY(QDir().mkdir(path));
    TSingleInstance instance(base());
    QSignalSpy activated(&instance, &TSingleInstance::ActivateRequested);
    QCOMPARE(instance.Start(1000), TSingleInstance::TRole::Writer);
    QCOMPARE(QFileInfo(path).isDir(), kind == u"folder");
    // Even unguarded, a second start with the same files hands over.
    TLaterStart later(base());
    QTRY_COMPARE(later.role(), HandedOver);
    QCOMPARE(activated.count(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
