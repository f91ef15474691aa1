import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// The peer's web portal did not answer: why it may be, what to try, the technical reason,
// and the ways on (its FTP server, or asking again).
Dialog {
    id: dialog
    objectName: "webPortalDialog"
    // title, text, hint, reason, hasFtp
    property var texts: ({})
    modal: true
    Overlay.modal: Rectangle { color: "#b3000000" }
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 48 : 520)
    padding: 24
    background: Rectangle { radius: 18; color: Theme.standard.surface; border.color: Theme.standard.divider }

    function act(action) {
        dialog.close()
        SendFlow.webPortalDialogAction(action)
    }

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            spacing: 12
            // Wi-Fi, struck through.
            Item {
                width: 32
                height: 32
                Label { anchors.centerIn: parent; text: "◠"; color: "#ef4444"; font.pixelSize: 28 }
                Rectangle { anchors.centerIn: parent; width: 34; height: 3; radius: 1.5; rotation: 45; color: "#ef4444" }
            }
            Label {
                objectName: "webPortalTitle"
                Layout.fillWidth: true
                text: dialog.texts.title || ""
                color: Theme.standard.foreground
                font.pixelSize: 18
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
        }
        Label {
            objectName: "webPortalText"
            Layout.fillWidth: true
            text: dialog.texts.text || ""
            textFormat: Text.PlainText
            color: Theme.standard.foreground
            opacity: 0.85
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: hint.implicitHeight + 24
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.06)
            border.color: Theme.standard.divider
            Label {
                id: hint
                anchors.fill: parent
                anchors.margins: 12
                text: dialog.texts.hint || ""
                color: Theme.standard.foreground
                wrapMode: Text.Wrap
                lineHeight: 1.2
            }
        }
        Label {
            objectName: "webPortalReason"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.texts.reason || ""
            textFormat: Text.PlainText
            color: Theme.standard.foreground
            opacity: 0.6
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button { objectName: "webPortalClose"; flat: true; text: Tr.pick("Close", "닫기"); onClicked: dialog.close() }
            Button {
                objectName: "webPortalFtp"
                visible: dialog.texts.hasFtp === true
                flat: true
                text: "FTP"
                onClicked: dialog.act("ftp")
            }
            Button { objectName: "webPortalRetry"; highlighted: true; text: Tr.pick("Retry", "다시 시도"); onClicked: dialog.act("retry") }
        }
    }
}
