#pragma once

#include "features/connection/logic/protocol/packet.h"
#include "features/transfer/logic/transfer_messages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <optional>

namespace tarnquill {

// The receiving side of a transfer as a state machine over decrypted packets: no file
// open → header handled (partial file open) → data until the announced size → finished
// (renamed). It touches only files; what must be said to the peer or reported comes back
// as a Step for the caller to carry out, in order.
class FileReceiver
{
public:
    struct Ack
    {
        QString name;
        qint64 index = 0;
        qint64 size = 0;
        bool ok = false;
    };
    struct Progress
    {
        QString name;
        qint64 size = 0;
        qint64 done = 0;
        qint64 elapsedMs = 0;
        qint64 index = 0;
        qint64 totalCount = 0;
    };
    struct Step
    {
        std::optional<Progress> progress;
        std::optional<Ack> ack;
        // (transfer name, announced size) of a file that finished.
        std::optional<std::pair<QString, qint64>> fileComplete;
        // Said after the acknowledgement: the reception fails with this text.
        std::optional<QString> failure;
        std::optional<QString> resendSessionId;
        bool completed = false;
        bool remoteReset = false;
    };

    // `senderDeviceId` identifies the offer for resuming partial files.
    FileReceiver(QString folder, std::optional<QString> senderDeviceId);
    ~FileReceiver();

    const QString &folder() const { return _folder; }
    // Creates the receive folder with its parents. Throws TransferError.
    void prepare();
    // Throws TransferError when the reception must fail.
    Step handle(const Packet &packet);
    // The payload of a binary packet: the next bytes of the open file.
    Step handleData(const char *data, qint64 length);
    // Closes the open partial file, keeping what it holds.
    void closeOpenFile();
    bool hasOpenFile() const { return _file.isOpen(); }
    // Why the reception failed when the stream ended now.
    QString endOfStreamError() const;

    QString pathFor(const QString &fileName) const;

private:
    Step _startFile(const nlohmann::ordered_json &message);
    Step _finishCurrent(bool ok);
    void _finishReceivedFile();

    QString _folder;
    std::optional<QString> _senderDeviceId;
    transfer::FileHeader _header;
    QString _baseName;
    QString _partialPath;
    QFile _file;
    bool _recordWritten = false;
    qint64 _received = 0;
    qint64 _sinceFlush = 0;
    QElapsedTimer _started;
};

} // namespace tarnquill
