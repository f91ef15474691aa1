import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tarnquill.Core

// The home tab: this device in the middle of the radar with the peers discovery found
// floating round it, or the same peers as a list; the network banner, the status line,
// the transfer mode and "Scan nearby devices". Tapping a peer starts the send flow, whose
// sheets, picker and dialogs live here.
Item {
    id: screen
    objectName: "radarScreen"
    property bool listView: false

    // Twenty background stars, placed once.
    readonly property var stars: {
        const list = []
        for (let i = 0; i < 20; ++i)
            list.push({ x: Math.random(), y: Math.random() })
        return list
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Toolbar.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            ToolButton {
                objectName: "resetButton"
                enabled: !SendFlow.resetting
                text: SendFlow.resetting ? "" : "⟳"
                ToolTip.visible: hovered
                ToolTip.text: Tr.pick("Reset connection", "연결 초기화")
                onClicked: SendFlow.resetConnections()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: SendFlow.resetting
                    visible: running
                }
            }
            Item { Layout.preferredWidth: 48 }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Tr.pick("Radar", "레이더")
                color: Theme.standard.foreground
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            ToolButton {
                objectName: "viewToggle"
                text: screen.listView ? "◎" : "☰"
                ToolTip.visible: hovered
                ToolTip.text: screen.listView ? Tr.pick("Radar view", "레이더 보기") : Tr.pick("List view", "리스트 보기")
                onClicked: screen.listView = !screen.listView
            }
            ToolButton {
                objectName: "qrButton"
                text: "▦"
                onClicked: qrDialog.open()
            }
            ToolButton {
                objectName: "historyButton"
                text: "↺"
                onClicked: Router.go("/history")
            }
        }

        NetworkGuidance {
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Radar layout.
            Item {
                id: radarArea
                anchors.fill: parent
                visible: !screen.listView

                RadarPainter {
                    id: painter
                    anchors.centerIn: parent
                    width: Math.min(parent.width, parent.height)
                    height: width
                    stars: screen.stars
                    NumberAnimation on phase { from: 0; to: 1; duration: 4000; loops: Animation.Infinite; running: radarArea.visible }
                    SequentialAnimation on pulse {
                        loops: Animation.Infinite
                        running: radarArea.visible
                        NumberAnimation { from: 0; to: 1; duration: 2000 }
                        NumberAnimation { from: 1; to: 0; duration: 2000 }
                    }
                }

                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    DeviceAvatar {
                        anchors.horizontalCenter: parent.horizontalCenter
                        icon: "person"
                        size: 90
                        highlighted: true
                    }
                    Label {
                        objectName: "myDeviceName"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, 220)
                        text: Radar.deviceName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.standard.foreground
                        font.weight: Font.DemiBold
                    }
                }

                Repeater {
                    model: Radar.peers
                    delegate: Item {
                        id: peer
                        required property var modelData
                        objectName: "radarPeer" + modelData.index
                        x: radarArea.width / 2 + modelData.offsetX - 30
                        y: radarArea.height / 2 + modelData.offsetY - 40 + bob + rise
                        width: 60
                        height: 100
                        property real bob: 0
                        property real rise: 10
                        opacity: 0
                        scale: 0.8
                        Component.onCompleted: entrance.start()
                        SequentialAnimation {
                            id: entrance
                            PauseAnimation { duration: peer.modelData.index * 100 }
                            ParallelAnimation {
                                NumberAnimation { target: peer; property: "opacity"; to: 1; duration: 800 }
                                NumberAnimation { target: peer; property: "scale"; to: 1; duration: 800 }
                                NumberAnimation { target: peer; property: "rise"; to: 0; duration: 800; easing.type: Easing.OutCubic }
                            }
                        }
                        SequentialAnimation on bob {
                            loops: Animation.Infinite
                            NumberAnimation { from: 0; to: -3; duration: 1250; easing.type: Easing.InOutSine }
                            NumberAnimation { from: -3; to: 0; duration: 1250; easing.type: Easing.InOutSine }
                        }

                        Column {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 4
                            DeviceAvatar {
                                anchors.horizontalCenter: parent.horizontalCenter
                                size: 60
                                highlighted: true
                                icon: peer.modelData.platformIcon
                                colour: peer.modelData.platformColour
                            }
                            Label {
                                objectName: "peerName" + peer.modelData.index
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Math.min(implicitWidth, 120)
                                horizontalAlignment: Text.AlignHCenter
                                text: peer.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.standard.foreground
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: peer.modelData.addressLine
                                textFormat: Text.PlainText
                                color: peer.modelData.addressReady ? Theme.standard.seed : Theme.standard.foreground
                                opacity: peer.modelData.addressReady ? 1 : 0.6
                                font.pixelSize: 11
                                font.bold: peer.modelData.addressReady
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: SendFlow.tap(peer.modelData.index)
                        }
                        Rectangle {
                            objectName: "ftpBadge" + peer.modelData.index
                            visible: peer.modelData.hasFtp
                            x: 44; y: -4
                            width: 20; height: 20; radius: 10
                            color: "#F59E0B"
                            FolderIcon { anchors.centerIn: parent; color: "white"; scale: 0.6 }
                            MouseArea {
                                anchors.fill: parent
                                anchors.margins: -6
                                cursorShape: Qt.PointingHandCursor
                                onClicked: SendFlow.openFtp(peer.modelData.index)
                            }
                        }
                    }
                }
            }

            // List layout.
            Rectangle {
                objectName: "peerList"
                anchors.fill: parent
                anchors.margins: 24
                visible: screen.listView
                radius: 16
                color: Theme.standard.surface
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    Label {
                        text: Tr.pick("Nearby devices", "주변 기기")
                        color: Theme.standard.foreground
                        font.pixelSize: 18
                        font.weight: Font.Bold
                    }
                    Label {
                        text: Radar.peerCount > 0 ? Tr.pick("Found " + Radar.peerCount + " device(s)", Radar.peerCount + "개의 기기를 찾았습니다")
                                                  : Tr.pick("No nearby devices yet", "아직 주변 기기를 찾지 못했습니다")
                        color: Theme.standard.foreground
                        opacity: 0.65
                    }
                    ListView {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: Radar.peers
                        delegate: ItemDelegate {
                            required property var modelData
                            objectName: "listPeer" + modelData.index
                            width: ListView.view.width
                            height: 64
                            onClicked: SendFlow.tap(modelData.index)
                            contentItem: RowLayout {
                                spacing: 12
                                DeviceAvatar { size: 46; icon: modelData.platformIcon; colour: modelData.platformColour }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Theme.standard.foreground
                                        font.weight: Font.DemiBold
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: modelData.listDetail
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Theme.standard.foreground
                                        opacity: 0.6
                                        font.pixelSize: 12
                                    }
                                }
                                Label { text: "›"; color: Theme.standard.foreground; font.pixelSize: 22 }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            BusyIndicator {
                objectName: "portalCheck"
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                running: SendFlow.checkingPortal
                visible: running
            }
            Label {
                objectName: "radarStatus"
                text: Radar.statusText
                textFormat: Text.PlainText
                color: Theme.standard.seed
                font.weight: Font.DemiBold
            }
        }
        Label {
            objectName: "troubleshootLink"
            Layout.alignment: Qt.AlignHCenter
            visible: Radar.showTroubleshooting
            text: Tr.pick("Troubleshoot", "문제 해결")
            font.underline: true
            color: Theme.standard.foreground
            opacity: 0.7
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: troubleshoot.open()
            }
        }

        GlassPanel {
            objectName: "modePanel"
            tint: Theme.standard.surface
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            implicitHeight: 64
            radius: 14
            padding: 0
            Column {
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                width: parent.width - 32
                Label {
                    text: Radar.modeTitle
                    color: Theme.standard.foreground
                    font.weight: Font.DemiBold
                }
                Label {
                    width: parent.width
                    text: Radar.modeSubtitle
                    elide: Text.ElideRight
                    color: Theme.standard.foreground
                    opacity: 0.65
                    font.pixelSize: 12
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            Layout.bottomMargin: 16
            spacing: 12
            Button {
                objectName: "advancedButton"
                Layout.fillWidth: true
                text: Tr.pick("Advanced connection", "고급 연결")
                onClicked: advanced.open()
            }
            GradientButton {
                objectName: "scanButton"
                Layout.fillWidth: true
                text: Tr.pick("Scan nearby devices", "주변기기 검색")
                onClicked: Radar.scan()
            }
        }
    }

    // While the QR dialog shows, discovery is not asked to look again every 3 s.
    Binding { target: Radar; property: "refreshPaused"; value: qrDialog.visible }

    QrDialog {
        id: qrDialog
        parent: Overlay.overlay
        onManualEntryRequested: manualIp.open()
    }
    ManualIpDialog {
        id: manualIp
        parent: Overlay.overlay
    }
    AdvancedConnectionSheet {
        id: advanced
        parent: Overlay.overlay
        onManualEntryRequested: manualIp.open()
    }
    TroubleshootDialog {
        id: troubleshoot
        parent: Overlay.overlay
    }

    // An offer waits for this user but its prompt was put away: bring it back.
    RoundButton {
        objectName: "downloadButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 24
        anchors.bottomMargin: 104
        width: 56
        height: 56
        visible: Receipt.hidden
        text: "⤓"
        font.pixelSize: 24
        highlighted: true
        onClicked: Receipt.reopen()
    }

    // The send flow's questions and answers.
    Connections {
        target: SendFlow
        function onOptionsRequested(device) {
            optionsSheet.device = device
            optionsSheet.open()
        }
        function onSourceRequested() { sourceSheet.open() }
        function onPickerRequested(media) {
            filePicker.media = media
            filePicker.open()
        }
        function onWebPortalUnavailable(texts) {
            portalDialog.texts = texts
            portalDialog.open()
        }
        function onRecoverySheetRequested(device) {
            recoverySheet.device = device
            recoverySheet.open()
        }
    }

    TransferOptionsSheet {
        id: optionsSheet
        parent: Overlay.overlay
    }
    SendSourceSheet {
        id: sourceSheet
        parent: Overlay.overlay
    }
    RecoverySheet {
        id: recoverySheet
        parent: Overlay.overlay
    }
    WebPortalDialog {
        id: portalDialog
        parent: Overlay.overlay
    }
    BusyDialog {
        parent: Overlay.overlay
    }

    FileDialog {
        id: filePicker
        objectName: "filePicker"
        property bool media: false
        fileMode: FileDialog.OpenFiles
        currentFolder: SendFlow.pickerFolder(media)
        nameFilters: media ? [Tr.pick("Photos and videos", "사진 및 동영상")
                              + " (*.jpg *.jpeg *.png *.gif *.webp *.heic *.heif *.bmp *.tif *.tiff *.mp4 *.mov *.m4v *.mkv *.webm *.avi *.3gp)"]
                           : [Tr.pick("All files", "모든 파일") + " (*)"]
        onAccepted: SendFlow.picked(selectedFiles)
        onRejected: SendFlow.picked([])
    }
}
