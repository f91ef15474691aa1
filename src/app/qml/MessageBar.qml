import QtQuick
import QtQuick.Controls
import Tarnquill.Core

// A red bar at the bottom that says what went wrong, then goes by itself.
Popup {
    id: bar
    property string text
    property bool error: true
    property int duration: 4000
    // Stays until closed or cleared, with a close button.
    property bool sticky: false
    x: (parent ? parent.width - width : 0) / 2
    y: parent ? parent.height - height - 88 : 0
    width: Math.min(560, parent ? parent.width - 48 : 560)
    padding: 16
    closePolicy: Popup.CloseOnPressOutside
    onOpened: if (!sticky) closer.restart()
    background: Rectangle { radius: 10; color: bar.error ? "#dc2626" : "#334155" }

    contentItem: Row {
        spacing: 12
        Label {
            objectName: "messageText"
            width: bar.availableWidth - (closeButton.visible ? closeButton.width + 12 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: bar.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 15
        }
        ToolButton {
            id: closeButton
            visible: bar.sticky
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
