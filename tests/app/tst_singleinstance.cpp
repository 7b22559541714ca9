#include "app/singleinstance.h"
#include "system/runtimefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// Another user, for the cases only root can stage.
constexpr uid_t kNobody = 65534;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A child process running as another user: it connects to (or, with
// listen, serves) the socket at path, sends "activate", and answers
// "done" to whatever it is sent. Returns the child's pid; -1 on failure.
pid_t foreignPeer(const QString &path, bool listen)
{
    const QByteArray name = encoded(path);
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // The child: system calls only, then _exit.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(2);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    char buffer[64];
    if (listen) {
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
            ::_exit(3);
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                ::_exit(4);
            if (::read(peer, buffer, sizeof buffer) > 0)
                [[maybe_unused]] const ssize_t n = ::write(peer, "done\n", 5);
            ::close(peer);
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        ::_exit(5);
    [[maybe_unused]] const ssize_t n = ::write(fd, "activate\n", 9);
    // Stays connected until the other side closes.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::_exit(0);
}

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
    void brokenLockIsTakenOver_data();
    void brokenLockIsTakenOver();
    void stoppedHolderIsNamed();
    void socketLivesInAPrivateFolder_data();
    void socketLivesInAPrivateFolder();
    void untrustedFolderIsNotUsed_data();
    void untrustedFolderIsNotUsed();
    void otherUsersAreNotTrusted();
    void strayPeersDoNotBlockTheHandOver();

private:
    QString base(const QString &name = QStringLiteral("soramine")) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_runtime; // the user's private runtime folder, for every case
};

void TestSingleInstance::initTestCase()
{
    // As in the program: the lock records this name, which differs from the
    // executable's file name, as it does for a renamed copy.
    QCoreApplication::setApplicationName(QStringLiteral("soramine"));
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", encoded(m_runtime.path()));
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

void TestSingleInstance::strayPeersDoNotBlockTheHandOver()
{
    TSingleInstance first(base());
    QSignalSpy activated(&first, &TSingleInstance::ActivateRequested);
    QCOMPARE(first.Start(), TSingleInstance::TRole::Writer);
    const auto connectRaw = [&first] {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = encoded(first.ServerName());
        std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        return ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ? fd : -1;
    };
    // One peer that says nothing, one that never ends its line, one that
    // asks for something else: none of them brings the window up, and none
    // keeps a real start from handing over.
    const int silent = connectRaw();
    const int endless = connectRaw();
    const int other = connectRaw();
    QVERIFY(silent >= 0 && endless >= 0 && other >= 0);
    const QByteArray noEnd(1000, 'a');
    QCOMPARE(::write(endless, noEnd.constData(), size_t(noEnd.size())), ssize_t(noEnd.size()));
    QCOMPARE(::write(other, "quit\n", 5), ssize_t(5));
    {
        TLaterStart second(base());
        QTRY_COMPARE(second.role(), HandedOver);
    }
    QCOMPARE(activated.count(), 1);
    // The endless and the other peer were hung up on; the silent one waits.
    const auto readSoon = [](int fd) {
        pollfd entry{fd, POLLIN, 0};
        char buffer[16];
        return ::poll(&entry, 1, 100) == 1 ? ::read(fd, buffer, sizeof buffer) : ssize_t(-1);
    };
    QTRY_COMPARE(readSoon(endless), ssize_t(0));
    QCOMPARE(readSoon(other), ssize_t(1)); // an empty answer line
    for (const int fd : {silent, endless, other})
        ::close(fd);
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
    QVERIFY(probe.ServerName().startsWith(m_runtime.path() + u'/'));
    QFile socket(probe.ServerName());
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
    // What the start then tells the user names the holder and the lock.
    const QString why = late.NoAnswerText();
    QVERIFY2(why.contains(QString::number(QCoreApplication::applicationPid())), qPrintable(why));
    QVERIFY2(why.contains(base() + QStringLiteral(".lock")), qPrintable(why));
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

void TestSingleInstance::brokenLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("unreadable");

    // A crash or power loss right after the lock was made can leave it empty.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("garbage") << QByteArray("\x01\x02 not a lock\n") << false;
    QTest::newRow("no process id") << QByteArray("0\nsoramine\n\n") << false;
    QTest::newRow("unreadable") << QByteArray("x") << true;
}

// A lock that names no live process, and whose socket does not answer, is
// stale: the start takes it over instead of ending without a window.
void TestSingleInstance::brokenLockIsTakenOver()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);

    const QString lockName = base() + QStringLiteral(".lock");
    {
        QFile lock(lockName);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        QCOMPARE(lock.write(content), content.size());
    }
    if (unreadable)
        QVERIFY(QFile::setPermissions(lockName, QFileDevice::Permissions()));

    TSingleInstance instance(base());
    QSignalSpy activated(&instance, &TSingleInstance::ActivateRequested);
    QCOMPARE(instance.Start(1000), TSingleInstance::TRole::Writer);
    qint64 pid = 0;
    QString host, application;
    QLockFile reader(lockName);
    QVERIFY(reader.getLockInfo(&pid, &host, &application));
    QCOMPARE(pid, QCoreApplication::applicationPid());
    // And it serves the next start.
    TLaterStart later(base());
    QTRY_COMPARE(later.role(), HandedOver);
    QCOMPARE(activated.count(), 1);
}

// A holder stopped with kill -STOP keeps its lock but answers nobody: the
// start gives up, and what it tells the user names that process.
void TestSingleInstance::stoppedHolderIsNamed()
{
    QProcess holder;
    holder.setProgram(QCoreApplication::applicationFilePath());
    holder.setArguments({ QStringLiteral("--hold"), base() });
    holder.start();
    QVERIFY(holder.waitForStarted());
    const auto stop = qScopeGuard([&] {
        ::kill(pid_t(holder.processId()), SIGCONT);
        holder.kill();
        holder.waitForFinished();
    });
    QLockFile lock(base() + QStringLiteral(".lock"));
    qint64 lockPid = 0;
    QString host, application;
    QTRY_VERIFY_WITH_TIMEOUT(lock.getLockInfo(&lockPid, &host, &application) && lockPid == holder.processId(), 15000);
    {
        // Once it answers, it is fully started.
        TLaterStart probe(base(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(probe.role(), HandedOver, 15000);
    }
    QCOMPARE(::kill(pid_t(holder.processId()), SIGSTOP), 0);

    TSingleInstance late(base());
    QCOMPARE(late.Start(1500), TSingleInstance::TRole::NoAnswer);
    QVERIFY2(late.NoAnswerText().contains(QString::number(holder.processId())), qPrintable(late.NoAnswerText()));
    QVERIFY(QFileInfo(base() + QStringLiteral(".lock")).isFile());
}

void TestSingleInstance::socketLivesInAPrivateFolder_data()
{
    QTest::addColumn<QString>("runtime"); // "private", "unset", "relative" or "open to others"
    QTest::addColumn<bool>("inRuntime"); // else in a folder of our own under the temporary folder

    QTest::newRow("private runtime folder") << "private" << true;
    QTest::newRow("no runtime folder") << "unset" << false;
    QTest::newRow("relative runtime folder") << "relative" << false;
    QTest::newRow("runtime folder open to others") << "open to others" << false;
}

// Never a predictable name in the shared temporary folder, where another
// user could listen first.
void TestSingleInstance::socketLivesInAPrivateFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, inRuntime);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString runtimeFolder = m_dir->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkdir(runtimeFolder));
    QVERIFY(QFile::setPermissions(runtimeFolder, runtime == u"open to others"
                                      ? QFileDevice::Permissions(0x7755)
                                      : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QString xdg = runtimeFolder;
    if (runtime == u"unset")
        xdg.clear();
    else if (runtime == u"relative")
        xdg = QStringLiteral("runtime");

    QString why;
    const QString folder = PrivateRuntimeFolder(xdg, temp.path(), why);
    const QString own = temp.path() + QStringLiteral("/soramine-") + QString::number(::geteuid());
    QCOMPARE(folder, inRuntime ? runtimeFolder : own);
    struct stat status = {};
    QCOMPARE(::lstat(encoded(folder).constData(), &status), 0);
    QVERIFY(S_ISDIR(status.st_mode));
    QCOMPARE(status.st_uid, ::geteuid());
    if (!inRuntime)
        QCOMPARE(status.st_mode & 0777, mode_t(0700));

    // The socket lies there, and a later start finds it.
    TSingleInstance first(base(), folder);
    QCOMPARE(first.Start(), TSingleInstance::TRole::Writer);
    QVERIFY(first.ServerName().startsWith(folder + u'/'));
    QVERIFY(QFileInfo::exists(first.ServerName()));
    std::atomic<int> role{ -1 };
    std::thread later([&] { role = int(TSingleInstance(base(), folder).Start()); });
    QTRY_COMPARE(role.load(), HandedOver);
    later.join();
}

void TestSingleInstance::untrustedFolderIsNotUsed_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("open to others") << "open";
    QTest::newRow("a link to a private folder") << "link";
    QTest::newRow("a file") << "file";
    QTest::newRow("another user's folder") << "foreign";
}

// A folder of our name that someone else made first, or that others may
// enter, is never used: the run goes on without a socket.
void TestSingleInstance::untrustedFolderIsNotUsed()
{
    QFETCH(QString, kind);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString own = temp.path() + QStringLiteral("/soramine-") + QString::number(::geteuid());
    if (kind == u"open") {
        QVERIFY(QDir().mkdir(own));
        QCOMPARE(::chmod(encoded(own).constData(), 0777), 0);
    } else if (kind == u"link") {
        const QString target = temp.path() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkdir(target));
        QCOMPARE(::chmod(encoded(target).constData(), 0700), 0);
        QVERIFY(QFile::link(target, own));
    } else if (kind == u"file") {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkdir(own));
        QCOMPARE(::chmod(encoded(own).constData(), 0700), 0);
        if (::chown(encoded(own).constData(), kNobody, kNobody) != 0)
            QSKIP("only root can give a folder to another user");
    }

    QString why;
    QCOMPARE(PrivateRuntimeFolder(QString(), temp.path(), why), QString());
    QVERIFY2(why.startsWith(own), qPrintable(why));

    TSingleInstance instance(base(), QString());
    QCOMPARE(instance.Start(), TSingleInstance::TRole::Writer);
    QVERIFY(instance.ServerName().isEmpty());
}

// Where another user could reach the socket after all (a runtime folder
// others may enter), neither side trusts a peer that is not this user.
void TestSingleInstance::otherUsersAreNotTrusted()
{
    if (::geteuid() != 0)
        QSKIP("only root can run a process as another user");
    const QString open = m_dir->filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkdir(open));
    QCOMPARE(::chmod(encoded(open).constData(), 0777), 0);
    QCOMPARE(::chmod(encoded(m_dir->path()).constData(), 0755), 0);

    // This run listens; another user's "activate" brings nothing up.
    {
        TSingleInstance first(base(), open);
        QSignalSpy activated(&first, &TSingleInstance::ActivateRequested);
        QCOMPARE(first.Start(), TSingleInstance::TRole::Writer);
        QCOMPARE(::chmod(encoded(first.ServerName()).constData(), 0777), 0);
        const pid_t peer = foreignPeer(first.ServerName(), false);
        QVERIFY(peer > 0);
        int status = 0;
        bool ended = false; // reaped once: the check may run more than once
        QTRY_VERIFY(ended || (ended = ::waitpid(peer, &status, WNOHANG) == peer));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCoreApplication::processEvents();
        QCOMPARE(activated.count(), 0);
    }

    // Another user listens where this run's socket belongs: a later start
    // does not take its answer for the holder's.
    const QString other = m_dir->filePath(QStringLiteral("other"));
    QLockFile holder(other + QStringLiteral(".lock"));
    QVERIFY(holder.tryLock(0));
    TSingleInstance probe(other, open);
    const pid_t server = foreignPeer(probe.ServerName(), true);
    QVERIFY(server > 0);
    const auto stop = qScopeGuard([server] {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    });
    QTRY_VERIFY(QFileInfo::exists(probe.ServerName()));
    TSingleInstance late(other, open);
    QCOMPARE(late.Start(300), TSingleInstance::TRole::NoAnswer);
}

int main(int argc, char *argv[])
{
    // A holder in a process of its own, for the case that stops it.
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("soramine"));
        TSingleInstance instance(QString::fromLocal8Bit(argv[2]));
        if (instance.Start() != TSingleInstance::TRole::Writer)
            return 1;
        return QCoreApplication::exec();
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
