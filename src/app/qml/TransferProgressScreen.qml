import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// The running transfer: its ring, the route and speed, the current file; Cancel ends it,
// Minimize only closes this screen.
Rectangle {
    id: screen
    objectName: "transferProgressScreen"
    property var parameters: ({})
    readonly property var view: TransferModel.view
    color: Theme.neon.background

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "closeButton"
                text: "✕"
                onClicked: Router.pop()
            }
            Item { Layout.fillWidth: true }
            ToolButton { text: "?"; enabled: false }
        }

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 220
            implicitHeight: 220
            ProgressRing {
                anchors.fill: parent
                value: screen.view.fraction
                lineWidth: 12
            }
            Column {
                anchors.centerIn: parent
                spacing: 6
                Label {
                    objectName: "ringText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.view.ringText
                    textFormat: Text.PlainText
                    color: Theme.neon.foreground
                    font.pixelSize: 44
                    font.weight: Font.Bold
                }
                Label {
                    objectName: "statusWord"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.view.statusWord
                    textFormat: Text.PlainText
                    color: Theme.neon.seed
                    font.pixelSize: 13
                    font.letterSpacing: 1.5
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: card.implicitHeight + 32
            radius: 14
            color: Theme.neon.surface
            ColumnLayout {
                id: card
                anchors.fill: parent
                anchors.margins: 16
                Label {
                    objectName: "sendingTo"
                    Layout.fillWidth: true
                    text: screen.view.sendingTo
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.neon.foreground
                    font.pixelSize: 16
                }
                Label {
                    objectName: "speed"
                    text: screen.view.speed
                    textFormat: Text.PlainText
                    color: Theme.neon.seed
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            Label {
                text: L10n.currentTransfer
                textFormat: Text.PlainText
                color: Theme.neon.foreground
                font.weight: Font.DemiBold
                Layout.fillWidth: true
            }
            Label {
                objectName: "counter"
                text: screen.view.counter
                textFormat: Text.PlainText
                color: Theme.neon.foreground
                    opacity: 0.65
            }
        }

        Rectangle {
            objectName: "fileRow"
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: 84
            radius: 12
            color: Theme.neon.surface
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 14
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "fileName"
                        Layout.fillWidth: true
                        text: screen.view.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        color: Theme.neon.foreground
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "filePercent"
                        text: screen.view.percent
                        textFormat: Text.PlainText
                        color: Theme.neon.seed
                    }
                }
                Label {
                    text: screen.view.fileLine
                    textFormat: Text.PlainText
                    color: Theme.neon.foreground
                    opacity: 0.65
                    font.pixelSize: 12
                }
                ProgressBar {
                    Layout.fillWidth: true
                    value: screen.view.fraction
                }
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            Button {
                objectName: "cancelButton"
                text: L10n.cancel
                onClicked: {
                    TransferModel.cancel()
                    Router.pop()
                }
            }
            Button {
                objectName: "minimizeButton"
                text: L10n.minimize
                highlighted: true
                onClicked: Router.pop()
            }
        }
    }
}
