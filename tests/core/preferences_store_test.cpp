/*
 * Checks PreferencesStore, a typed key-value file kept in a profile folder. Each set or remove is
 * written to the file named PreferencesStore::fileName, and a new store opened on the same folder
 * reads the values back. Only keys from prefkeys with their declared type can be written, and a
 * stored value of another type reads as absent. A file that cannot be read as a JSON object is
 * kept aside as a numbered .corrupt copy and the store starts empty. A failed write throws
 * PreferencesError and leaves the value in memory unchanged.
 */
#include "core/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnquill;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty file read
// the same.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates any missing parent folders first; a failed QVERIFY here returns only from this helper,
// so the calling test carries on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class PreferencesStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void everyValueTypeSurvivesAReopen()
    {
        QTemporaryDir dir;
        // Quotes, a backslash and non-ASCII text check that the stored string is escaped and read
        // back exactly.
        const QString korean = QStringLiteral("거실 컴퓨터 \"quoted\" \\ back");
        // A JSON-looking entry and a null string check that list items are stored as plain text
        // and keep their positions.
        const QStringList trusted{QStringLiteral("{\"id\":\"a\"}"), QString(), QStringLiteral("둘")};
        const qint64 deadline = 1765000000123LL; // milliseconds: beyond 32 bits
        {
            // The scope ends before the reopen, so the first store is gone and no value can come
            // from its memory.
            PreferencesStore store(dir.path());
            store.setString(QLatin1String(prefkeys::customDeviceName), korean);
            store.setBool(QLatin1String(prefkeys::useDefaultPath), true);
            store.setBool(QLatin1String(prefkeys::wifiDiscoveryEnabled), false);
            store.setInt(QLatin1String(prefkeys::adFreeUntilMs), deadline);
            // Zero and false are stored values in their own right, distinct from an absent key.
            store.setInt(QLatin1String(prefkeys::defaultTransferAction), 0);
            store.setStringList(QLatin1String(prefkeys::trustedDevices), trusted);
        }
        PreferencesStore reopened(dir.path());
        QCOMPARE(reopened.getString(QLatin1String(prefkeys::customDeviceName)), korean);
        QCOMPARE(reopened.getBool(QLatin1String(prefkeys::useDefaultPath)), true);
        QCOMPARE(reopened.getBool(QLatin1String(prefkeys::wifiDiscoveryEnabled)), false);
        QCOMPARE(reopened.getInt(QLatin1String(prefkeys::adFreeUntilMs)), deadline);
        QCOMPARE(reopened.getInt(QLatin1String(prefkeys::defaultTransferAction)), 0);
        QCOMPARE(reopened.getStringList(QLatin1String(prefkeys::trustedDevices)), trusted);
        // A key that was never set is absent both to contains and to the typed getter, which
        // returns std::nullopt rather than a default.
        QVERIFY(!reopened.contains(QLatin1String(prefkeys::downloadPath)));
        QCOMPARE(reopened.getString(QLatin1String(prefkeys::downloadPath)), std::nullopt);

        // An empty list is a value, not an absence.
        reopened.setStringList(QLatin1String(prefkeys::trustedDevices), {});
        // The value is read through a new store, so the empty list must have been written to the
        // file and not only held in memory.
        QCOMPARE(PreferencesStore(dir.path()).getStringList(QLatin1String(prefkeys::trustedDevices)), QStringList());
    }

    void removeIsStored()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.path());
        store.setString(QLatin1String(prefkeys::downloadPath), QStringLiteral("/srv/in"));
        store.setString(QLatin1String(prefkeys::appLanguage), QStringLiteral("korean"));
        // remove writes the file at once and takes away only the named key.
        store.remove(QLatin1String(prefkeys::downloadPath));
        PreferencesStore reopened(dir.path());
        QVERIFY(!reopened.contains(QLatin1String(prefkeys::downloadPath)));
        QCOMPARE(reopened.getString(QLatin1String(prefkeys::appLanguage)), QStringLiteral("korean"));
    }

    void aValueOfAnotherTypeReadsAsAbsent()
    {
        QTemporaryDir dir;
        // Each key has a known name but the wrong JSON type, and the largest unsigned 64-bit
        // number does not fit the signed integer that getInt returns.
        writeAll(QDir(dir.path()).filePath(QLatin1String(PreferencesStore::fileName)),
                 "{\"custom_device_name\": true, \"use_default_path\": \"yes\", \"default_transfer_action\": 2.5,\n"
                 "                     \"trusted_devices\": [\"a\", 1], \"ad_free_until_ms\": 18446744073709551615}");
        PreferencesStore store(dir.path());
        // Wrong types are not treated as corruption: the file still parses, so no corrupt copy is
        // made.
        QVERIFY(store.corruptCopyPath().isEmpty());
        QCOMPARE(store.getString(QLatin1String(prefkeys::customDeviceName)), std::nullopt);
        QCOMPARE(store.getBool(QLatin1String(prefkeys::useDefaultPath)), std::nullopt);
        // 2.5 is not read as an integer, and a list holding a number is absent as a whole rather
        // than filtered.
        QCOMPARE(store.getInt(QLatin1String(prefkeys::defaultTransferAction)), std::nullopt);
        QCOMPARE(store.getStringList(QLatin1String(prefkeys::trustedDevices)), std::nullopt);
        QCOMPARE(store.getInt(QLatin1String(prefkeys::adFreeUntilMs)), std::nullopt);
    }

    void onlyKnownKeysWithTheirTypesAreWritten()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.path());
        // An unknown key, or a known key used with the wrong setter, throws PreferencesError
        // before anything is written, which is why the file still does not exist at the end.
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 store.setString(QStringLiteral("favourite_colour"), QStringLiteral("red")));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, store.setBool(QLatin1String(prefkeys::appLanguage), true));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, store.setInt(QLatin1String(prefkeys::trustedDevices), 1));
        QVERIFY(!QFile::exists(store.filePath()));
    }

    void keysWrittenByAnotherVersionAreKept()
    {
        QTemporaryDir dir;
        writeAll(QDir(dir.path()).filePath(QLatin1String(PreferencesStore::fileName)),
                 "{\"from_a_newer_version\": {\"x\": 1}}");
        PreferencesStore store(dir.path());
        store.setBool(QLatin1String(prefkeys::useDefaultPath), true);
        // The raw text is searched rather than parsed, so only the presence of both key names is
        // checked.
        const QByteArray text = readAll(store.filePath());
        QVERIFY2(text.contains("from_a_newer_version"), text.constData());
        QVERIFY(text.contains("use_default_path"));
    }

    void anUnreadableFileIsKeptAsideAndDefaultsLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Text that is not JSON, cut-off JSON, a top-level array, bytes that are not UTF-8 and an
        // empty file all count as unreadable.
        QTest::newRow("garbage") << QByteArray("this is not json");
        QTest::newRow("truncated") << QByteArray("{\"device_unique_id\": \"abc");
        QTest::newRow("not an object") << QByteArray("[\"device_unique_id\"]");
        QTest::newRow("invalid utf-8") << QByteArray("{\"custom_device_name\": \"\xff\xfe\"}");
        QTest::newRow("empty") << QByteArray();
    }

    void anUnreadableFileIsKeptAsideAndDefaultsLoad()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QLatin1String(PreferencesStore::fileName));
        writeAll(path, content);

        // The store logs at debug level when it keeps a copy; ignoreMessage expects exactly that
        // line, and the test fails if the line never appears.
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^PreferencesStore: Cannot read .*kept it as .*\\.corrupt")));
        PreferencesStore store(dir.path());
        // The first copy takes the plain .corrupt suffix next to the original and holds its exact
        // bytes.
        QCOMPARE(store.corruptCopyPath(), path + QStringLiteral(".corrupt"));
        QCOMPARE(readAll(store.corruptCopyPath()), content);
        QVERIFY(!store.contains(QLatin1String(prefkeys::deviceUniqueId)));

        // The store works normally afterwards and never touches the rescued copy.
        store.setString(QLatin1String(prefkeys::deviceUniqueId), QStringLiteral("fresh"));
        // A new store on the same folder reads the fresh value, so the rebuilt file is a normal
        // one.
        QCOMPARE(PreferencesStore(dir.path()).getString(QLatin1String(prefkeys::deviceUniqueId)),
                 QStringLiteral("fresh"));
        QCOMPARE(readAll(store.corruptCopyPath()), content);
    }

    void aSecondCorruptFileDoesNotReplaceTheFirstCopy()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QLatin1String(PreferencesStore::fileName));
        writeAll(path, "first");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("kept it as")));
        PreferencesStore first(dir.path());
        writeAll(path, "second");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("kept it as")));
        PreferencesStore second(dir.path());
        // An existing .corrupt copy is not overwritten; the second copy takes the suffix
        // .corrupt.1, and each copy keeps its own bytes.
        QCOMPARE(second.corruptCopyPath(), path + QStringLiteral(".corrupt.1"));
        QCOMPARE(readAll(path + QStringLiteral(".corrupt")), QByteArray("first"));
        QCOMPARE(readAll(path + QStringLiteral(".corrupt.1")), QByteArray("second"));
    }

    void aFailedWriteThrowsAndKeepsTheOldValue()
    {
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("profile"));
        PreferencesStore store(folder);
        store.setString(QLatin1String(prefkeys::customDeviceName), QStringLiteral("before"));
        // The folder vanishes and a plain file takes its name: nothing can be written there,
        // even as root.
        QVERIFY(QDir(folder).removeRecursively());
        // mkpath in writeAll creates only the parent, so a plain file now holds the profile
        // folder's name and blocks any write inside it.
        writeAll(folder, "in the way");

        // The failed set throws and the value in memory stays "before"; the failed remove below
        // also throws and keeps the key.
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 store.setString(QLatin1String(prefkeys::customDeviceName), QStringLiteral("after")));
        QCOMPARE(store.getString(QLatin1String(prefkeys::customDeviceName)), QStringLiteral("before"));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, store.remove(QLatin1String(prefkeys::customDeviceName)));
        QVERIFY(store.contains(QLatin1String(prefkeys::customDeviceName)));
    }

    void noTemporaryFilesAreLeftBehind()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.path());
        // Twenty writes in a row cycle through the values 0 to 3.
        for (int i = 0; i < 20; ++i)
            store.setInt(QLatin1String(prefkeys::defaultTransferAction), i % 4);
        // Only files are listed, and the one entry must be the store's file, so nothing else
        // created while writing is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QLatin1String(PreferencesStore::fileName)});
    }
};

// Called from the main of the core test executable.
int runPreferencesStoreTest(int argc, char **argv)
{
    PreferencesStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "preferences_store_test.moc"
