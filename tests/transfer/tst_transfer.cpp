/*
 * Runs every transfer test suite in one process under a single QCoreApplication and exits nonzero
 * if any suite reports failures.
 */
#include <QCoreApplication>

int runTransferRulesTest(int argc, char **argv);
int runFileReceiverTest(int argc, char **argv);
int runTransferServiceTest(int argc, char **argv);
int runTransferFlowTest(int argc, char **argv);
int runTransferTextsTest(int argc, char **argv);
int runReceiptPromptTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    // OR keeps any nonzero result, yet every suite still runs after an earlier one fails.
    status |= runTransferRulesTest(argc, argv);
    status |= runFileReceiverTest(argc, argv);
    status |= runTransferServiceTest(argc, argv);
    status |= runTransferFlowTest(argc, argv);
    status |= runTransferTextsTest(argc, argv);
    status |= runReceiptPromptTest(argc, argv);
    return status;
}
