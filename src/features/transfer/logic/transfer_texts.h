#pragma once

#include "features/transfer/logic/transfer_progress.h"

#include <QString>

#include <optional>

namespace tarnquill {

// The texts the transfer screens show for sizes, speeds, durations and progress: one
// place, so the prompt, the progress and success screens, the status button and the
// history all say the same thing the same way.
namespace TransferTexts {

// "512 B", "1.5 KB", "3.0 MB", "1.2 GB" (binary units, one decimal from KB on).
QString size(double bytes);
// The progress screen's speed: "0 KB/s" with no report; "500.0 B/s", "12.5 KB/s", "1.0 MB/s".
QString progressSpeed(std::optional<double> bytesPerSecond);
// The success screen's speed: "-" with no report or no positive value; "500 B/s",
// "12.5 KB/s", "3.0 MB/s", "1.1 GB/s".
QString successSpeed(std::optional<double> bytesPerSecond);
// "-" with no report or under 1 ms; "<1s"; "42s"; "1m 0s"; "1h 0m".
QString duration(std::optional<qint64> milliseconds);
// The fraction as a whole percentage, cut (not rounded) and kept within 0..100.
int percent(double fraction);
// The message bar of a failed transfer; `korean` picks the language.
QString progressError(const std::optional<QString> &message, bool korean);

} // namespace TransferTexts
} // namespace tarnquill
