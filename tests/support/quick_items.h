#pragma once

#include <QQuickItem>
#include <QString>

namespace tarnquill::test {

// Items made by a Repeater have a visual parent but no QObject parent, so the search
// walks the item tree.
inline QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace tarnquill::test
