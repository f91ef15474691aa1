import QtQuick
import QtQuick.Controls
import Tarnquill.Core

// The note at the bottom: red for what went wrong, grey for news. It goes by itself after
// its time, unless it is sticky or offers an action: then it stays until closed or used.
Popup {
    id: bar
    property string text
    property bool error: true
    property int duration: 4000
    property bool sticky: false
    property string actionLabel: ""
    readonly property bool stays: sticky || actionLabel !== ""
    signal actionTriggered()

    x: (parent ? parent.width - width : 0) / 2
    y: parent ? parent.height - height - 88 : 0
    width: Math.min(560, parent ? parent.width - 48 : 560)
    padding: 16
    closePolicy: stays ? Popup.NoAutoClose : Popup.CloseOnPressOutside
    // Opens it, or restarts its time when it is already showing another note.
    function show() {
        if (stays)
            closer.stop()
        else
            closer.restart()
        open()
    }
    background: Rectangle { radius: 10; color: bar.error ? "#dc2626" : "#334155" }

    contentItem: Row {
        spacing: 8
        Label {
            objectName: "messageText"
            width: bar.availableWidth - (actionButton.visible ? actionButton.width + 8 : 0)
                   - (closeButton.visible ? closeButton.width + 8 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: bar.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 15
        }
        Button {
            id: actionButton
            objectName: "messageAction"
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.actionLabel !== ""
            flat: true
            text: bar.actionLabel
            font.weight: Font.Bold
            palette.buttonText: "white"
            onClicked: {
                bar.close()
                bar.actionTriggered()
            }
        }
        ToolButton {
            id: closeButton
            objectName: "messageClose"
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.stays
            text: "✕"
            onClicked: bar.close()
        }
    }

    Timer {
        id: closer
        interval: bar.duration
        onTriggered: bar.close()
    }
}
