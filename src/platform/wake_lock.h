#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarnquill {

// Keeps the computer awake while a transfer runs.
class WakeLock
{
public:
    virtual ~WakeLock() = default;
    // Throws std::runtime_error when the lock cannot be changed.
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
};

// Asks the desktop over D-Bus: the freedesktop screensaver inhibitor on the session bus,
// else systemd-logind's idle inhibitor on the system bus. Without either (a headless
// machine) it only logs that nothing can be held.
class DbusWakeLock final : public WakeLock
{
public:
    ~DbusWakeLock() override;
    void setEnabled(bool on) override;
    bool isEnabled() const override { return _enabled; }

private:
    bool _enabled = false;
    std::optional<std::uint32_t> _screenSaverCookie;
    int _logindFd = -1;
};

} // namespace tarnquill
