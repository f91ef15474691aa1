import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// "Connectivity Troubleshoot": is this device's own listener up?
Dialog {
    id: dialog
    modal: true
    Overlay.modal: Rectangle { color: "#b3000000" }
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, parent ? parent.width - 48 : 480)
    title: Tr.pick("Connectivity Troubleshoot", "연결 문제 해결")
    onOpened: QrConnection.checkPort()
    readonly property bool pass: QrConnection.portCheck === "pass"

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: Tr.pick("Port Check (TCP 5000)", "포트 확인 (TCP 5000)")
                color: Theme.standard.foreground
            }
            Rectangle {
                radius: 6
                color: dialog.pass ? "#16a34a" : "#dc2626"
                implicitWidth: badge.implicitWidth + 16
                implicitHeight: badge.implicitHeight + 6
                Label {
                    id: badge
                    objectName: "portBadge"
                    anchors.centerIn: parent
                    color: "white"
                    font.weight: Font.Bold
                    text: dialog.pass ? Tr.pick("PASS", "정상") : Tr.pick("BLOCKED", "차단됨")
                }
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: dialog.pass ? Theme.standard.foreground : "#f59e0b"
            text: dialog.pass
                  ? Tr.pick("The server is running correctly. If you still can't see devices:\n- Ensure both devices are on the same Wi-Fi.\n- In some public Wi-Fi, use Wi-Fi Direct mode.\n- Try scanning the QR code on the other device.",
                            "서버가 정상적으로 실행 중입니다. 그래도 기기가 보이지 않는다면:\n- 두 기기가 같은 Wi-Fi에 있는지 확인하세요.\n- 공용 Wi-Fi에서는 Wi-Fi Direct 모드를 사용해 보세요.\n- 다른 기기에서 QR 코드를 스캔해 보세요.")
                  : Tr.pick("Firewall alert\nYour Windows Firewall is blocking incoming connections. Other devices cannot see or send files to this PC.\n\nFix:\n1. Go to Windows Security > Firewall & network protection.\n2. Click 'Allow an app through firewall'.\n3. Find this app and check 'Private' & 'Public'.",
                            "방화벽 알림\nWindows 방화벽이 수신 연결을 차단하고 있습니다. 다른 기기가 이 PC를 찾거나 파일을 보낼 수 없습니다.\n\n해결 방법:\n1. Windows 보안 > 방화벽 및 네트워크 보호로 이동하세요.\n2. '방화벽에서 앱 허용'을 선택하세요.\n3. 이 앱을 찾아 '개인'과 '공용'을 허용하세요.")
        }
    }
    footer: DialogButtonBox {
        Button {
            text: Tr.pick("Close", "닫기")
            onClicked: dialog.close()
        }
    }
}
