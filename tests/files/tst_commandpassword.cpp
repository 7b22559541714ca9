// Stamping PDFs locked with a user password from the command line: the
// password from the first line of --password-file, the same for every
// input, or typed on a terminal when a file asks and one is there; never
// half a file written when it does not open the input.

#include "pdftestutil.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDFExc.hh>

using namespace PdfTestUtil;
using TestUtil::CopyProgram;
using TestUtil::ReadFileBytes;
using TestUtil::WriteFileBytes;

namespace {

struct TRun
{
    int ExitCode = -1;
    QString Err;
};

// The forms the page draws: the stamp is one more.
size_t formsOn(QPDF &pdf, int page)
{
    return PageObject(pdf, page).getKey("/Resources").getKey("/XObject").getKeys().size();
}

} // namespace

class TestCommandPassword final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fromThePasswordFile_data();
    void fromThePasswordFile();
    void onTheTerminal_data();
    void onTheTerminal();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    QProcessEnvironment environment() const;
    TRun run(const QStringList &arguments) const;
    // Stamped as the output should be: appended to, opened with the user's
    // password only, still encrypted, the stamp on its first page.
    void checkStamped(const QString &in, const QString &out, const QByteArray &userPassword) const;

    QTemporaryDir m_program;
    QString m_exe;
    std::optional<QTemporaryDir> m_dir;
    QByteArray m_locked, m_open, m_ownerOnly;
};

void TestCommandPassword::initTestCase()
{
    QVERIFY(m_program.isValid());
    m_exe = m_program.filePath(QStringLiteral("soramine"));
    QVERIFY(CopyProgram(m_exe));
    const QByteArray text = MakeTextPdf(2);
    m_locked = Encrypt(text, "user", "owner", true);
    m_open = text;
    m_ownerOnly = Encrypt(text, "", "owner", true);
}

void TestCommandPassword::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("out")));
    QVERIFY(WriteFileBytes(file(QStringLiteral("locked.pdf")), m_locked));
    QVERIFY(WriteFileBytes(file(QStringLiteral("open.pdf")), m_open));
    QVERIFY(WriteFileBytes(file(QStringLiteral("owner-only.pdf")), m_ownerOnly));
}

QProcessEnvironment TestCommandPassword::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), file(QStringLiteral("home")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

// Standard input is a pipe, as in a script: no terminal to ask on.
TRun TestCommandPassword::run(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.start(m_exe, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

void TestCommandPassword::checkStamped(const QString &in, const QString &out, const QByteArray &userPassword) const
{
    const QByteArray path = QFile::encodeName(out);
    if (!userPassword.isEmpty()) {
        QPDF without;
        without.setSuppressWarnings(true);
        try {
            without.processFile(path.constData());
            QFAIL(qPrintable(out + QStringLiteral(" opens without a password")));
        } catch (const QPDFExc &error) {
            QCOMPARE(error.getErrorCode(), qpdf_e_password);
        }
    }
    QPDF stamped, original;
    stamped.processFile(path.constData(), userPassword.constData());
    original.processFile(QFile::encodeName(in).constData(), userPassword.constData());
    QCOMPARE(stamped.isEncrypted(), original.isEncrypted());
    // Appended to, encrypted or not: the input's bytes come first, as they are.
    QVERIFY(ReadFileBytes(out).startsWith(ReadFileBytes(in)));
    QCOMPARE(formsOn(stamped, 0), formsOn(original, 0) + 1);
    QCOMPARE(formsOn(stamped, 1), formsOn(original, 1));
}

// Each row stamps its inputs into out/; `written` are the inputs whose
// stamped copy must be there (the others' must not), `says` what standard
// error must hold.
void TestCommandPassword::fromThePasswordFile_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QByteArray>("passwordFile"); // null: no --password-file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("says");
    const QStringList locked{QStringLiteral("locked.pdf")};
    const QStringList all{QStringLiteral("locked.pdf"), QStringLiteral("open.pdf"), QStringLiteral("owner-only.pdf")};
    QTest::newRow("its first line") << locked << QByteArray("user\nnot this\n") << 0 << locked << QStringList();
    QTest::newRow("a line ending in CR LF, no other") << locked << QByteArray("user\r\n") << 0 << locked << QStringList();
    QTest::newRow("the owner's password") << locked << QByteArray("owner") << 0 << locked << QStringList();
    QTest::newRow("a wrong one") << locked << QByteArray("User\n") << 1 << QStringList()
                                 << QStringList{QStringLiteral("locked.pdf のパスワードが違います")};
    QTest::newRow("an empty first line") << locked << QByteArray("\nuser\n") << 1 << QStringList()
                                         << QStringList{QStringLiteral("locked.pdf はパスワードで保護されているため開けません")};
    QTest::newRow("none, no terminal")
        << locked << QByteArray() << 1 << QStringList()
        << QStringList{QStringLiteral("locked.pdf はパスワードで保護されているため開けません"), QStringLiteral("--password-file")};
    // The same password tried for each; the files that need none open as ever.
    QTest::newRow("several inputs") << all << QByteArray("user\n") << 0 << all << QStringList();
    QTest::newRow("several inputs, a wrong one")
        << all << QByteArray("nope\n") << 1 << QStringList{QStringLiteral("open.pdf"), QStringLiteral("owner-only.pdf")}
        << QStringList{QStringLiteral("locked.pdf のパスワードが違います")};
    QTest::newRow("several inputs, none")
        << all << QByteArray() << 1 << QStringList{QStringLiteral("open.pdf"), QStringLiteral("owner-only.pdf")}
        << QStringList{QStringLiteral("locked.pdf はパスワードで保護されているため開けません")};
}

void TestCommandPassword::fromThePasswordFile()
{
    QFETCH(QStringList, inputs);
    QFETCH(QByteArray, passwordFile);
    QFETCH(int, exitCode);
    QFETCH(QStringList, written);
    QFETCH(QStringList, says);
    QStringList arguments{QStringLiteral("--stamp-pdf")};
    for (const QString &in : inputs)
        arguments << file(in);
    arguments << QStringLiteral("--out-dir") << file(QStringLiteral("out")) << QStringLiteral("--at")
              << QStringLiteral("20,20");
    if (!passwordFile.isNull()) {
        QVERIFY(WriteFileBytes(file(QStringLiteral("password.txt")), passwordFile));
        arguments << QStringLiteral("--password-file") << file(QStringLiteral("password.txt"));
    }
    const TRun result = run(arguments);
    QCOMPARE(result.ExitCode, exitCode);
    for (const QString &said : says)
        QVERIFY2(result.Err.contains(said), qPrintable(result.Err));
    for (const QString &in : inputs) {
        const QString out = file(QStringLiteral("out/") + in);
        QVERIFY2(QFile::exists(out) == written.contains(in), qPrintable(out));
        if (written.contains(in))
            checkStamped(file(in), out, in == QLatin1String("locked.pdf") ? QByteArray("user") : QByteArray());
    }
    QCOMPARE(QDir(file(QStringLiteral("out"))).entryList(QDir::Files).size(), written.size());
    // The password is never written where the user would see it.
    QVERIFY2(!QString(result.Err).remove(m_dir->path()).contains(QStringLiteral("user")), qPrintable(result.Err));
}

// Without --password-file the terminal asks, without echo, only for a file
// that needs it, and again for a wrong one, three times at most; the lines
// typed go one a prompt. The terminal is a pseudo-terminal of Python's.
void TestCommandPassword::onTheTerminal_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("prompts");
    QTest::newRow("the password") << QStringLiteral("locked.pdf") << QByteArray("user\n") << QStringLiteral("exit 0") << 1;
    QTest::newRow("wrong, then right") << QStringLiteral("locked.pdf") << QByteArray("nope\nuser\n")
                                       << QStringLiteral("exit 0") << 2;
    QTest::newRow("wrong three times") << QStringLiteral("locked.pdf") << QByteArray("a\nb\nc\n") << QStringLiteral("exit 1")
                                       << 3;
    QTest::newRow("nothing typed gives up") << QStringLiteral("locked.pdf") << QByteArray("\n") << QStringLiteral("exit 1")
                                            << 1;
    QTest::newRow("a file that needs none is not asked for")
        << QStringLiteral("owner-only.pdf") << QByteArray() << QStringLiteral("exit 0") << 0;
}

void TestCommandPassword::onTheTerminal()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, typed);
    QFETCH(QString, ending);
    QFETCH(int, prompts);
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        SORAMINE_SKIP_WITHOUT_TOOL(QStringLiteral("python3 is not installed"));
    const QString out = file(QStringLiteral("out/asked.pdf"));
    // Each line waits for its prompt: the prompt flushes what was typed ahead.
    const char *script = R"(
import os, pty, sys, termios, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
said = b''
deadline = time.time() + 30
lines = sys.stdin.buffer.read().splitlines(True)
for line in lines:
    while said.count('パスワード:'.encode()) < lines.index(line) + 1 and time.time() < deadline:
        said += os.read(fd, 1024)
    if lines.index(line) == 0:
        print('echo while asked', bool(termios.tcgetattr(fd)[3] & termios.ECHO))
    os.write(fd, line)
while True:
    try:
        more = os.read(fd, 1024)
    except OSError:
        break
    if not more:
        break
    said += more
_, status = os.waitpid(pid, 0)
print('prompts', said.count('パスワード:'.encode()))
print('exit %d' % os.WEXITSTATUS(status) if os.WIFEXITED(status) else 'signal %d' % os.WTERMSIG(status))
sys.stdout.flush()
sys.stdout.buffer.write(said)
)";
    QProcess python;
    python.setProcessEnvironment(environment());
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), m_exe, QStringLiteral("--stamp-pdf"), file(input),
                  QStringLiteral("--out"), out, QStringLiteral("--at"), QStringLiteral("20,20")});
    python.write(typed);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(60000));
    const QString said = QString::fromUtf8(python.readAllStandardOutput());
    if (prompts > 0) {
        QVERIFY2(said.contains(QStringLiteral("echo while asked False")), qPrintable(said));
        QVERIFY2(said.contains(file(input) + QStringLiteral(" はパスワードで保護されています。パスワード:")),
                 qPrintable(said));
    }
    QVERIFY2(said.contains(QStringLiteral("prompts %1\n").arg(prompts)), qPrintable(said));
    QVERIFY2(said.contains(ending + u'\n'), qPrintable(said));
    // Nothing typed is echoed back.
    QVERIFY2(!QString(said).remove(m_dir->path()).contains(QStringLiteral("user")), qPrintable(said));
    QCOMPARE(QFile::exists(out), ending == QLatin1String("exit 0"));
    if (QFile::exists(out))
        checkStamped(file(input), out, input == QLatin1String("locked.pdf") ? QByteArray("user") : QByteArray());
}

QTEST_MAIN(TestCommandPassword)
#include "tst_commandpassword.moc"
