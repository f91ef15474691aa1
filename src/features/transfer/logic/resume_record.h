#pragma once

#include <QString>

#include <optional>

namespace tarnquill {

// What a partial file was receiving, kept in a small file beside it. A partial file is
// continued only for an offer of the same file (same size and modification time, same
// sender); a partial left by another file of the same name starts over instead of being
// finished with a foreign tail.
struct ResumeRecord
{
    qint64 size = 0;
    std::optional<qint64> lastModifiedMillis;
    std::optional<QString> senderDeviceId;

    bool operator==(const ResumeRecord &) const = default;

    static QString pathFor(const QString &partialPath);
    // Nothing when the file is missing or unreadable.
    static std::optional<ResumeRecord> read(const QString &partialPath);
    // Throws TransferError when it cannot be written.
    void write(const QString &partialPath) const;
    static void remove(const QString &partialPath);
};

} // namespace tarnquill
