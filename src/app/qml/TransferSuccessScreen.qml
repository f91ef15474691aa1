import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// The end of a transfer: the last file, its size, speed and time, and the way home.
Rectangle {
    id: screen
    objectName: "transferSuccessScreen"
    property var parameters: ({})
    readonly property var view: TransferModel.view
    color: Theme.success.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 64)
        spacing: 18

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 96
            height: 96
            radius: 48
            color: Theme.success.seed
            Label {
                anchors.centerIn: parent
                text: "✓"
                color: Theme.success.background
                font.pixelSize: 52
                font.bold: true
            }
        }
        Label {
            objectName: "successTitle"
            Layout.alignment: Qt.AlignHCenter
            text: Tr.pick("Transfer Complete!", "전송 완료!")
            color: Theme.success.foreground
            font.pixelSize: 30
            font.weight: Font.Bold
        }
        Label {
            objectName: "successSubtitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: screen.view.successSubtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.success.foreground
                    opacity: 0.65
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                model: [
                    { key: "size", label: Tr.pick("SIZE", "크기"), value: screen.view.successSize },
                    { key: "speed", label: Tr.pick("SPEED", "속도"), value: screen.view.successSpeed },
                    { key: "time", label: Tr.pick("TIME", "시간"), value: screen.view.successTime }
                ]
                Rectangle {
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: 76
                    radius: 12
                    color: Theme.success.surface
                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modelData.label
                            color: Theme.success.foreground
                    opacity: 0.65
                            font.pixelSize: 12
                        }
                        Label {
                            objectName: "figure_" + modelData.key
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modelData.value
                            textFormat: Text.PlainText
                            color: Theme.success.foreground
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }

        Label {
            text: Tr.pick("COMPLETED FILES", "완료된 파일")
            color: Theme.success.foreground
                    opacity: 0.65
            font.pixelSize: 12
            font.letterSpacing: 1.2
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            radius: 12
            color: Theme.success.surface
            RowLayout {
                anchors.fill: parent
                anchors.margins: 14
                Label {
                    objectName: "completedFileName"
                    Layout.fillWidth: true
                    text: screen.view.fileName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    color: Theme.success.foreground
                }
                Label {
                    text: screen.view.successSize
                    textFormat: Text.PlainText
                    color: Theme.success.foreground
                    opacity: 0.65
                }
                Label {
                    text: "✓"
                    color: Theme.success.seed
                    font.bold: true
                }
            }
        }

        Button {
            objectName: "backToHomeButton"
            Layout.alignment: Qt.AlignHCenter
            text: Tr.pick("Back to Home", "홈으로 돌아가기")
            highlighted: true
            onClicked: {
                TransferModel.backToHome()
                Router.go("/radar")
            }
        }
    }
}
