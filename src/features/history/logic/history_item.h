#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tarnquill {

// Stored by position: keep the order.
enum class TransferStatus { completed = 0, failed = 1, cancelled = 2 };
enum class TransferDirection { sent = 0, received = 1 };

// One file of a past transfer.
struct HistoryItem
{
    QString id;
    QString fileName;
    qint64 fileSizeBytes = 0;
    QString deviceName;
    QDateTime timestamp;
    TransferStatus status = TransferStatus::completed;
    TransferDirection direction = TransferDirection::sent;
    std::optional<QString> sessionId;
    std::optional<QString> routeLabel;
    std::optional<QString> receivedFilePath;

    // A completed entry made now, with a fresh id.
    static HistoryItem completedNow(QString fileName, qint64 size, QString deviceName, TransferDirection direction,
                                    std::optional<QString> sessionId, std::optional<QString> routeLabel,
                                    std::optional<QString> receivedFilePath = std::nullopt);

    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument for an object that is not a valid record.
    static HistoryItem fromJson(const nlohmann::ordered_json &object);

    bool operator==(const HistoryItem &) const = default;
};

} // namespace tarnquill
