import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tarnquill.Core

// The incoming-transfer prompt: who sends what, into which folder; Decline or Accept.
// Opened and closed by the prompt's rules; it cannot be dismissed by tapping outside.
Dialog {
    id: dialog
    modal: true
    // Escape puts it away unanswered; the radar's download button brings it back.
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: Receipt.transparentBarrier ? "transparent" : "#b3000000" }
    onClosed: {
        if (!Receipt.open)
            return
        Receipt.hide()
        if (Receipt.open) // an answer is under way: it cannot be put away now
            dialog.open()
    }
    Component.onCompleted: if (Receipt.open) open()
    Connections {
        target: Receipt
        function onChanged() {
            if (Receipt.open && !dialog.visible)
                dialog.open()
            else if (!Receipt.open && dialog.visible)
                dialog.close()
        }
    }
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 48 : 520)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    padding: 24
    background: Rectangle {
        radius: 18
        color: Theme.standard.surface
        border.color: Theme.standard.divider
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            objectName: "receiptBadge"
            text: Receipt.badge
            textFormat: Text.PlainText
            color: Theme.standard.seed
            font.pixelSize: 12
            font.letterSpacing: 1.4
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "receiptDevice"
            Layout.fillWidth: true
            text: Receipt.deviceName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.standard.foreground
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Label {
            objectName: "receiptSubtitle"
            Layout.fillWidth: true
            text: Receipt.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.standard.foreground
            opacity: 0.65
        }

        ListView {
            objectName: "receiptFiles"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 220)
            clip: true
            model: Receipt.files
            delegate: Item {
                required property var modelData
                required property int index
                width: ListView.view.width
                height: 40
                Rectangle {
                    visible: index > 0
                    width: parent.width
                    height: 1
                    color: Theme.standard.divider
                    opacity: 0.4
                }
                RowLayout {
                    anchors.fill: parent
                    Label {
                        objectName: "receiptFileName"
                        Layout.fillWidth: true
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        color: Theme.standard.foreground
                    }
                    Label {
                        text: modelData.size
                        textFormat: Text.PlainText
                        color: Theme.standard.foreground
                        opacity: 0.65
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            FolderIcon {}
            Label {
                objectName: "receiptFolder"
                Layout.fillWidth: true
                text: Receipt.folder !== "" ? Receipt.folder : Tr.pick("Select a folder...", "폴더 선택...")
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: Theme.standard.foreground
            }
            Button {
                objectName: "changeFolderButton"
                text: Tr.pick("Change", "변경")
                flat: true
                onClicked: folderPicker.open()
            }
        }
        CheckBox {
            objectName: "rememberFolder"
            text: Tr.pick("Remember this folder", "이 폴더 기억하기")
            checked: Receipt.rememberFolder
            onToggled: Receipt.rememberFolder = checked
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "receiptDecline"
                Layout.fillWidth: true
                text: Tr.pick("Decline", "거절")
                onClicked: Receipt.decline()
            }
            Button {
                objectName: "receiptAccept"
                Layout.fillWidth: true
                highlighted: true
                text: Receipt.accepting ? "…" : Tr.pick("Accept", "수락")
                onClicked: Receipt.accept()
            }
        }
    }

    FolderDialog {
        id: folderPicker
        onAccepted: Receipt.folderChosen(selectedFolder.toString())
        onRejected: Receipt.folderChosen("")
    }

    Connections {
        target: Receipt
        function onFolderPickerRequested() { folderPicker.open() }
    }

    Dialog {
        id: conflicts
        parent: Overlay.overlay
        modal: true
        Overlay.modal: Rectangle { color: "#80000000" }
        closePolicy: Popup.NoAutoClose
        visible: Receipt.conflictOpen
        anchors.centerIn: Overlay.overlay
        width: Math.min(440, dialog.width)
        title: Tr.pick("Files already exist", "이미 존재하는 파일")
        Label {
            objectName: "conflictMessage"
            width: parent ? parent.width : 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: Receipt.conflictMessage
        }
        footer: DialogButtonBox {
            Button {
                objectName: "conflictCancel"
                text: Tr.pick("Cancel", "취소")
                onClicked: Receipt.resolveConflicts("cancel")
            }
            Button {
                objectName: "conflictSkip"
                text: Tr.pick("Skip existing", "기존 파일 건너뛰기")
                onClicked: Receipt.resolveConflicts("skip")
            }
            Button {
                objectName: "conflictOverwrite"
                text: Tr.pick("Overwrite", "덮어쓰기")
                highlighted: true
                onClicked: Receipt.resolveConflicts("overwrite")
            }
        }
    }
}
