/*
 * Tests the transfer history kept by HistoryNotifier inside a sandboxed container. It covers how
 * added entries are batched, published and saved to preferences, the exact JSON each record takes,
 * and how malformed records and corrupt stored text are rejected. It also checks the cap on list
 * length and deleting entries together with received files. Each test builds its own Sandbox and
 * container, and most reopen a fresh container on the same sandbox to check what was written. The
 * last test drives shutdown through LifecycleWatcher to confirm pending entries are saved before
 * the window is destroyed.
 */
#include "core/lifecycle/lifecycle_watcher.h"
#include "core/local_time.h"
#include "core/preferences_store.h"
#include "features/history/providers/history_notifier.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace tarnquill;

namespace {

// Builds a completed 10-byte entry from Peer in session s1 on route App-to-App; only the name, the
// direction and the optional received path vary.
HistoryItem entry(const QString &name, TransferDirection direction = TransferDirection::sent,
                  std::optional<QString> path = std::nullopt)
{
    return HistoryItem::completedNow(name, 10, QStringLiteral("Peer"), direction, QStringLiteral("s1"),
                                     QStringLiteral("App-to-App"), std::move(path));
}

// File names in list order, so tests can compare both content and order.
QStringList names(const QList<HistoryItem> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item.fileName);
    return out;
}

// Reads the raw stored history text through a separate PreferencesStore on the same profile,
// giving an empty string when the key is absent.
QString storedHistory(const test::Sandbox &sandbox)
{
    return PreferencesStore(sandbox.profile()).getString(QLatin1String(prefkeys::transferHistory)).value_or(QString());
}

// Creates a four-byte file under received/ in the sandbox, making its folder first, and returns
// the path; the file closes when QFile leaves scope.
QString makeFile(const test::Sandbox &sandbox, const QString &name)
{
    const QString path = sandbox.path(QStringLiteral("received/") + name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("data");
    return path;
}

} // namespace

class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void aBurstIsPublishedTogetherNewestFirstThenSaved()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &history = container->historyNotifier();
        history.addEntry(entry("old"));
        // Flushing publishes and saves the first entry, so the burst below starts from a settled
        // state.
        history.flush();

        QSignalSpy changed(&history, &StateHolder::changed);
        history.addEntry(entry("a"));
        history.addEntry(entry("b"));
        history.addEntry(entry("c"));
        // Added entries are held as pending, so the published list still has only the flushed
        // entry.
        QCOMPARE(history.state().size(), 1); // not yet published
        // The three additions are published in a single change, newest first, ahead of the older
        // entry.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(names(history.state()), (QStringList{"c", "b", "a", "old"}));
        // Publishing comes first; storage is written only after a further quiet period.
        QVERIFY(!storedHistory(sandbox).contains(QLatin1String("\"c\""))); // saved only after the quiet period
        QTRY_VERIFY(storedHistory(sandbox).contains(QLatin1String("\"fileName\":\"c\"")));
        // Saving does not emit another change.
        QCOMPARE(changed.count(), 1);
    }

    void theStoredFormHasItsKeysInOrder()
    {
        // Fields are given in aggregate order; routeLabel is left empty to show how an absent
        // optional is written.
        HistoryItem item{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                         QStringLiteral("report.pdf"),
                         1234567890123,
                         QStringLiteral("Mina's laptop"),
                         QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)),
                         TransferStatus::cancelled,
                         TransferDirection::received,
                         QStringLiteral("sess"),
                         std::nullopt,
                         QStringLiteral("/home/mina/Downloads/report.pdf")};
        // The dump must match byte for byte, so key order is part of the format. QTime(5, 6, 7,
        // 89) is written with six fraction digits as 07.089000. Status and direction are written
        // as integers: 2 for cancelled and 1 for received. The empty routeLabel appears as null.
        QCOMPARE(QString::fromStdString(item.toJson().dump()),
                 QStringLiteral("{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"fileName\":\"report.pdf\","
                                "\"fileSizeBytes\":1234567890123,\"deviceName\":\"Mina's laptop\","
                                "\"timestamp\":\"2026-03-04T05:06:07.089000\",\"status\":2,\"direction\":1,"
                                "\"sessionId\":\"sess\",\"routeLabel\":null,"
                                "\"receivedFilePath\":\"/home/mina/Downloads/report.pdf\"}"));
        // Reading the written form back gives an equal item.
        QCOMPARE(HistoryItem::fromJson(item.toJson()), item);
    }

    void readingRecords_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        // Template for a full record: %1 is the timestamp, %2 the status, %3 the direction and %4
        // any extra keys appended at the end.
        const QString base = QStringLiteral("{\"id\":\"x\",\"fileName\":\"f\",\"fileSizeBytes\":1,\"deviceName\":\"d\","
                                            "\"timestamp\":\"%1\",\"status\":%2,\"direction\":%3%4}");
        QTest::newRow("minimal, optional keys absent")
            << base.arg("2026-01-02T03:04:05.123456").arg(0).arg(1).arg("") << true;
        // Fractions may be absent, one digit or six digits long; all three parse.
        QTest::newRow("no fraction") << base.arg("2026-01-02T03:04:05").arg(0).arg(0).arg("") << true;
        QTest::newRow("nulls") << base.arg("2026-01-02T03:04:05.1").arg(1).arg(0).arg(",\"sessionId\":null") << true;
        QTest::newRow("bad time") << base.arg("yesterday").arg(0).arg(0).arg("") << false;
        // Status 3 is rejected, while the other rows show 0 and 1 accepted and the stored-form
        // test writes 2.
        QTest::newRow("status out of range") << base.arg("2026-01-02T03:04:05").arg(3).arg(0).arg("") << false;
        // Besides the size written as text, this record lacks the other required keys; either way
        // fromJson must throw.
        QTest::newRow("size as text") << QStringLiteral("{\"id\":\"x\",\"fileName\":\"f\",\"fileSizeBytes\":\"1\"}")
                                      << false;
        QTest::newRow("optional of wrong type")
            << base.arg("2026-01-02T03:04:05").arg(0).arg(0).arg(",\"routeLabel\":5") << false;
    }

    void readingRecords()
    {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        const auto object = nlohmann::ordered_json::parse(json.toStdString());
        // Valid rows only need to parse without throwing; invalid ones must throw
        // std::invalid_argument specifically.
        if (valid)
            HistoryItem::fromJson(object);
        else
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, HistoryItem::fromJson(object));
    }

    void theListIsCappedAtFiveThousand()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &history = container->historyNotifier();
        // Fills the list to the cap; with newest first, entry 0 ends up last.
        for (int i = 0; i < HistoryNotifier::maxEntries; ++i)
            history.addEntry(entry(QString::number(i)));
        history.flush();
        QCOMPARE(history.state().size(), HistoryNotifier::maxEntries);
        QCOMPARE(history.state().last().fileName, QStringLiteral("0"));
        // One more entry pushes out the oldest, 0, so 1 becomes the last entry while the size
        // stays at the cap.
        history.addEntry(entry("newest"));
        history.flush();
        QCOMPARE(history.state().size(), HistoryNotifier::maxEntries);
        QCOMPARE(history.state().first().fileName, QStringLiteral("newest"));
        QCOMPARE(history.state().last().fileName, QStringLiteral("1"));
        // A fresh container loads the saved list, which is capped as well.
        QCOMPARE(sandbox.container()->historyNotifier().state().size(), HistoryNotifier::maxEntries);
    }

    void theListSurvivesARestartInItsOrder()
    {
        test::Sandbox sandbox;
        {
            auto container = sandbox.container();
            container->historyNotifier().addEntry(entry("first"));
            container->historyNotifier().addEntry(entry("second"));
            // Flushing before the container goes away saves both entries.
            container->historyNotifier().flush();
        }
        auto container = sandbox.container();
        // After a reload the order is the published order, newest first.
        QCOMPARE(names(container->historyNotifier().state()), (QStringList{"second", "first"}));
    }

    void pendingEntriesSurviveTheEndOfTheProcess()
    {
        test::Sandbox sandbox;
        {
            auto container = sandbox.container();
            container->historyNotifier().addEntry(entry("last moment"));
            // The entry is still pending, not yet saved, when the container is destroyed.
            QCOMPARE(container->historyNotifier().pendingCount(), 1);
        } // container (and holder) destroyed before any timer fired
        // Destroying the container wrote the pending entry, so a new container reads it back.
        QCOMPARE(names(sandbox.container()->historyNotifier().state()), QStringList{"last moment"});
    }

    void corruptStoredHistory_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << "garbage";
        QTest::newRow("not an array") << "{\"a\":1}";
        // A valid JSON array whose record fails to parse; the whole stored list is discarded, not
        // just that record.
        QTest::newRow("a bad record") << "[{\"id\":1}]";
    }

    void corruptStoredHistory()
    {
        QFETCH(QString, stored);
        test::Sandbox sandbox;
        PreferencesStore(sandbox.profile()).setString(QLatin1String(prefkeys::transferHistory), stored);
        // Each corrupt form is reported with a debug line carrying this prefix, and the history
        // then starts empty instead of failing.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^HistoryNotifier: Ignoring the stored history")));
        auto container = sandbox.container();
        QVERIFY(container->historyNotifier().state().isEmpty());
        container->historyNotifier().addEntry(entry("new"));
        container->historyNotifier().flush(); // replaces the corrupt text
        // The reopened container sees only the new entry, so the corrupt text was overwritten.
        QCOMPARE(names(sandbox.container()->historyNotifier().state()), QStringList{"new"});
    }

    void deletingEntriesAndReceivedFiles()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &history = container->historyNotifier();
        const QString keptFile = makeFile(sandbox, "kept.bin");
        const QString goneFile = makeFile(sandbox, "gone.bin");
        HistoryItem sent = entry("sent.bin", TransferDirection::sent, keptFile);
        HistoryItem received = entry("gone.bin", TransferDirection::received, goneFile);
        HistoryItem receivedMissing = entry("missing.bin", TransferDirection::received, sandbox.path("nowhere"));
        history.addEntry(sent);
        history.addEntry(received);
        history.addEntry(receivedMissing);

        history.removeReceivedEntryAndFile(sent.id); // a sent entry: nothing happens
        QCOMPARE(history.state().size(), 3);
        QVERIFY(QFile::exists(keptFile));

        // A received entry loses both its list entry and its file on disk.
        history.removeReceivedEntryAndFile(received.id);
        QVERIFY(!QFile::exists(goneFile));
        // The remaining entries stay newest first.
        QCOMPARE(names(history.state()), (QStringList{"missing.bin", "sent.bin"}));

        history.removeReceivedEntryAndFile(receivedMissing.id); // its file is already gone
        history.removeEntry(sent.id);
        QVERIFY(history.state().isEmpty());
        QVERIFY(QFile::exists(keptFile)); // removeEntry never touches files
        // The removals were saved, so a fresh container finds nothing.
        QCOMPARE(sandbox.container()->historyNotifier().state().size(), 0);
    }

    void clearingByDirection()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &history = container->historyNotifier();
        const QString file = makeFile(sandbox, "in.bin");
        history.addEntry(entry("out", TransferDirection::sent));
        history.addEntry(entry("in", TransferDirection::received, file));
        // Only sent entries are cleared, and the received entry's file is left on disk.
        history.clearHistoryForDirection(TransferDirection::sent);
        QCOMPARE(names(history.state()), QStringList{"in"});
        QVERIFY(QFile::exists(file));
    }

    void clearingReceivedKeepsWhatCannotBeDeleted()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &history = container->historyNotifier();
        const QString one = makeFile(sandbox, "one.bin");
        const QString two = makeFile(sandbox, "two.bin");
        // A folder with content where a file should be: removing it fails, as a locked file
        // would.
        const QString stuck = sandbox.path("received/stuck");
        QDir().mkpath(stuck + QStringLiteral("/inside"));
        history.addEntry(entry("one", TransferDirection::received, one));
        history.addEntry(entry("stuck", TransferDirection::received, stuck));
        history.addEntry(entry("sent", TransferDirection::sent));
        history.addEntry(entry("two", TransferDirection::received, two));

        // Returns the entries whose files could not be removed; those entries stay in the list,
        // while the other received entries go together with their files.
        const auto failed = history.clearReceivedHistoryAndFiles();
        QCOMPARE(names(failed), QStringList{"stuck"});
        // Added as one, stuck, sent, two, the list reads two, sent, stuck, one, newest first;
        // removing one and two leaves sent followed by stuck.
        QCOMPARE(names(history.state()), (QStringList{"sent", "stuck"}));
        QVERIFY(!QFile::exists(one) && !QFile::exists(two));
        QVERIFY(QFileInfo(stuck).isDir());
        // Deleting the stuck file directly throws std::runtime_error and leaves its entry in
        // place.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, history.removeReceivedEntryAndFile(failed.first().id));
        QCOMPARE(history.state().size(), 2);
    }

    void theShutdownSavesWhatIsPending()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        container->historyNotifier().addEntry(entry("closing"));
        // Watches for the signal that closing work is done and the window may be destroyed.
        QSignalSpy done(&container->lifecycleWatcher(), &LifecycleWatcher::destroyWindowRequested);
        // Closing logs two debug lines with this prefix; each ignoreMessage absorbs one of them.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^LifecycleWatcher: ")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^LifecycleWatcher: ")));
        container->lifecycleWatcher().onWindowClose();
        QTRY_COMPARE(done.count(), 1);
        // By the time destruction is requested, the pending entry has been saved.
        QVERIFY(storedHistory(sandbox).contains(QLatin1String("\"closing\"")));
    }
};

// Generates a main that creates an application object without a GUI and runs the slots, giving the
// timers an event loop.
QTEST_GUILESS_MAIN(HistoryTest)

#include "history_test.moc"
