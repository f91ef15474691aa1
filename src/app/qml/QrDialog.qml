import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// "Scan to Connect": this device's code for another device to scan, or, on the Scan tab,
// the way to type an address instead.
Dialog {
    id: dialog
    signal manualEntryRequested()
    modal: true
    Overlay.modal: Rectangle { color: "#b3000000" }
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 48 : 520)
    title: Tr.pick("Scan to Connect", "스캔해서 연결")
    onOpened: QrConnection.openDialog()
    onClosed: QrConnection.closeDialog()
    background: Rectangle { radius: 18; color: Theme.standard.surface; border.color: Theme.standard.divider }

    contentItem: ColumnLayout {
        spacing: 12
        TabBar {
            id: tabs
            Layout.fillWidth: true
            TabButton { text: Tr.pick("My Code", "내 코드") }
            TabButton { text: Tr.pick("Scan", "스캔") }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(0.58 * (dialog.parent ? dialog.parent.height : 600), 360)
            currentIndex: tabs.currentIndex

            Flickable {
                contentHeight: myCode.implicitHeight
                clip: true
                ColumnLayout {
                    id: myCode
                    width: parent.width
                    spacing: 6
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        width: 180; height: 180; radius: 8
                        color: "#101820"
                        QrCodeView {
                            objectName: "qrCode"
                            anchors.fill: parent
                            modules: QrConnection.modules
                            count: QrConnection.moduleCount
                        }
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: QrConnection.deviceName
                        textFormat: Text.PlainText
                        font.weight: Font.Bold
                        color: Theme.standard.foreground
                    }
                    Label {
                        objectName: "qrAddress"
                        Layout.alignment: Qt.AlignHCenter
                        text: QrConnection.address
                        textFormat: Text.PlainText
                        color: Theme.standard.foreground
                        opacity: 0.6
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: Tr.pick("Ask the other device to scan this code.", "상대 기기에서 이 코드를 스캔하세요.")
                        color: Theme.standard.foreground
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: QrConnection.ftpState === "running" ? "✓" : QrConnection.ftpState === "error" ? "ⓘ" : "↻"
                            color: QrConnection.ftpState === "running" ? "#22c55e"
                                 : QrConnection.ftpState === "error" ? "#f59e0b" : Theme.standard.seed
                        }
                        Label {
                            objectName: "qrFtpStatus"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: Theme.standard.foreground
                            font.pixelSize: 12
                            text: QrConnection.ftpState === "running"
                                  ? Tr.pick("FTP file browsing is included in this QR.", "이 QR에 FTP 파일 탐색 정보가 포함되어 있습니다.")
                                  : QrConnection.ftpState === "error"
                                    ? Tr.pick("QR is ready, but FTP file browsing is not available yet.", "QR은 사용할 수 있지만 FTP 파일 탐색은 아직 사용할 수 없습니다.")
                                    : Tr.pick("QR is ready. FTP file browsing will be added automatically when it is ready.", "QR은 바로 사용할 수 있습니다. FTP 파일 탐색 정보는 준비되는 대로 자동으로 포함됩니다.")
                        }
                    }
                    Label {
                        visible: QrConnection.ftpState === "error"
                        Layout.fillWidth: true
                        text: QrConnection.ftpError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        color: Theme.standard.foreground
                        opacity: 0.6
                    }
                    Button {
                        visible: QrConnection.ftpState === "error"
                        text: Tr.pick("Retry", "다시 시도")
                        onClicked: QrConnection.retryFtp()
                    }
                    Rectangle {
                        visible: QrConnection.webUrl !== ""
                        Layout.fillWidth: true
                        implicitHeight: 36
                        radius: 8
                        color: "transparent"
                        border.color: Theme.standard.divider
                        Label {
                            anchors.centerIn: parent
                            width: parent.width - 16
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideMiddle
                            text: "Web: " + QrConnection.webUrl
                            textFormat: Text.PlainText
                            color: Theme.standard.foreground
                        }
                    }
                }
            }

            ColumnLayout {
                spacing: 12
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "⊘"
                    font.pixelSize: 40
                    color: Theme.standard.foreground
                    opacity: 0.6
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.weight: Font.DemiBold
                    color: Theme.standard.foreground
                    text: Tr.pick("Camera scanning is not supported on Windows.", "Windows에서는 카메라 스캔을 지원하지 않습니다.")
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.standard.foreground
                    opacity: 0.7
                    text: Tr.pick("Please use the mobile app to scan this PC's QR code, or enter the IP address manually below.",
                                  "모바일 앱으로 이 PC의 QR 코드를 스캔하거나 아래에서 IP를 직접 입력하세요.")
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    text: Tr.pick("Enter IP Manually", "IP 직접 입력")
                    onClicked: {
                        dialog.close()
                        dialog.manualEntryRequested()
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            text: Tr.pick("Close", "닫기")
            onClicked: dialog.close()
        }
    }
}
