/*
 * Provides fake platform services and a per-test sandbox for building a full AppContainer. Tests
 * set the fakes' public fields to control what the app sees: the device name, the standard folders
 * and the languages. They read FakeWakeLock to check how the app used it. Sandbox owns a temporary
 * root folder, and platform() and config() point the container at the fakes and at folders inside
 * that root. container() builds the container from both.
 */
#pragma once

#include "core/app_config.h"
#include "core/app_container.h"
#include "platform/platform.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tarnquill::test {

class FakeDeviceInfo final : public DeviceInfo
{
public:
    QString name = QStringLiteral("test-host");
    bool fails = false;
    QString computerName() const override
    {
        // Setting fails lets a test take the path where the device name cannot be read.
        if (fails)
            throw std::runtime_error("no device information");
        return name;
    }
};

class FakeFolders final : public StandardFolders
{
public:
    // An empty optional stands for a platform without that folder; tests reset these fields to
    // check that case.
    std::optional<QString> downloadsPath;
    std::optional<QString> documentsPath;
    std::optional<QString> downloads() const override { return downloadsPath; }
    std::optional<QString> documents() const override { return documentsPath; }
};

class FakeLocale final : public SystemLocale
{
public:
    QStringList languages{QStringLiteral("en-US")};
    QStringList preferredLanguages() const override { return languages; }
};

class FakeWakeLock final : public WakeLock
{
public:
    bool enabled = false;
    int changes = 0;
    void setEnabled(bool on) override
    {
        // Only real switches are counted, so repeated values are ignored: enable, enable, then
        // disable gives changes == 2.
        if (on != enabled)
            ++changes;
        enabled = on;
    }
    bool isEnabled() const override { return enabled; }
};

// A temporary home for one test: a profile folder, a Downloads and a Documents folder
// (Downloads is not created: the app must create it), and fakes for the platform.
struct Sandbox
{
    QTemporaryDir root;
    std::shared_ptr<FakeDeviceInfo> deviceInfo = std::make_shared<FakeDeviceInfo>();
    std::shared_ptr<FakeFolders> folders = std::make_shared<FakeFolders>();
    std::shared_ptr<FakeLocale> locale = std::make_shared<FakeLocale>();
    std::shared_ptr<FakeWakeLock> wakeLock = std::make_shared<FakeWakeLock>();

    Sandbox()
    {
        if (!root.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        folders->downloadsPath = path(QStringLiteral("home/Downloads"));
        folders->documentsPath = path(QStringLiteral("home/Documents"));
        QDir().mkpath(*folders->documentsPath);
    }

    QString path(const QString &relative) const { return QDir(root.path()).filePath(relative); }
    QString profile() const { return path(QStringLiteral("profile")); }
    // A folder made inside the sandbox; returns its path.
    QString makeFolder(const QString &relative) const
    {
        const QString folder = path(relative);
        QDir().mkpath(folder);
        return folder;
    }

    Platform platform() const { return Platform{deviceInfo, folders, locale, wakeLock}; }

    // This sandbox's profile, every server on a free port of the loopback interface only.
    AppConfig config() const
    {
        AppConfig config;
        config.profileDir = profile();
        // Port 0 lets the system pick a free port for each server, so sandboxes running side by
        // side do not collide. The listen address keeps every server on loopback.
        config.sessionPort = 0;
        config.portalPort = 0;
        config.webSocketPort = 0;
        config.ftpPort = 0;
        config.listenAddress = QStringLiteral("127.0.0.1");
        config.portalFontUrl.clear();
        return config;
    }

    std::unique_ptr<AppContainer> container() const { return std::make_unique<AppContainer>(config(), platform()); }
};

} // namespace tarnquill::test
