/*
 * Runs the lifecycle, window and router suites under one QGuiApplication and ORs their statuses,
 * so any failure makes the exit nonzero.
 */
#include <QGuiApplication>

int runLifecycleTest(int argc, char **argv);
int runAppWindowTest(int argc, char **argv);
int runAppRouterTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int status = 0;
    status |= runLifecycleTest(argc, argv);
    status |= runAppWindowTest(argc, argv);
    status |= runAppRouterTest(argc, argv);
    return status;
}
