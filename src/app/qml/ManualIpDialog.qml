import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// "Connect via IP": adds a peer by the address typed.
Dialog {
    id: dialog
    modal: true
    Overlay.modal: Rectangle { color: "#b3000000" }
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: Tr.pick("Connect via IP", "IP로 연결")
    onOpened: field.text = ""
    contentItem: TextField {
        id: field
        objectName: "manualIpField"
        placeholderText: Tr.pick("Remote Device IP", "상대 기기 IP") + " — e.g. 192.168.1.5"
        inputMethodHints: Qt.ImhFormattedNumbersOnly
    }
    footer: DialogButtonBox {
        Button {
            text: Tr.pick("Cancel", "취소")
            onClicked: dialog.close()
        }
        Button {
            objectName: "addDeviceButton"
            text: Tr.pick("Add Device", "기기 추가")
            highlighted: true
            onClicked: if (QrConnection.addManualDevice(field.text)) dialog.close()
        }
    }
}
