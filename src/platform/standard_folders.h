#pragma once

#include <QString>

#include <optional>

namespace tarnquill {

// The user's standard folders. A folder may be reported even when it does not exist yet.
class StandardFolders
{
public:
    virtual ~StandardFolders() = default;
    virtual std::optional<QString> downloads() const = 0;
    virtual std::optional<QString> documents() const = 0;
};

class SystemStandardFolders final : public StandardFolders
{
public:
    std::optional<QString> downloads() const override;
    std::optional<QString> documents() const override;
};

} // namespace tarnquill
