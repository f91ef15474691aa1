import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// After failures that point at the network: reset, a hotspot, or the peer's FTP server or
// web portal when it has them.
BottomSheet {
    id: sheet
    objectName: "recoverySheet"
    // name, hasFtp, hasWebPortal; empty when no peer is known.
    property var device: ({})

    function act(action, closeFirst) {
        if (closeFirst)
            sheet.close()
        SendFlow.recoveryAction(action)
    }

    RowLayout {
        spacing: 12
        Label { text: "⤳"; color: Theme.standard.seed; font.pixelSize: 26 }
        Label {
            Layout.fillWidth: true
            text: Tr.pick("Recover the connection?", "연결을 복구해볼까요?")
            color: Theme.standard.foreground
            font.pixelSize: 18
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
    }
    Label {
        Layout.fillWidth: true
        text: Tr.pick("Public Wi-Fi and some routers can block direct device-to-device traffic. Tarnquill keeps the current transfer flow and guides you to a more reliable path.",
                      "공용 Wi-Fi나 일부 공유기는 기기끼리 직접 연결을 막을 수 있습니다. Tarnquill은 현재 전송 방식을 유지하면서 더 안정적인 경로를 안내합니다.")
        color: Theme.standard.foreground
        opacity: 0.8
        wrapMode: Text.Wrap
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: steps.implicitHeight + 24
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.06)
        border.color: Theme.standard.divider
        Label {
            id: steps
            objectName: "recoverySteps"
            anchors.fill: parent
            anchors.margins: 12
            text: Tr.pick("Switch to a hotspot\n1. Turn on Mobile Hotspot on one device.\n2. Connect the other device to that hotspot Wi-Fi.\n3. Return to Tarnquill and try nearby scan or QR connection again.",
                          "핫스팟으로 전환하기\n1. 한 기기에서 모바일 핫스팟을 켭니다.\n2. 다른 기기를 그 핫스팟 Wi-Fi에 연결합니다.\n3. Tarnquill으로 돌아와 주변기기 검색 또는 QR 연결을 다시 시도합니다.")
            color: Theme.standard.foreground
            wrapMode: Text.Wrap
            lineHeight: 1.25
        }
    }
    GradientButton {
        objectName: "recoveryReset"
        Layout.fillWidth: true
        text: Tr.pick("Reset connection", "연결 초기화")
        onClicked: sheet.act("reset", true)
    }
    Button {
        objectName: "recoveryHotspot"
        Layout.fillWidth: true
        text: Tr.pick("Open Hotspot Settings", "핫스팟 설정 열기")
        onClicked: sheet.act("hotspot", false)
    }
    Button {
        objectName: "recoveryFtp"
        Layout.fillWidth: true
        visible: sheet.device.hasFtp === true
        text: "FTP"
        onClicked: sheet.act("ftp", true)
    }
    Button {
        objectName: "recoveryWeb"
        Layout.fillWidth: true
        visible: sheet.device.hasWebPortal === true
        text: Tr.pick("Open Web Portal", "웹 포털 열기")
        onClicked: sheet.act("web", true)
    }
}
