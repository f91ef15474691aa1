/*
 * Runs each home test class in one process under a single QGuiApplication, through the run
 * functions declared below. The results are OR-ed into status, so every class still runs after an
 * earlier failure, and the exit code is nonzero if any class failed.
 */
#include <QGuiApplication>

int runRadarDevicesTest(int argc, char **argv);
int runRadarModelTest(int argc, char **argv);
int runQrPayloadTest(int argc, char **argv);
int runTransferReactionsTest(int argc, char **argv);
int runSendFlowRulesTest(int argc, char **argv);
int runWebPortalProbeTest(int argc, char **argv);
int runSendFlowModelTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int status = 0;
    status |= runRadarDevicesTest(argc, argv);
    status |= runRadarModelTest(argc, argv);
    status |= runQrPayloadTest(argc, argv);
    status |= runTransferReactionsTest(argc, argv);
    status |= runSendFlowRulesTest(argc, argv);
    status |= runWebPortalProbeTest(argc, argv);
    status |= runSendFlowModelTest(argc, argv);
    return status;
}
