import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// Above the radar: a small chip when direct transfers should work (or the warning was
// closed), the full warning on a network that may block them or after repeated failures.
Item {
    id: guidance
    objectName: "networkGuidance"
    readonly property var shown: SendFlow.guidance
    implicitHeight: shown.compact ? chip.implicitHeight : warning.implicitHeight
    implicitWidth: shown.compact ? chip.implicitWidth : 560

    Rectangle {
        id: chip
        objectName: "guidanceChip"
        visible: guidance.shown.compact
        anchors.horizontalCenter: parent.horizontalCenter
        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: 32
        radius: 16
        readonly property color tone: guidance.shown.restricted ? "#ef4444" : "#22c55e"
        color: Qt.rgba(tone.r, tone.g, tone.b, 0.16)
        border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.5)
        RowLayout {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            Label { text: "◠"; color: chip.tone; font.pixelSize: 14 }
            Label {
                objectName: "guidanceChipText"
                text: guidance.shown.chip || ""
                textFormat: Text.PlainText
                color: chip.tone
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Label { visible: guidance.shown.restricted === true; text: "ⓘ"; color: chip.tone; font.pixelSize: 13 }
        }
        MouseArea {
            anchors.fill: parent
            enabled: guidance.shown.restricted === true
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: SendFlow.expandGuidance()
        }
    }

    Rectangle {
        id: warning
        objectName: "guidanceWarning"
        visible: !guidance.shown.compact
        width: parent.width
        implicitHeight: warningColumn.implicitHeight + 24
        radius: 14
        color: Qt.rgba(0.96, 0.62, 0.04, 0.12)
        border.color: Qt.rgba(0.96, 0.62, 0.04, 0.5)
        ColumnLayout {
            id: warningColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Label { text: "⚠"; color: "#F59E0B"; font.pixelSize: 18 }
                Label {
                    objectName: "guidanceTitle"
                    Layout.fillWidth: true
                    text: guidance.shown.title || ""
                    textFormat: Text.PlainText
                    color: Theme.standard.foreground
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                ToolButton {
                    objectName: "guidanceClose"
                    text: "✕"
                    onClicked: SendFlow.collapseGuidance()
                }
            }
            Label {
                Layout.fillWidth: true
                text: guidance.shown.text || ""
                color: Theme.standard.foreground
                opacity: 0.8
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "guidanceHotspot"
                text: Tr.pick("Open Hotspot Settings", "핫스팟 설정 열기")
                flat: true
                onClicked: SendFlow.openHotspotSettings()
            }
        }
    }
}
