import QtQuick
import Tarnquill.Core

// A device's round badge: its icon on a dark disc, a glowing ring when highlighted, and
// a small green "online" dot.
Item {
    id: avatar
    property string icon: "person"
    property real size: 60
    property bool highlighted: false
    property color colour: "#1392EC"
    width: size
    height: size

    // Glyphs every machine has (DejaVu ships with Debian); no emoji font is assumed.
    readonly property var glyphs: ({
        person: "☺", android: "⬢", phone: "☎", desktop: "⌂", laptop: "⌨", terminal: ">_", smartphone: "☎"
    })

    Rectangle {
        anchors.centerIn: parent
        visible: avatar.highlighted
        width: avatar.size + 16
        height: width
        radius: width / 2
        color: Qt.rgba(avatar.colour.r, avatar.colour.g, avatar.colour.b, 0.18)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "#2a2f36"
        border.width: avatar.highlighted ? 2 : 1
        border.color: avatar.highlighted ? avatar.colour : Qt.rgba(1, 1, 1, 0.1)
    }
    Text {
        anchors.centerIn: parent
        text: avatar.glyphs[avatar.icon] || avatar.glyphs.smartphone
        font.pixelSize: avatar.size / 2.4
        color: Qt.rgba(1, 1, 1, 0.7)
    }
    Rectangle {
        width: avatar.size / 4
        height: width
        radius: width / 2
        x: avatar.size - width - avatar.size * 0.04
        y: avatar.size - height - avatar.size * 0.04
        color: "#0DF259"
        border.width: 2
        border.color: Theme.standard.background
    }
}
