import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// "Device is busy": the other side is in another transfer. One at a time.
Dialog {
    id: dialog
    objectName: "busyDialog"
    modal: true
    Overlay.modal: Rectangle { color: "#b3000000" }
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 48 : 440)
    padding: 24
    background: Rectangle { radius: 18; color: Theme.standard.surface; border.color: Theme.standard.divider }
    onClosed: SendFlow.closeBusyDialog()

    Connections {
        target: SendFlow
        function onChanged() {
            if (SendFlow.busyDialogOpen && !dialog.visible)
                dialog.open()
            else if (!SendFlow.busyDialogOpen && dialog.visible)
                dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label { Layout.alignment: Qt.AlignHCenter; text: "⧗"; color: "#F59E0B"; font.pixelSize: 40 }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Tr.pick("Device is busy", "기기가 사용 중입니다")
            color: Theme.standard.foreground
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Tr.pick("The other device is busy sending or receiving another file. Try again shortly.",
                          "상대 기기가 다른 파일을 보내거나 받는 중입니다. 잠시 후 다시 시도해주세요.")
            color: Theme.standard.foreground
            opacity: 0.8
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "busyClose"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: Tr.pick("Close", "닫기")
            onClicked: dialog.close()
        }
    }
}
