/*
 * Runs the three core test classes in one QCoreApplication and returns nonzero if any of them
 * failed.
 */
#include <QCoreApplication>

int runPreferencesStoreTest(int argc, char **argv);
int runDeviceIdTest(int argc, char **argv);
int runAppBasicsTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    status |= runPreferencesStoreTest(argc, argv);
    status |= runDeviceIdTest(argc, argv);
    status |= runAppBasicsTest(argc, argv);
    return status;
}
