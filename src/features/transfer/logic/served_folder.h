#pragma once

#include <QString>

#include <optional>

namespace tarnquill {

// Where a name sent by a client of the web portal or the FTP server may land: strictly
// below the served folder, never outside it, not by "..", an absolute path, a
// backslash, a NUL or a symbolic link that points elsewhere.
class ServedFolder
{
public:
    explicit ServedFolder(const QString &root);

    // The folder itself in clean absolute form.
    const QString &root() const { return _root; }

    // `relative` joined to the folder, or nothing when the result would not lie strictly
    // inside it. Backslashes count as separators, as they do for clients on Windows; a
    // name that starts at a root ("/x", "C:x") or holds a control character is refused.
    std::optional<QString> resolve(const QString &relative) const;

    // The same for a path that the FTP server has already made absolute below its own
    // "/" (which stands for the folder); "/" itself resolves to the folder.
    std::optional<QString> resolveVirtual(const QString &virtualPath) const;

    // Whether the parts of `path` that exist (after following every link) still lie
    // inside the folder. `path` must already be lexically inside.
    bool staysInsideOnDisk(const QString &path) const;

private:
    QString _root;
};

// "/" joined with `path` relative to `current`, with "." and ".." applied and never
// climbing above "/". Backslashes count as separators.
QString normalizeVirtualPath(const QString &current, const QString &path);

// True for text that must never reach a file name: NUL and the other control characters.
bool hasControlCharacter(const QString &text);

} // namespace tarnquill
