#pragma once

#include "features/home/logic/send_flow_rules.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>

namespace tarnquill {

// Asks a peer's web portal whether it answers: one GET, the body read and thrown away.
// Never throws: every failure becomes the reason. `limit` bounds the connection, the
// request and the response each; the whole check never takes more than three times it.
// A URL without a real host (empty, 0.0.0.0, "Disconnected") is answered without asking.
QCoro::Task<WebPortalAvailability> checkWebPortalAvailability(QUrl url,
                                                              std::chrono::milliseconds limit = std::chrono::seconds(3));

} // namespace tarnquill
