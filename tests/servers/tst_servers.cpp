/*
 * Runs the portal, WebSocket, FTP server and FTP client suites in one process under one
 * QCoreApplication, OR-ing their exit codes so a failing suite makes the whole run fail.
 */
#include <QCoreApplication>

int runPortalTest(int argc, char **argv);
int runWebSocketTest(int argc, char **argv);
int runFtpServerTest(int argc, char **argv);
int runFtpClientTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    status |= runPortalTest(argc, argv);
    status |= runWebSocketTest(argc, argv);
    status |= runFtpServerTest(argc, argv);
    status |= runFtpClientTest(argc, argv);
    return status;
}
