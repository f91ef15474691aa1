import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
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
        // An hourglass.
        Shape {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 36
            implicitHeight: 44
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                strokeColor: "#F59E0B"
                strokeWidth: 3
                fillColor: Qt.rgba(0.96, 0.62, 0.04, 0.25)
                joinStyle: ShapePath.RoundJoin
                startX: 4; startY: 3
                PathLine { x: 32; y: 3 }
                PathLine { x: 19; y: 22 }
                PathLine { x: 32; y: 41 }
                PathLine { x: 4; y: 41 }
                PathLine { x: 17; y: 22 }
                PathLine { x: 4; y: 3 }
            }
        }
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
