import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects

// The main call to action: 52 high, a diagonal blue gradient, rounded; while loading it
// shows a small white ring instead of its label and ignores taps.
AbstractButton {
    id: button
    property bool loading: false
    implicitHeight: 52
    implicitWidth: Math.max(160, label.implicitWidth + 48)
    font.pixelSize: 16
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase

    background: Item {
        opacity: button.enabled ? (button.down ? 0.85 : 1) : 0.5
        LinearGradient {
            anchors.fill: parent
            start: Qt.point(0, 0)
            end: Qt.point(width, height)
            gradient: Gradient {
                GradientStop { position: 0; color: "#1392EC" }
                GradientStop { position: 1; color: "#60A5FA" }
            }
            source: Rectangle { width: button.width; height: button.height; radius: 16 }
        }
    }
    contentItem: Item {
        Label {
            id: label
            anchors.centerIn: parent
            visible: !button.loading
            text: button.text
            font: button.font
            color: "white"
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.loading
            running: visible
            width: 28
            height: 28
            Material.accent: "white"
        }
    }
    // Taps while loading go nowhere.
    MouseArea {
        anchors.fill: parent
        enabled: button.loading
    }
}
