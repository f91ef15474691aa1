/*
 * Drives a real window through shutdown. A close guard turns the close button into a call on the
 * watcher. The watcher starts every registered stop step at once and emits destroyWindowRequested
 * when all of them have ended. The coroutine helpers model steps that finish, hang or throw.
 * GuardedWindow measures the time from the first close request to the window's destruction, so
 * tests can check that steps overlap, that a hanging step is dropped at its limit, and that
 * failures do not hold the window open.
 */
#include "core/lifecycle/lifecycle_watcher.h"
#include "platform/window_close_guard.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace tarnquill;
using namespace std::chrono_literals;

namespace {

// Appends "<name> done" only after the delay, so the order of entries in log records the order in
// which steps ended; log must outlive the task.
QCoro::Task<void> finishesAfter(std::chrono::milliseconds delay, QStringList *log, QString name)
{
    co_await QCoro::sleepFor(delay);
    log->append(name + QStringLiteral(" done"));
}

// The hour-long sleep outlasts every test, so the watcher's time limit is the only thing that ends
// this step.
QCoro::Task<void> neverFinishes()
{
    co_await QCoro::sleepFor(1h);
}

// The exception is raised after the first suspension, so the watcher meets it while awaiting the
// task, not when the step is created.
QCoro::Task<void> failsAfter(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    throw std::runtime_error("port still busy");
}

// A window whose close button goes through the watcher, wired as the app wires it.
struct GuardedWindow
{
    // Members are destroyed in reverse order of declaration, so the guard goes before the watcher
    // and the window it refers to.
    QWindow window;
    LifecycleWatcher watcher;
    std::unique_ptr<WindowCloseGuard> guard;
    QElapsedTimer sinceClose;
    // Stays -1 until destroyWindowRequested fires; tests poll it to learn that the window has
    // gone.
    qint64 destroyedAfterMs = -1;

    GuardedWindow()
    {
        // From here on, closing the window calls onWindowClose instead of closing directly, and
        // close() returns false while the watcher works, as the tests expect.
        guard = std::make_unique<WindowCloseGuard>(&window, [this] { watcher.onWindowClose(); });
        // The window is destroyed only on the watcher's signal, and the time since the first close
        // request is recorded just before.
        QObject::connect(&watcher, &LifecycleWatcher::destroyWindowRequested, &window, [this] {
            destroyedAfterMs = sinceClose.elapsed();
            window.destroy();
        });
        window.resize(200, 100);
        window.show();
    }

    bool requestClose()
    {
        // Only the first request starts the clock, so a second click does not shorten the measured
        // delay.
        if (!sinceClose.isValid())
            sinceClose.start();
        return window.close();
    }
};

} // namespace

class LifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    // With one hanging step and one 50 ms step, the window goes once the 1200 ms limit expires.
    // The bounds 1150 to 1900 leave room for timer imprecision, and the short step still completes
    // inside that span.
    void aHangingStepIsGivenUpAfterItsLimit()
    {
        GuardedWindow w;
        QStringList log;
        int hangingStarts = 0;
        // Counting starts shows that the step's factory runs once per shutdown, even after a
        // second close request.
        w.watcher.registerStep(QStringLiteral("discovery stop"), [&] {
            ++hangingStarts;
            return neverFinishes();
        });
        w.watcher.registerStep(QStringLiteral("FTP server stop"), [&] { return finishesAfter(50ms, &log, "ftp"); });

        // Each ignored message must also appear, and QTest fails the function when one does not,
        // so these lines check the log text as well.
        QTest::ignoreMessage(QtDebugMsg, "LifecycleWatcher: Window close requested. Stopping services...");
        QTest::ignoreMessage(QtDebugMsg,
                             "LifecycleWatcher: discovery stop failed during shutdown: timed out after 1200 ms");
        QTest::ignoreMessage(QtDebugMsg, "LifecycleWatcher: Services stopped. Destroying window.");

        QVERIFY(!w.requestClose()); // the window stays while services stop
        QVERIFY(w.window.isVisible());
        QVERIFY(w.watcher.isShuttingDown());

        // A second click during shutdown does nothing.
        QTest::qWait(300);
        // At about 300 ms the shutdown is still under way, so the repeated close is refused and
        // starts no step again.
        QVERIFY(!w.requestClose());
        QCOMPARE(hangingStarts, 1);
        QVERIFY(w.window.isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(w.destroyedAfterMs >= 0, 3000);
        QVERIFY2(w.destroyedAfterMs >= 1150 && w.destroyedAfterMs < 1900,
                 qPrintable(QString::number(w.destroyedAfterMs)));
        QCOMPARE(log, QStringList{"ftp done"});
        QVERIFY(!w.window.isVisible());
    }

    void stepsRunTogetherAndTheWindowGoesWhenAllAreDone()
    {
        GuardedWindow w;
        QStringList log;
        QStringList started;
        const QStringList names{"transfer reset", "FTP server stop", "P2P stop", "discovery stop"};
        for (int i = 0; i < names.size(); ++i) {
            w.watcher.registerStep(names[i], [&, i] {
                started.append(names[i]);
                // The first finishes last: they overlap rather than queue.
                return finishesAfter(std::chrono::milliseconds(400 - 100 * i), &log, names[i]);
            });
        }
        QSignalSpy destroyRequested(&w.watcher, &LifecycleWatcher::destroyWindowRequested);
        w.requestClose();
        QCOMPARE(started, names); // all started at once, in order
        QTRY_COMPARE_WITH_TIMEOUT(destroyRequested.count(), 1, 3000);
        QCOMPARE(log,
                 (QStringList{"discovery stop done", "P2P stop done", "FTP server stop done", "transfer reset done"}));
        // Run one after another they would need a second; together, the longest step.
        QVERIFY2(w.destroyedAfterMs < 1000, qPrintable(QString::number(w.destroyedAfterMs)));
        // Waiting well past every step shows that the signal is sent once, not once per finished
        // step.
        QTest::qWait(1500);
        QCOMPARE(destroyRequested.count(), 1);
    }

    void aFailingStepIsLoggedAndDoesNotHoldUpTheOthers()
    {
        GuardedWindow w;
        QStringList log;
        // This step throws inside its task after 10 ms, while the next one throws synchronously;
        // the watcher must handle both kinds of failure.
        w.watcher.registerStep(QStringLiteral("transfer reset"), [] { return failsAfter(10ms); });
        w.watcher.registerStep(QStringLiteral("P2P stop"), []() -> QCoro::Task<void> {
            throw std::logic_error("not even started"); // throws before it has a task
        });
        w.watcher.registerStep(QStringLiteral("discovery stop"),
                               [&] { return finishesAfter(100ms, &log, "discovery"); });

        // Both failures are reported with the step name and the exception text. Discovery still
        // ends at 100 ms, so the window goes well under a second.
        QTest::ignoreMessage(QtDebugMsg, "LifecycleWatcher: transfer reset failed during shutdown: port still busy");
        QTest::ignoreMessage(QtDebugMsg, "LifecycleWatcher: P2P stop failed during shutdown: not even started");
        w.requestClose();
        QTRY_VERIFY_WITH_TIMEOUT(w.destroyedAfterMs >= 0, 3000);
        QCOMPARE(log, QStringList{"discovery done"});
        QVERIFY2(w.destroyedAfterMs < 1000, qPrintable(QString::number(w.destroyedAfterMs)));
    }

    // With no registered steps the close is still intercepted, and the destroy signal follows
    // within a second.
    void withNothingToStopTheWindowGoesAtOnce()
    {
        GuardedWindow w;
        QVERIFY(!w.requestClose());
        QTRY_VERIFY_WITH_TIMEOUT(w.destroyedAfterMs >= 0, 1000);
        QVERIFY(!w.window.isVisible());
    }
};

// Runs this suite through qExec and returns its status, which is zero when every test passed, so a
// shared main can combine several suites.
int runLifecycleTest(int argc, char **argv)
{
    LifecycleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "lifecycle_test.moc"
