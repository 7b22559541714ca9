/*
 * Checks the reported user and host names against what the C library says about the same process
 * and machine, so the result does not depend on who runs it.
 */
#include "platform/userinfo.h"

#include <QTest>

#include <pwd.h>
#include <unistd.h>

class TestUserInfo final : public QObject
{
    Q_OBJECT

private slots:
    void userNameIsTheEffectiveUser();
    void hostNameIsTheSystems();
};

void TestUserInfo::userNameIsTheEffectiveUser()
{
    const passwd *entry = getpwuid(geteuid());
    const auto name = GetUserName();
    if (!entry) {
        // An account without a passwd entry has no name to show.
        QVERIFY(!name);
        return;
    }
    QVERIFY(name);
    QCOMPARE(*name, QString::fromLocal8Bit(entry->pw_name));
}

void TestUserInfo::hostNameIsTheSystems()
{
    char buffer[256] = {};
    // One byte less is passed than the buffer holds, so the name still ends in a zero.
    QCOMPARE(gethostname(buffer, sizeof buffer - 1), 0);
    const QString name = GetHostName();
    QVERIFY(!name.isEmpty());
    QCOMPARE(name, QString::fromLocal8Bit(buffer));
}

QTEST_APPLESS_MAIN(TestUserInfo)
#include "tst_userinfo.moc"
