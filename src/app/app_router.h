#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <optional>
#include <vector>

namespace tarnquill {

// Where the FTP explorer connects to, taken from what came with the navigation and, for
// what is missing there, from the path's query.
struct FtpBrowserParameters
{
    static constexpr int defaultPort = 2121;

    std::optional<QString> host;
    int port = defaultPort;
    std::optional<QString> user;
    std::optional<QString> pass;

    bool operator==(const FtpBrowserParameters &) const = default;
    static FtpBrowserParameters from(const QString &path, const QVariantMap &extra);
};

// The app's one path-based router. Four tabs each keep their own stack of screens; the
// transfer screens and the FTP explorer open full screen above the tabs. Screens
// navigate by path with go (replace the location), push (open above) and pop; the frame
// reads the stacks and shows them.
class AppRouter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    // Full-screen routes above the frame, bottom first: {path, screen, parameters}.
    Q_PROPERTY(QVariantList overlay READ overlay NOTIFY changed)
    // Counts the changes, so that QML bindings calling tabStack() follow them.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    static constexpr int tabCount = 4;

    struct Route
    {
        const char *path;
        const char *screen;
        int tab;            // the tab it opens in, or -1 for full screen
        const char *parent; // the route it opens above within its tab, or nullptr
    };
    static const std::vector<Route> &routes();
    static const Route *find(const QString &path);
    // "/radar" for the platform's "/", else the platform's own initial route.
    static QString initialLocation(const QString &platformRoute);

    struct Entry
    {
        QString path; // as asked for, with its query
        QString screen;
        QVariantMap parameters;
    };

    explicit AppRouter(const QString &platformRoute = QStringLiteral("/"), QObject *parent = nullptr);

    int currentTab() const { return _currentTab; }
    int revision() const { return _revision; }
    QString location() const;
    QVariantList overlay() const;
    const std::vector<Entry> &overlayEntries() const { return _overlay; }
    const std::vector<Entry> &tabEntries(int tab) const { return _tabs.at(std::size_t(tab)); }

    // The paths of a tab's stack, its first screen first.
    Q_INVOKABLE QStringList tabStack(int tab) const;
    Q_INVOKABLE QString screenOf(const QString &path) const;

    // False (and nothing changes) for a path no route knows.
    Q_INVOKABLE bool go(const QString &path, const QVariantMap &extra = {});
    Q_INVOKABLE bool push(const QString &path, const QVariantMap &extra = {});
    // Replaces the screen on top (the progress screen giving way to the success screen).
    Q_INVOKABLE bool replace(const QString &path, const QVariantMap &extra = {});
    // Closes the screen on top: a full-screen route first, else the current tab's top.
    Q_INVOKABLE void pop();
    // Another tab: shows it as it was left. The current tab: back to its first screen.
    Q_INVOKABLE void selectTab(int tab);

signals:
    void changed();

private:
    void _changed();

    std::optional<Entry> _entry(const QString &path, const QVariantMap &extra, const Route **route) const;
    std::vector<Entry> _chain(const Route &route, Entry last) const;

    int _currentTab = 0;
    int _revision = 0;
    std::array<std::vector<Entry>, tabCount> _tabs;
    std::vector<Entry> _overlay;
};

} // namespace tarnquill
