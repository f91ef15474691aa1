#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace tarnquill::test {

struct ToolResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a real client (curl, python3, node) while this thread's event loop keeps turning,
// so servers living in the test process answer it.
class ExternalTool
{
public:
    ExternalTool(const QString &program, const QStringList &arguments)
    {
        _process.setProgram(program);
        _process.setArguments(arguments);
    }
    ~ExternalTool()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    void start() { _process.start(); }
    qint64 processId() const { return _process.processId(); }
    bool isRunning() const { return _process.state() != QProcess::NotRunning; }

    ToolResult wait(int timeoutMs = 60000)
    {
        ToolResult result;
        result.finished = QTest::qWaitFor([this] { return _process.state() == QProcess::NotRunning; }, timeoutMs);
        result.exitCode = _process.exitCode();
        result.out = _process.readAllStandardOutput();
        result.err = _process.readAllStandardError();
        return result;
    }

private:
    QProcess _process;
};

inline ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    ExternalTool tool(program, arguments);
    tool.start();
    return tool.wait(timeoutMs);
}

// Debian's own interpreter, where Debian's Python packages (pyftpdlib) live.
inline QString systemPython()
{
    return QStringLiteral("/usr/bin/python3");
}

} // namespace tarnquill::test
