#include <QCoreApplication>

int runPortalTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    status |= runPortalTest(argc, argv);
    return status;
}
