#include "system/terminationwatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class TestTerminationWatcher final : public QObject
{
    Q_OBJECT

private slots:
    void endRequestsBecomeTheSignal_data();
    void endRequestsBecomeTheSignal();
    void ignoredHangupStaysIgnored_data();
    void ignoredHangupStaysIgnored();
};

void TestTerminationWatcher::endRequestsBecomeTheSignal_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM (kill)") << SIGTERM;
    QTest::newRow("SIGHUP (the terminal closed)") << SIGHUP;
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
}

// Each request to end reaches the event loop, where the state is saved,
// instead of ending the process on the spot; afterwards the signal's own
// handling is back.
void TestTerminationWatcher::endRequestsBecomeTheSignal()
{
    QFETCH(int, signal);
    ::signal(signal, SIG_DFL);
    {
        TTerminationWatcher watcher;
        QSignalSpy terminated(&watcher, &TTerminationWatcher::Terminated);
        QCOMPARE(::raise(signal), 0);
        QTRY_COMPARE(terminated.count(), 1);
    }
    struct sigaction now = {};
    QCOMPARE(::sigaction(signal, nullptr, &now), 0);
    QVERIFY(now.sa_handler == SIG_DFL);
}

void TestTerminationWatcher::ignoredHangupStaysIgnored_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGHUP under nohup") << SIGHUP;
    QTest::newRow("SIGINT in a background job") << SIGINT;
}

// A program started to outlive its terminal keeps running when it closes.
void TestTerminationWatcher::ignoredHangupStaysIgnored()
{
    QFETCH(int, signal);
    ::signal(signal, SIG_IGN);
    {
        TTerminationWatcher watcher;
        QSignalSpy terminated(&watcher, &TTerminationWatcher::Terminated);
        QCOMPARE(::raise(signal), 0);
        QCoreApplication::processEvents();
        QCOMPARE(terminated.count(), 0);
    }
    struct sigaction now = {};
    QCOMPARE(::sigaction(signal, nullptr, &now), 0);
    QVERIFY(now.sa_handler == SIG_IGN);
    ::signal(signal, SIG_DFL);
}

QTEST_GUILESS_MAIN(TestTerminationWatcher)
#include "tst_terminationwatcher.moc"
