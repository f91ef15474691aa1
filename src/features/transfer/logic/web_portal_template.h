#pragma once

#include <QString>

namespace tarnquill {

// The one page of the web portal: a self-contained HTML document from which a browser
// uploads files into this device's receive folder.
class WebPortalTemplate
{
public:
    // `fontStylesheetUrl` is where the page loads its web font from; empty leaves the link
    // out. The page keeps working with system fonts when it cannot be loaded.
    static QString getHtml(const QString &deviceName, const QString &fontStylesheetUrl = defaultFontStylesheetUrl());
    static QString defaultFontStylesheetUrl();
};

} // namespace tarnquill
