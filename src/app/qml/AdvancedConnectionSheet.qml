import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// "Advanced connection": how to transfer, or a peer by address.
Drawer {
    id: sheet
    signal manualEntryRequested()
    edge: Qt.BottomEdge
    width: parent ? parent.width : 0
    height: column.implicitHeight + 32
    background: Rectangle { color: Theme.standard.surface; radius: 16 }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        Rectangle { Layout.alignment: Qt.AlignHCenter; width: 40; height: 4; radius: 2; color: Theme.standard.divider }
        Repeater {
            model: [
                { key: "auto", title: Tr.pick("Auto transfer", "자동 전송"),
                  subtitle: Tr.pick("Tarnquill chooses the best route automatically.", "Tarnquill이 최적 경로를 자동으로 선택합니다.") },
                { key: "ftp", title: "FTP",
                  subtitle: Tr.pick("Reliable two-way fallback for mixed devices", "서로 다른 기기에서도 안정적인 양방향 대체 경로입니다") },
                { key: "manual", title: Tr.pick("Manual IP", "수동 IP"), subtitle: "" }
            ]
            ItemDelegate {
                required property var modelData
                Layout.fillWidth: true
                highlighted: modelData.key === QrConnection.transferMode
                contentItem: Column {
                    Label { text: modelData.title; color: Theme.standard.foreground; font.weight: Font.DemiBold }
                    Label {
                        visible: modelData.subtitle !== ""
                        text: modelData.subtitle
                        color: Theme.standard.foreground
                        opacity: 0.65
                        font.pixelSize: 12
                    }
                }
                onClicked: {
                    sheet.close()
                    if (modelData.key === "manual")
                        sheet.manualEntryRequested()
                    else
                        QrConnection.chooseMode(modelData.key)
                }
            }
        }
    }
}
