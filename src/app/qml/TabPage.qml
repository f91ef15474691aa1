import QtQuick
import QtQuick.Controls
import Tarnquill.Core

// The body of one tab until its screen is built: the tab's title, nothing that pretends
// to work.
Item {
    id: page
    property string title

    Label {
        objectName: "pageTitle"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 32
        text: page.title
        textFormat: Text.PlainText
        font.pixelSize: 28
        font.weight: Font.Bold
        color: Theme.standard.foreground
    }
}
