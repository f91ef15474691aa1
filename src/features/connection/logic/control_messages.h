#pragma once

#include "features/connection/logic/protocol/packet.h"
#include "features/transfer/logic/transfer_control.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tarnquill::control {

// Readers of the control messages a peer sends on the session. Absent or null members read
// as none (false, 0); a member of the wrong type throws std::invalid_argument, and the
// message is then dropped whole.

struct IdentityMessage
{
    QString deviceId;
    QString deviceName; // "Unknown Device" when the peer sent none
    std::optional<QString> identityKey;
    std::optional<QString> identitySignature;
};

// A decrypted payload as a JSON object; throws std::invalid_argument for anything else.
nlohmann::ordered_json parseMessage(const QByteArray &opened);

std::optional<QString> text(const nlohmann::ordered_json &message, const char *key);
bool flag(const nlohmann::ordered_json &message, const char *key);
qint64 count(const nlohmann::ordered_json &message, const char *key);

// Nothing for an identity without a device id (it is ignored).
std::optional<IdentityMessage> readIdentity(const nlohmann::ordered_json &message);
// The members shared by transfer_request and transfer_request_start (no files).
IncomingTransferRequest readRequestMembers(const nlohmann::ordered_json &message);
// The `files` list: objects only.
nlohmann::ordered_json readFiles(const nlohmann::ordered_json &message);
TransferResponse readTransferResponse(const nlohmann::ordered_json &message);
// The plaintext refusal of a busy receiver: {"type":"transfer_response","accepted":false,
// "reason":"receiver_busy"}.
bool isPlainBusyResponse(const Packet &packet);

} // namespace tarnquill::control
