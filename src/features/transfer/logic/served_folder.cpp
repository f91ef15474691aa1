/*
 * Confines client-supplied names to a served folder. resolve rejects empty names, control
 * characters and names starting at a root, joins the name to the root, cleans it, then requires it
 * to lie strictly inside both by text and, through staysInsideOnDisk, after links are followed.
 * resolveVirtual first applies the FTP-style normalizeVirtualPath, so ".." can never climb above
 * the virtual root.
 */
#include "features/transfer/logic/served_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tarnquill {

namespace {

bool isInside(const QString &path, const QString &folder, bool allowEqual)
{
    if (path == folder)
        return allowEqual;
    // The trailing "/" keeps "/srv/ab" from counting as inside "/srv/a".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

bool startsAtRoot(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return true;
    // A drive ("C:") or a drive-relative path means the same on a Windows peer.
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

} // namespace

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        // Characters below 0x20, including NUL, and DEL count as control characters.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

ServedFolder::ServedFolder(const QString &root)
    : _root(QDir::cleanPath(QFileInfo(root).absoluteFilePath()))
{}

std::optional<QString> ServedFolder::resolve(const QString &relative) const
{
    if (relative.isEmpty() || hasControlCharacter(relative))
        return std::nullopt;
    QString name = relative;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (startsAtRoot(name))
        return std::nullopt;
    // Root "/srv" with "sub/../x.txt" gives "/srv/x.txt"; "../x" cleans to "/x" and "." to "/srv",
    // and both are refused as not strictly inside.
    const QString target = QDir::cleanPath(_root + QLatin1Char('/') + name);
    if (!isInside(target, _root, false) || !staysInsideOnDisk(target))
        return std::nullopt;
    return target;
}

std::optional<QString> ServedFolder::resolveVirtual(const QString &virtualPath) const
{
    const QString clean = normalizeVirtualPath(QStringLiteral("/"), virtualPath);
    // "/a/../.." normalizes to "/", which stands for the folder itself.
    if (clean == QLatin1String("/"))
        return _root;
    return resolve(clean.mid(1));
}

bool ServedFolder::staysInsideOnDisk(const QString &path) const
{
    // Compared against the root's canonical form, so a root reached through a link still matches
    // its own contents.
    const QString realRoot = QFileInfo(_root).exists() ? QFileInfo(_root).canonicalFilePath() : _root;
    // The deepest part of the path that exists (or is a link, even a dangling one) decides:
    // its canonical form has every link below the folder resolved.
    QString probe = path;
    // Walks from the path up towards the root; for "/srv/a/b.txt" where "/srv/a" links to "/etc",
    // the first existing part is "/srv/a", its canonical "/etc" lies outside, and the result is
    // false.
    while (isInside(probe, _root, false)) {
        const QFileInfo info(probe);
        if (info.exists() || info.isSymLink()) {
            const QString real = info.canonicalFilePath();
            if (real.isEmpty())
                return false; // a link to nowhere: writing would create its target
            // The path itself must be strictly inside the folder, while an existing ancestor may
            // resolve to the folder itself.
            return isInside(real, realRoot, probe != path);
        }
        probe = QFileInfo(probe).path();
    }
    // Nothing below the root exists yet, so nothing on disk can lead outside.
    return true;
}

QString normalizeVirtualPath(const QString &current, const QString &path)
{
    QString joined = path;
    joined.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!joined.startsWith(QLatin1Char('/')))
        joined = current + QLatin1Char('/') + joined;
    QStringList parts;
    for (const QString &piece : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(piece);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

} // namespace tarnquill
