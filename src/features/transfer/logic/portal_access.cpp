/*
 * Reads request targets and decides whether a portal request carries the access token. targetPath
 * and queryParameter split and decode the raw target, and isAuthorizedRequest checks the header,
 * cookie and optionally query forms of the token.
 */
#include "features/transfer/logic/portal_access.h"

#include "features/security/logic/crypto.h"

#include <QList>
#include <QUrl>

namespace tarnquill {

QByteArray targetPath(const QByteArray &target)
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

std::optional<QString> queryParameter(const QByteArray &target, const QString &name)
{
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return std::nullopt;
    QByteArray query = target.mid(mark + 1);
    const qsizetype fragment = query.indexOf('#');
    if (fragment >= 0)
        query.truncate(fragment);
    for (QByteArray pair : query.split('&')) {
        // "+" becomes a space before percent-decoding, so "%2B" still decodes to a literal "+";
        // "a+b%20c" gives "a b c".
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        if (QUrl::fromPercentEncoding(key) != name)
            continue;
        // A bare key such as "?token" counts as present with an empty value, unlike an absent key,
        // which gives nothing.
        return equals < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(equals + 1));
    }
    return std::nullopt;
}

bool isAuthorizedRequest(const PortalRequestHead &head, const QString &token, bool queryTokenCounts)
{
    // An empty configured token admits no request at all.
    if (token.isEmpty())
        return false;
    const QByteArray expected = token.toUtf8();
    // Every source is checked without returning early; the header must be exactly "Bearer "
    // followed by the token, with the scheme case-sensitive.
    bool authorized = crypto::constantTimeEquals(head.authorization, QByteArrayLiteral("Bearer ") + expected);
    for (const QByteArray &piece : head.cookie.split(';')) {
        const QList<QByteArray> parts = piece.trimmed().split('=');
        // A piece like "auth_token=a=b" splits into three parts and is ignored.
        if (parts.size() == 2 && parts[0] == "auth_token" && crypto::constantTimeEquals(parts[1], expected))
            authorized = true;
    }
    if (queryTokenCounts) {
        const auto query = queryParameter(head.target, QStringLiteral("token"));
        if (query && crypto::constantTimeEquals(query->toUtf8(), expected))
            authorized = true;
    }
    return authorized;
}

} // namespace tarnquill
