#include "system/userinfo_unix.h"

#include <QDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// NeedsLargeBuffer gives in once the buffer is big enough, while NeverFits answers ERANGE at every
// size, so its row can finish only if the caller stops retrying.
enum class Lookup { Found, NoEntry, Fails, NullName, NeedsLargeBuffer, NeverFits };

// A getpwuid_r stand-in that answers as told, copying the name into the
// caller's buffer the way the real call does (ERANGE when it does not fit).
TPasswdLookup passwdLookup(Lookup mode, const QByteArray &name, uid_t &askedUid)
{
    // The mode and name are copied into the callable, but askedUid is a reference, so the caller's
    // variable must outlive the lookup.
    return [mode, name, &askedUid](uid_t uid, passwd *entry, char *buffer, std::size_t size, passwd **result) {
        // Recorded before the mode is looked at, so the uid can be checked in the failing rows
        // too.
        askedUid = uid;
        *result = nullptr;
        switch (mode) {
        case Lookup::NoEntry:
            // Success with a null result is how getpwuid_r reports that no entry matches; an error
            // has a non-zero return.
            return 0;
        case Lookup::Fails:
            return EIO;
        case Lookup::NeverFits:
            return ERANGE;
        case Lookup::NeedsLargeBuffer:
            if (size < 64 * 1024)
                return ERANGE;
            break;
        case Lookup::Found:
        case Lookup::NullName:
            break;
        }
        if (std::size_t(name.size()) + 1 > size)
            return ERANGE;
        // The extra byte is the terminator QByteArray keeps after its data: "yamada" copies 7
        // bytes.
        std::memcpy(buffer, name.constData(), std::size_t(name.size()) + 1);
        *entry = {};
        // The name points into the caller's buffer, so it is valid only as long as that buffer.
        // NullName still returns an entry, just one whose name is null.
        entry->pw_name = mode == Lookup::NullName ? nullptr : buffer;
        *result = entry;
        return 0;
    };
}

} // namespace

// Lets QTest hold a Lookup in a data column; the macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Lookup)

class TestUserInfo final : public QObject
{
    Q_OBJECT

private slots:
    void userName_data();
    void userName();
    void hostName_data();
    void hostName();
    void systemHostNameIsNeverEmpty();
    void homeFolder_data();
    void homeFolder();
};

void TestUserInfo::userName_data()
{
    QTest::addColumn<Lookup>("mode");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << Lookup::Found << QByteArray("yamada") << true << "yamada";
    QTest::newRow("decoded from UTF-8") << Lookup::Found << QByteArray("山田") << true << QString::fromUtf8("山田");
    QTest::newRow("no passwd entry") << Lookup::NoEntry << QByteArray("yamada") << false << "";
    QTest::newRow("lookup fails") << Lookup::Fails << QByteArray("yamada") << false << "";
    QTest::newRow("entry without a name") << Lookup::NullName << QByteArray("yamada") << false << "";
    QTest::newRow("buffer grows until the entry fits") << Lookup::NeedsLargeBuffer << QByteArray("yamada") << true
                                                       << "yamada";
    QTest::newRow("entry never fits") << Lookup::NeverFits << QByteArray("yamada") << false << "";
    // The limit is 255 UTF-16 units plus the terminator, whatever the bytes.
    QTest::newRow("255 units") << Lookup::Found << QByteArray(255, 'a') << true << QString(255, u'a');
    // A name over the limit is refused as a whole, not cut to 255 units.
    QTest::newRow("256 units: too long") << Lookup::Found << QByteArray(256, 'a') << false << "";
    QTest::newRow("255 kanji in 765 bytes") << Lookup::Found << QString(255, u'山').toUtf8() << true
                                            << QString(255, u'山');
    QTest::newRow("256 kanji: too long") << Lookup::Found << QString(256, u'山').toUtf8() << false << "";
    // Each pair is two units, so 127 pairs make 254 and pass, while 128 make 256 and do not.
    QTest::newRow("127 surrogate pairs") << Lookup::Found << QString::fromUtf8("𠮷").repeated(127).toUtf8() << true
                                         << QString::fromUtf8("𠮷").repeated(127);
    QTest::newRow("128 surrogate pairs: too long") << Lookup::Found << QString::fromUtf8("𠮷").repeated(128).toUtf8()
                                                   << false << "";
}

void TestUserInfo::userName()
{
    QFETCH(Lookup, mode);
    QFETCH(QByteArray, name);
    QFETCH(bool, found);
    QFETCH(QString, expected);

    uid_t askedUid = 0;
    const std::optional<QString> result = UserNameOf(4242, passwdLookup(mode, name, askedUid));
    QCOMPARE(askedUid, uid_t(4242));
    QCOMPARE(bool(result), found);
    // An empty optional must not be dereferenced, so rows that find nothing leave their expected
    // text unused.
    if (found)
        QCOMPARE(*result, expected);
}

void TestUserInfo::hostName_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply"); // the bytes the call writes
    QTest::addColumn<QString>("expected");

    // The length is given so that the NUL counts as part of the reply; without it the array would
    // end at "pc-01".
    QTest::newRow("plain") << 0 << QByteArray("pc-01\0", 6) << "pc-01";
    QTest::newRow("decoded from UTF-8") << 0 << (QByteArray("端末") + '\0') << QString::fromUtf8("端末");
    // The reply holds a usable name, so the row shows that a failed status outweighs the bytes
    // written.
    QTest::newRow("call fails") << -1 << QByteArray("pc-01\0", 6) << "NONAME";
    // A name cut at the buffer's end comes back unterminated.
    QTest::newRow("truncated, unterminated") << 0 << QByteArray(256, 'h') << QString(255, u'h');
}

void TestUserInfo::hostName()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);

    std::size_t offered = 0;
    const QString result = HostNameFrom([&](char *buffer, std::size_t size) {
        offered = size;
        // Adds no terminator of its own. The 256-byte reply therefore fills the whole buffer with
        // no NUL, and the expected name is its first 255 bytes.
        std::memcpy(buffer, reply.constData(), std::min(size, std::size_t(reply.size())));
        return status;
    });
    QCOMPARE(offered, std::size_t(256));
    QCOMPARE(result, expected);
}

void TestUserInfo::systemHostNameIsNeverEmpty()
{
    // The real name differs between machines, so only its presence can be checked.
    QVERIFY(!GetHostName().isEmpty());
}

void TestUserInfo::homeFolder_data()
{
    QTest::addColumn<QString>("homeVariable");
    QTest::addColumn<QByteArray>("passwdHome"); // null: no passwd entry
    QTest::addColumn<QString>("expected");

    QTest::newRow("HOME set") << "/home/yamada" << QByteArray("/srv/yamada") << "/home/yamada";
    // Without HOME the folder would otherwise become "//.config/soramine".
    QTest::newRow("HOME unset") << "" << QByteArray("/srv/yamada") << "/srv/yamada";
    // A relative HOME counts as unset, and the passwd entry decides.
    QTest::newRow("HOME relative") << "yamada" << QByteArray("/srv/yamada") << "/srv/yamada";
    QTest::newRow("HOME unset, no passwd entry") << "" << QByteArray() << "";
    // The passwd folder must be absolute as well; otherwise the result is empty.
    QTest::newRow("HOME unset, passwd home relative") << "" << QByteArray("srv") << "";
}

void TestUserInfo::homeFolder()
{
    QFETCH(QString, homeVariable);
    QFETCH(QByteArray, passwdHome);
    QFETCH(QString, expected);

    uid_t askedUid = 0;
    const TPasswdLookup lookup = [&](uid_t uid, passwd *entry, char *buffer, std::size_t size, passwd **result) {
        askedUid = uid;
        *result = nullptr;
        // Tests for null, not empty, because a null array is the row's sign for a missing entry.
        if (passwdHome.isNull())
            return 0;
        if (std::size_t(passwdHome.size()) + 1 > size)
            return ERANGE;
        std::memcpy(buffer, passwdHome.constData(), std::size_t(passwdHome.size()) + 1);
        *entry = {};
        entry->pw_dir = buffer;
        *result = entry;
        return 0;
    };
    QCOMPARE(HomeFolderOf(homeVariable, 1234, lookup), expected);
    // With an absolute HOME the lookup need not run, so the uid is checked only for an empty or
    // relative one.
    if (!QDir::isAbsolutePath(homeVariable))
        QCOMPARE(askedUid, uid_t(1234));
}

QTEST_APPLESS_MAIN(TestUserInfo)
#include "tst_userinfo.moc"
