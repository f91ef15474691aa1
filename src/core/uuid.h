#pragma once

#include <QString>

namespace tarnquill {

// A random (version 4) UUID from the operating system's secure random source, in its
// 36-character lower-case form.
QString createUuidV4();

} // namespace tarnquill
