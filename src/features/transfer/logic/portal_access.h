#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnquill {

// What the web portal and its WebSocket entry read from a request to let it in.
struct PortalRequestHead
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray authorization;
    QByteArray cookie; // every "Cookie" header, joined by "; "
};

// The path of a request target, without its query.
QByteArray targetPath(const QByteArray &target);
// A query parameter of a request target, decoded ("+" is a space, as forms send it), or
// nothing when absent.
std::optional<QString> queryParameter(const QByteArray &target, const QString &name);

// The request carries the token as "Authorization: Bearer TOKEN" or in the "auth_token"
// cookie, or, where `queryTokenCounts`, as the `token` query parameter. Comparisons take
// the same time wherever the texts differ.
bool isAuthorizedRequest(const PortalRequestHead &head, const QString &token, bool queryTokenCounts);

} // namespace tarnquill
