/*
 * Carries one progress report for the file in flight. make derives the fraction done and the rate
 * from raw byte counts and time, and equality is defaulted member-wise.
 */
#pragma once

#include <QString>

namespace tarnquill {

// One report about the file being transferred.
struct TransferProgress
{
    QString fileName;
    qint64 fileSize = 0;
    double fraction = 0;
    double bytesPerSecond = 0;
    qint64 elapsedMs = 0;
    int currentFile = 0;
    int totalFiles = 0;

    static TransferProgress make(const QString &name, qint64 size, qint64 done, qint64 elapsedMs, qint64 index,
                                 qint64 count)
    {
        TransferProgress p;
        p.fileName = name;
        p.fileSize = size;
        // An empty file counts as complete, which avoids a division by zero.
        p.fraction = size == 0 ? 1.0 : double(done) / double(size);
        // The added 0.001 s keeps the divisor positive. For example, 1000 bytes at 0 ms gives
        // 1,000,000 bytes per second.
        p.bytesPerSecond = double(done) / (double(elapsedMs) / 1000.0 + 0.001);
        p.elapsedMs = elapsedMs;
        // index is zero-based, while currentFile is shown counting from 1.
        p.currentFile = int(index + 1);
        p.totalFiles = int(count);
        return p;
    }

    bool operator==(const TransferProgress &) const = default;
};

} // namespace tarnquill
