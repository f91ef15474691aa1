/*
 * Captures Qt log messages for a test. The constructor installs a process-wide message handler and
 * the destructor restores the previous one. A single static pointer routes messages to the live
 * capture, so only one capture can be active at a time.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tarnquill::test {

// Collects the log lines written while it lives (and still prints them).
class LogCapture
{
public:
    LogCapture()
    {
        // _active is set before the handler goes in, so a message logged at once already finds
        // this capture.
        _active = this;
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }

    bool contains(const QString &text) const
    {
        for (const QString &line : _lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    const QStringList &lines() const { return _lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (_active) {
            _active->_lines.append(message);
            // Forwarding each message to the earlier handler keeps it visible in the test output.
            if (_active->_previous)
                _active->_previous(type, context, message);
        }
    }

    QStringList _lines;
    QtMessageHandler _previous = nullptr;
    static inline LogCapture *_active = nullptr;
};

} // namespace tarnquill::test
