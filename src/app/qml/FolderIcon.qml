import QtQuick
import Tarnquill.Core

// A small folder, drawn so it looks the same with any font.
Item {
    property color color: Theme.standard.seed
    implicitWidth: 20
    implicitHeight: 16
    Rectangle { x: 0; y: 0; width: parent.width * 0.45; height: 5; radius: 2; color: parent.color }
    Rectangle { x: 0; y: 3; width: parent.width; height: parent.height - 3; radius: 2; color: parent.color }
}
