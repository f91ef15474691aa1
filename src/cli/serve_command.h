#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <vector>

namespace tarnquill {

class AppContainer;

namespace cli {

std::vector<QCommandLineOption> serveOptions();

// Runs the web portal (and with --ftp the upload-only FTP server) until stopped, after
// printing what another device needs to reach them.
int runServe(AppContainer &container, const QCommandLineParser &parser, const QStringList &args);

} // namespace cli
} // namespace tarnquill
