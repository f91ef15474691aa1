import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// One choice of a sheet: a round glyph, a title and a line under it.
ItemDelegate {
    id: entry
    property string glyph
    property color glyphColour: Theme.standard.seed
    property string title
    property string subtitle
    Layout.fillWidth: true
    leftPadding: 12
    rightPadding: 12
    background: Rectangle {
        radius: 14
        color: entry.down ? Qt.rgba(1, 1, 1, 0.10) : (entry.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent")
    }
    contentItem: RowLayout {
        spacing: 14
        Rectangle {
            width: 40
            height: 40
            radius: 20
            color: Qt.rgba(entry.glyphColour.r, entry.glyphColour.g, entry.glyphColour.b, 0.18)
            Label {
                anchors.centerIn: parent
                text: entry.glyph
                color: entry.glyphColour
                font.pixelSize: 18
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: entry.title
                color: Theme.standard.foreground
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: entry.subtitle !== ""
                text: entry.subtitle
                color: Theme.standard.foreground
                opacity: 0.65
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}
