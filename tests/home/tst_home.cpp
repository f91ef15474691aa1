#include <QCoreApplication>

int runRadarDevicesTest(int argc, char **argv);
int runRadarModelTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    status |= runRadarDevicesTest(argc, argv);
    status |= runRadarModelTest(argc, argv);
    return status;
}
