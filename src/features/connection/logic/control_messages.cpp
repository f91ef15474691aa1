/*
 * Reads the JSON control messages a peer sends on the session into plain values and structs.
 * parseMessage turns decrypted bytes into an object, and any failure comes out as
 * std::invalid_argument. The readers then take members through the jsonfield helpers and fall back
 * to a default when there is no value. isPlainBusyResponse works on a raw Packet instead, for the
 * refusal a busy receiver sends without encryption.
 */
#include "features/connection/logic/control_messages.h"

#include "core/json_fields.h"

#include <stdexcept>

namespace tarnquill::control {

using json = nlohmann::ordered_json;

json parseMessage(const QByteArray &opened)
{
    // The parser runs with exceptions off, so malformed text turns into a discarded value and then
    // a single invalid_argument. For example, "[1]" parses but is rejected because it is not an
    // object.
    json message = json::parse(opened.constBegin(), opened.constEnd(), nullptr, false);
    if (message.is_discarded())
        throw std::invalid_argument("the message is not valid JSON");
    if (!message.is_object())
        throw std::invalid_argument("the message is not a JSON object");
    return message;
}

std::optional<QString> text(const json &message, const char *key)
{
    return jsonfield::optionalText(message, key);
}

bool flag(const json &message, const char *key)
{
    // When the helper gives no value, the flag reads as false; count reads 0 the same way.
    return jsonfield::optionalBool(message, key).value_or(false);
}

qint64 count(const json &message, const char *key)
{
    return jsonfield::optionalInteger(message, key).value_or(0);
}

// Only device_id is required. The name falls back to a default, and key and signature stay empty
// when absent.
std::optional<IdentityMessage> readIdentity(const json &message)
{
    const auto id = text(message, "device_id");
    if (!id)
        return std::nullopt;
    return IdentityMessage{*id, text(message, "device_name").value_or(QStringLiteral("Unknown Device")),
                           text(message, "identity_key"), text(message, "identity_sig")};
}

// Every member is optional and the two flags default to false; the files list is read separately
// by readFiles.
IncomingTransferRequest readRequestMembers(const json &message)
{
    IncomingTransferRequest request;
    request.targetDeviceId = text(message, "target_device_id");
    request.sessionId = text(message, "session_id");
    request.senderDeviceId = text(message, "sender_device_id");
    request.operationId = text(message, "operation_id");
    request.isContinuation = flag(message, "is_continuation");
    request.hasMoreBatches = flag(message, "has_more_batches");
    return request;
}

// A missing or null files member gives an empty array. A list is returned only after every entry
// has been checked to be an object.
json readFiles(const json &message)
{
    const auto it = message.find("files");
    if (it == message.end() || it->is_null())
        return json::array();
    if (!it->is_array())
        throw std::invalid_argument("files is not a list");
    for (const auto &file : *it) {
        if (!file.is_object())
            throw std::invalid_argument("files holds something that is not an object");
    }
    return *it;
}

TransferResponse readTransferResponse(const json &message)
{
    TransferResponse response;
    response.accepted = flag(message, "accepted");
    const auto actions = message.find("actions");
    // An actions member of any type other than an object is ignored rather than thrown on.
    if (actions != message.end() && actions->is_object())
        response.actions = *actions;
    response.sessionId = text(message, "session_id");
    response.reason = text(message, "reason");
    return response;
}

// Each of the three members is compared by value, so a response with extra members still matches.
// A packet that is not json, or whose payload is not an object, never matches.
bool isPlainBusyResponse(const Packet &packet)
{
    const auto content = packet.jsonContent();
    if (!content)
        return false;
    const auto type = content->find("type");
    const auto accepted = content->find("accepted");
    const auto reason = content->find("reason");
    return type != content->end() && *type == "transfer_response" && accepted != content->end() && *accepted == false &&
           reason != content->end() && *reason == "receiver_busy";
}

} // namespace tarnquill::control
