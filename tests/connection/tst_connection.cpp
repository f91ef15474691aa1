/*
 * Runs the connection test classes in one process under a shared QCoreApplication; exit codes are
 * OR-ed, so any failing class fails the run.
 */
#include <QCoreApplication>

int runPacketTest(int argc, char **argv);
int runConnectionServiceTest(int argc, char **argv);
int runConnectionNotifierTest(int argc, char **argv);
int runPairingPromptTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    status |= runPacketTest(argc, argv);
    status |= runConnectionServiceTest(argc, argv);
    status |= runConnectionNotifierTest(argc, argv);
    status |= runPairingPromptTest(argc, argv);
    return status;
}
