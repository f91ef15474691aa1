/*
 * Maps app paths to screens and keeps the navigation state that the frame shows. A fixed route
 * table gives each path a screen, a tab (0 to 3, or -1 for full screen) and an optional parent
 * route in the same tab. go, push and replace look the path up through _entry and then change
 * either the full-screen overlay or that route's tab stack. Each change that succeeds ends in
 * _changed, which bumps the revision and emits changed. The constructor seeds every tab with its
 * root screen before the first go, so a tab stack is never empty afterwards.
 */
#include "app/app_router.h"

#include "core/log.h"

#include <QUrl>
#include <QUrlQuery>

namespace tarnquill {

namespace {

// Route matching ignores the query: "/ftp-browser?host=a" gives "/ftp-browser", and a path without
// '?' comes back unchanged.
QString pathOnly(const QString &path)
{
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    return query < 0 ? path : path.left(query);
}

// A valid, non-null value in extra wins over the query. A null or invalid one falls through to the
// query, whose value comes back fully decoded ("a%20b" gives "a b"). When neither source has the
// key, the result is nullopt.
std::optional<QString> text(const QVariantMap &extra, const QUrlQuery &query, const QString &key)
{
    const auto it = extra.find(key);
    if (it != extra.end() && it->isValid() && !it->isNull())
        return it->toString();
    if (query.hasQueryItem(key))
        return query.queryItemValue(key, QUrl::FullyDecoded);
    return std::nullopt;
}

// A whole number, or a text holding one; anything else is no port.
std::optional<int> portNumber(const QVariant &value)
{
    // Integer types pass only if they fit an int. A double passes only when it is whole and within
    // 0..65535, so 8080.0 gives 8080 but 8080.5 or -1.0 give none. A string must parse whole:
    // "2121" gives 2121, "21x" gives none.
    bool ok = false;
    int number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toInt(&ok);
        break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        ok = d == double(qint64(d)) && d >= 0 && d <= 65535;
        number = int(d);
        break;
    }
    case QMetaType::QString:
        number = value.toString().toInt(&ok);
        break;
    default:
        break;
    }
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

FtpBrowserParameters FtpBrowserParameters::from(const QString &path, const QVariantMap &extra)
{
    const qsizetype at = path.indexOf(QLatin1Char('?'));
    // The query is everything after the first '?'. A path without one yields an empty query, so
    // only extra can supply values.
    const QUrlQuery query(at < 0 ? QString() : path.mid(at + 1));
    FtpBrowserParameters parameters;
    parameters.host = text(extra, query, QStringLiteral("host"));
    parameters.user = text(extra, query, QStringLiteral("user"));
    parameters.pass = text(extra, query, QStringLiteral("pass"));
    std::optional<int> given;
    // Unlike text(), a "port" key in extra hides the query's port even when its value is
    // unreadable.
    if (extra.contains(QStringLiteral("port")))
        given = portNumber(extra.value(QStringLiteral("port")));
    else if (query.hasQueryItem(QStringLiteral("port")))
        given = portNumber(query.queryItemValue(QStringLiteral("port")));
    // A missing or unreadable port falls back to 2121.
    parameters.port = given.value_or(defaultPort);
    return parameters;
}

const std::vector<AppRouter::Route> &AppRouter::routes()
{
    // Order matters: the constructor takes the first parentless route of each tab as that tab's
    // root. "/settings/trusted" opens above "/settings" in tab 3.
    static const std::vector<Route> table{
        {"/radar", "RadarScreen", 0, nullptr},
        {"/history", "HistoryScreen", 1, nullptr},
        {"/files", "LocalFileBrowserScreen", 2, nullptr},
        {"/settings", "SettingsScreen", 3, nullptr},
        {"/settings/trusted", "TrustedDevicesScreen", 3, "/settings"},
        {"/transfer/progress", "TransferProgressScreen", -1, nullptr},
        {"/transfer/success", "TransferSuccessScreen", -1, nullptr},
        {"/ftp-browser", "FtpBrowserScreen", -1, nullptr},
    };
    return table;
}

const AppRouter::Route *AppRouter::find(const QString &path)
{
    // The returned pointer points into the static table, so it stays valid for the life of the
    // process.
    const QString bare = pathOnly(path);
    for (const Route &route : routes()) {
        if (bare == QLatin1String(route.path))
            return &route;
    }
    return nullptr;
}

QString AppRouter::initialLocation(const QString &platformRoute)
{
    return platformRoute == QLatin1String("/") ? QStringLiteral("/radar") : platformRoute;
}

AppRouter::AppRouter(const QString &platformRoute, QObject *parent) : QObject(parent)
{
    // Gives each tab a root entry. pop and replace rely on this root, and pop never removes it.
    for (int tab = 0; tab < tabCount; ++tab) {
        for (const Route &route : routes()) {
            if (route.tab == tab && !route.parent) {
                _tabs[std::size_t(tab)] = {Entry{QLatin1String(route.path), QLatin1String(route.screen), {}}};
                break;
            }
        }
    }
    // An unknown platform route is logged by _entry and replaced by "/radar".
    if (!go(initialLocation(platformRoute)))
        go(QStringLiteral("/radar"));
}

std::optional<AppRouter::Entry> AppRouter::_entry(const QString &path, const QVariantMap &extra,
                                                  const Route **found) const
{
    // *found is set only on success, so callers read it only when an entry comes back.
    const Route *route = find(path);
    if (!route) {
        logLine(QStringLiteral("AppRouter"), QStringLiteral("No screen for ") + path);
        return std::nullopt;
    }
    *found = route;
    // The entry keeps the path as asked, query included. location() therefore reports the query
    // too.
    Entry entry{path, QLatin1String(route->screen), {}};
    if (QLatin1String(route->path) == QLatin1String("/ftp-browser")) {
        const FtpBrowserParameters p = FtpBrowserParameters::from(path, extra);
        if (p.host)
            entry.parameters[QStringLiteral("host")] = *p.host;
        // The port is always present (2121 by default), while host, user and pass appear only when
        // given.
        entry.parameters[QStringLiteral("port")] = p.port;
        if (p.user)
            entry.parameters[QStringLiteral("user")] = *p.user;
        if (p.pass)
            entry.parameters[QStringLiteral("pass")] = *p.pass;
    }
    return entry;
}

// A tab route with the routes it opens above, its tab's first screen first.
std::vector<AppRouter::Entry> AppRouter::_chain(const Route &route, Entry last) const
{
    std::vector<Entry> chain{std::move(last)};
    // Follows parent links upward, putting each ancestor in front, so "/settings/trusted" yields
    // [/settings, /settings/trusted]. Ancestors carry no parameters.
    for (const Route *at = &route; at->parent;) {
        at = find(QLatin1String(at->parent));
        chain.insert(chain.begin(), Entry{QLatin1String(at->path), QLatin1String(at->screen), {}});
    }
    return chain;
}

QString AppRouter::location() const
{
    // An open full-screen route hides the tabs, so its top is the location.
    if (!_overlay.empty())
        return _overlay.back().path;
    return _tabs[std::size_t(_currentTab)].back().path;
}

QVariantList AppRouter::overlay() const
{
    QVariantList list;
    for (const Entry &entry : _overlay)
        list.append(QVariantMap{{QStringLiteral("path"), entry.path},
                                {QStringLiteral("screen"), entry.screen},
                                {QStringLiteral("parameters"), entry.parameters}});
    return list;
}

QStringList AppRouter::tabStack(int tab) const
{
    QStringList paths;
    // An out-of-range tab gives an empty list rather than throwing, unlike tabEntries().
    if (tab < 0 || tab >= tabCount)
        return paths;
    for (const Entry &entry : _tabs[std::size_t(tab)])
        paths.append(entry.path);
    return paths;
}

QString AppRouter::screenOf(const QString &path) const
{
    const Route *route = find(path);
    return route ? QLatin1String(route->screen) : QString();
}

bool AppRouter::go(const QString &path, const QVariantMap &extra)
{
    const Route *route = nullptr;
    std::optional<Entry> entry = _entry(path, extra, &route);
    if (!entry)
        return false;
    // A full-screen route replaces the whole overlay with itself and leaves the tabs alone. A tab
    // route closes the overlay, switches tab and rebuilds that tab as its parent chain.
    if (route->tab < 0) {
        _overlay = {std::move(*entry)};
    } else {
        _overlay.clear();
        _currentTab = route->tab;
        _tabs[std::size_t(route->tab)] = _chain(*route, std::move(*entry));
    }
    _changed();
    return true;
}

bool AppRouter::push(const QString &path, const QVariantMap &extra)
{
    const Route *route = nullptr;
    std::optional<Entry> entry = _entry(path, extra, &route);
    if (!entry)
        return false;
    // Unlike go, a tab route is pushed onto its tab's existing stack, without its parent chain.
    if (route->tab < 0) {
        _overlay.push_back(std::move(*entry));
    } else {
        _overlay.clear();
        _currentTab = route->tab;
        _tabs[std::size_t(route->tab)].push_back(std::move(*entry));
    }
    _changed();
    return true;
}

bool AppRouter::replace(const QString &path, const QVariantMap &extra)
{
    const Route *route = nullptr;
    std::optional<Entry> entry = _entry(path, extra, &route);
    if (!entry)
        return false;
    // With an empty overlay, a full-screen replace simply opens the route.
    if (route->tab < 0 && !_overlay.empty()) {
        _overlay.back() = std::move(*entry);
    } else if (route->tab < 0) {
        _overlay.push_back(std::move(*entry));
    } else {
        std::vector<Entry> &stack = _tabs[std::size_t(route->tab)];
        _overlay.clear();
        _currentTab = route->tab;
        // The root is replaced only through the chain rebuild, so the root is never lost. For
        // example, replacing with "/settings/trusted" on [/settings] gives [/settings,
        // /settings/trusted].
        if (stack.size() > 1)
            stack.back() = std::move(*entry);
        else
            stack = _chain(*route, std::move(*entry));
    }
    _changed();
    return true;
}

void AppRouter::_changed()
{
    // QML bindings that call tabStack() depend on revision, so bumping it makes them re-evaluate.
    ++_revision;
    emit changed();
}

void AppRouter::pop()
{
    // When the only thing left is the root of the current tab, pop changes nothing and emits no
    // signal.
    if (!_overlay.empty()) {
        _overlay.pop_back();
    } else if (_tabs[std::size_t(_currentTab)].size() > 1) {
        _tabs[std::size_t(_currentTab)].pop_back();
    } else {
        return;
    }
    _changed();
}

void AppRouter::selectTab(int tab)
{
    if (tab < 0 || tab >= tabCount)
        return;
    std::vector<Entry> &stack = _tabs[std::size_t(tab)];
    // Reselecting the current tab trims it to its root screen. The overlay is left open, and
    // changed is emitted even when nothing moved.
    if (tab == _currentTab && stack.size() > 1)
        stack.erase(stack.begin() + 1, stack.end());
    _currentTab = tab;
    _changed();
}

} // namespace tarnquill
