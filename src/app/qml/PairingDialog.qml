import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// Asks whether to trust a device that connected for the first time (or whose key
// changed), showing the code both devices display. Opened and closed by the pairing rules.
Dialog {
    id: dialog
    objectName: "pairingDialog"
    modal: true
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: "#b3000000" }
    visible: Pairing.open
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 48 : 440)
    padding: 24
    background: Rectangle {
        radius: 18
        color: Theme.standard.surface
        border.color: Theme.standard.divider
    }

    contentItem: ColumnLayout {
        spacing: 14
        ShieldIcon {
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "pairingTitle"
            Layout.alignment: Qt.AlignHCenter
            text: Tr.pick("New Device Connection", "새 기기 연결")
            color: Theme.standard.foreground
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Label {
            objectName: "pairingMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: Tr.pick("Do you want to connect with " + Pairing.deviceName
                          + "?\nVerify that the code below matches the one on the other device.",
                          Pairing.deviceName + " 기기와 연결하시겠습니까?\n아래 코드가 상대 기기의 코드와 일치하는지 확인하세요.")
            color: Theme.standard.foreground
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 76
            radius: 12
            color: Theme.standard.background
            border.color: Theme.standard.seed
            Label {
                objectName: "pairingCode"
                anchors.centerIn: parent
                text: Pairing.code
                textFormat: Text.PlainText
                color: Theme.standard.seed
                font.pixelSize: 36
                font.weight: Font.Bold
                font.letterSpacing: 8
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "declineButton"
                Layout.fillWidth: true
                text: Tr.pick("Decline", "거절")
                onClicked: Pairing.decline()
            }
            Button {
                objectName: "acceptTrustButton"
                Layout.fillWidth: true
                highlighted: true
                text: Tr.pick("Accept && Trust", "수락 및 신뢰") // "&&": a lone "&" would mark a shortcut key
                onClicked: Pairing.accept()
            }
        }
    }
}
