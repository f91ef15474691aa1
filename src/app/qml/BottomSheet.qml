import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// A sheet that rises from the bottom edge: frosted glass over the window, a small drag
// bar on top, then its content in a column.
Drawer {
    id: sheet
    default property alias body: column.data
    edge: Qt.BottomEdge
    width: parent ? parent.width : 0
    height: Math.min(layout.implicitHeight + 40, parent ? parent.height * 0.9 : 600)
    background: GlassPanel {
        id: glass
        // The window's content, found from the panel (an item; the sheet itself is not),
        // and only while showing: a window being torn down must not be drawn from.
        backdrop: sheet.visible ? glass.ApplicationWindow.contentItem : null
        tint: Theme.standard.surface
        fillOpacity: 0.92
        radius: 20
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 20
        anchors.topMargin: 12
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 40
            height: 4
            radius: 2
            color: Theme.standard.divider
        }
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
        }
    }
}
