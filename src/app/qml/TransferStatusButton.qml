import QtQuick
import QtQuick.Controls
import Tarnquill.Core

// The floating button shown while a transfer waits or runs: a ring around an arrow (up
// when sending, down when receiving) and the state in words; it reopens the progress
// screen.
AbstractButton {
    id: button
    readonly property var view: TransferModel.view
    implicitWidth: row.implicitWidth + 32
    implicitHeight: 56

    background: Rectangle {
        radius: 28
        color: Theme.neon.surface
        border.color: Theme.neon.seed
        border.width: 1
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 12

            Item {
                width: 36
                height: 36
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    anchors.fill: parent
                    running: button.view.waiting
                    visible: button.view.waiting
                }
                ProgressRing {
                    anchors.fill: parent
                    visible: !button.view.waiting
                    value: button.view.fraction
                    lineWidth: 3
                }
                Label {
                    objectName: "statusButtonIcon"
                    anchors.centerIn: parent
                    text: button.view.isSender ? "↑" : "↓"
                    color: Theme.neon.seed
                    font.pixelSize: 18
                    font.bold: true
                }
            }
            Label {
                objectName: "statusButtonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: button.view.statusButtonLabel
                textFormat: Text.PlainText
                color: Theme.standard.foreground
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
    }
}
