#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <vector>

namespace tarnquill {

class AppContainer;

namespace cli {

std::vector<QCommandLineOption> receiveOptions();
std::vector<QCommandLineOption> sendOptions();
std::vector<QCommandLineOption> discoverOptions();

// Announces this device and prints the peers as they appear.
int runDiscover(AppContainer &container, const QCommandLineParser &parser, const QStringList &args);

// Runs the core headless and receives transfers into --dir.
int runReceive(AppContainer &container, const QCommandLineParser &parser, const QStringList &args);
// Sends files to HOST[:PORT] and returns 0 only when every file was acknowledged.
int runSend(AppContainer &container, const QCommandLineParser &parser, const QStringList &args);

} // namespace cli
} // namespace tarnquill
