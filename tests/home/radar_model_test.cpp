// The radar's model over a real core: peers shown from discovery and the manual scan's
// status.
#include "features/discovery/providers/discovery_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/home/screens/radar_model.h"
#include "features/p2p/providers/nearby_notifier.h"
#include "features/p2p/providers/p2p_notifier.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/active_localization.h"
#include "support/held_discovery.h"
#include "support/loopback_core.h"

#include <QTest>

using namespace tarnquill;
using test::LoopbackCore;

namespace {

// A core named Laptop, together with a discovery whose sightings the test sets by hand and a radar
// model wired to the core's notifiers.
struct RadarSide : LoopbackCore
{
    std::unique_ptr<test::HeldDiscovery> discovery;
    std::unique_ptr<RadarModel> radar;

    RadarSide() : LoopbackCore(QStringLiteral("Laptop"))
    {
        // discovery must exist before radar is built, because the radar's dependencies hold a
        // reference to it.
        discovery = std::make_unique<test::HeldDiscovery>(*container);
        // The last two arguments are durations of 3000 ms and 100 ms; whatever they control, the
        // manual-scan status below must give way within QTRY_COMPARE's default five-second wait.
        radar = std::make_unique<RadarModel>(RadarModel::Dependencies{
            *discovery, container->deviceNameNotifier(), container->p2pNotifier(), container->nearbyNotifier(),
            container->transferModeNotifier(), container->localization(),
            std::chrono::milliseconds(3000), std::chrono::milliseconds(100)});
    }
};

} // namespace

class RadarModelTest : public QObject
{
    Q_OBJECT

private slots:
    void peersAndTheScanStatus()
    {
        RadarSide side;
        LoopbackCore desk(QStringLiteral("Desk"));
        // Before any sighting the radar shows no peers and the generic scanning text, and it
        // offers troubleshooting.
        QCOMPARE(side.radar->peerCount(), 0);
        QCOMPARE(side.radar->statusText(), QStringLiteral("Scanning for devices..."));
        QVERIFY(side.radar->showTroubleshooting());

        // The same desk heard twice (by id, then by a longer id) is one peer.
        DiscoveredDevice heard = desk.asDevice();
        DiscoveredDevice again = heard;
        // The second sighting's id extends the first one and it has no usable address, so the
        // radar merges it into the first.
        again.id = heard.id + QStringLiteral("-ble");
        again.ip = QStringLiteral("0.0.0.0");
        side.discovery->show({heard, again});
        QCOMPARE(side.radar->peerCount(), 1);
        const QVariantMap shown = side.radar->peers().first().toMap();
        QCOMPARE(shown.value(QStringLiteral("name")).toString(), QStringLiteral("Desk"));
        // A single peer is placed at offset (130, 0), the first point on the circle.
        QCOMPARE(shown.value(QStringLiteral("offsetX")).toDouble(), 130.0);
        QCOMPARE(side.radar->statusText(), QStringLiteral("Found 1 device(s)"));
        QVERIFY(!side.radar->showTroubleshooting());

        // A manual scan restarts discovery (which forgets what it heard) and says so for a
        // moment.
        side.radar->scan();
        QCOMPARE(side.radar->statusText(), QStringLiteral("Searching for nearby devices..."));
        // Hearing the desk again does not end the manual-scan text at once; QTRY_COMPARE then
        // polls until the status turns into the found count.
        side.discovery->show({heard});
        QCOMPARE(side.radar->statusText(), QStringLiteral("Searching for nearby devices..."));
        QTRY_COMPARE(side.radar->statusText(), QStringLiteral("Found 1 device(s)"));
    }
};

int runRadarModelTest(int argc, char **argv)
{
    // Runs every private slot of the test object and returns QTest's exit code.
    RadarModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "radar_model_test.moc"
