#pragma once

#include <QCommandLineOption>

class QObject;

namespace tarnquill {

class AppContainer;

namespace cli {

// --json: what a command prints becomes JSON, one object per line.
const QCommandLineOption &jsonOption();

// Quits the event loop with status 130 on SIGINT or SIGTERM, from the loop itself.
void quitOnSignals(QObject *context);

// Loads or creates this device's id; on failure tells the user and returns false.
bool initializeDeviceId(AppContainer &container, const char *command);

} // namespace cli
} // namespace tarnquill
