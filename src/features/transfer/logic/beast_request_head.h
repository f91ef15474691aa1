/*
 * Copies a Beast request's method, target, Authorization header and cookies into QByteArray fields
 * of a PortalRequestHead for the portal's admission check.
 */
#pragma once

#include "features/transfer/logic/portal_access.h"

#include <boost/beast/http/message.hpp>

namespace tarnquill {

// The parts of a parsed request head that decide whether it is let in.
template <class Body, class Fields>
PortalRequestHead portalRequestHead(const boost::beast::http::request<Body, Fields> &request)
{
    const auto bytes = [](boost::beast::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); };
    PortalRequestHead head;
    head.method = bytes(request.method_string());
    head.target = bytes(request.target());
    // Only the first Authorization field is taken.
    const auto authorization = request.find(boost::beast::http::field::authorization);
    if (authorization != request.end())
        head.authorization = bytes(authorization->value());
    // Several Cookie header lines are joined with "; ", so "a=1" and "b=2" become "a=1; b=2",
    // matching a single combined header.
    const auto cookies = request.equal_range(boost::beast::http::field::cookie);
    for (auto it = cookies.first; it != cookies.second; ++it) {
        if (!head.cookie.isEmpty())
            head.cookie += "; ";
        head.cookie += bytes(it->value());
    }
    return head;
}

} // namespace tarnquill
