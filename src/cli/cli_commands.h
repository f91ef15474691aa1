#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tarnquill {

class AppContainer;

namespace cli {

// One tarnquill-cli command: its name, a line for --help, the options it reads, and the
// function that runs it and returns the exit status.
struct Command
{
    QString name;
    QString summary;
    std::vector<QCommandLineOption> options;
    std::function<int(AppContainer &, const QCommandLineParser &, const QStringList &args)> run;
};

std::vector<Command> commands();

int runId(AppContainer &container, const QCommandLineParser &parser, const QStringList &args);

} // namespace cli
} // namespace tarnquill
