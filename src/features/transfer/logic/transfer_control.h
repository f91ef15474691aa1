#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tarnquill {

enum class TransferStateStatus {
    idle,
    connecting,
    waitingForAcceptance,
    conflictsFound,
    inProgress,
    completed,
    failed
};

// A transfer holds the session while it connects, waits for an answer, asks about
// conflicts or streams.
inline bool isActiveTransferStatus(TransferStateStatus status)
{
    return status == TransferStateStatus::connecting || status == TransferStateStatus::waitingForAcceptance ||
           status == TransferStateStatus::conflictsFound || status == TransferStateStatus::inProgress;
}

// An offer of files from the peer, whole or assembled from pages.
struct IncomingTransferRequest
{
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    std::optional<QString> targetDeviceId;
    std::optional<QString> sessionId;
    std::optional<QString> senderDeviceId;
    std::optional<QString> operationId;
    bool isContinuation = false;
    bool hasMoreBatches = false;
};

struct TransferResponse
{
    bool accepted = false;
    std::optional<nlohmann::ordered_json> actions;
    std::optional<QString> sessionId;
    std::optional<QString> reason;
};

// What the session controller needs of the transfer controller: whether a transfer holds
// the session, and where the transfer messages it receives go.
class TransferControl
{
public:
    virtual ~TransferControl() = default;

    virtual TransferStateStatus transferStatus() const = 0;
    virtual bool isWaitingForContinuationConnection() const = 0;
    virtual void handleIncomingRequest(const IncomingTransferRequest &request) = 0;
    virtual void handleResponse(const TransferResponse &response) = 0;
    virtual void handleRemoteSessionReset() = 0;
};

} // namespace tarnquill
