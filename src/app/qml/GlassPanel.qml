import QtQuick
import Qt5Compat.GraphicalEffects

// Frosted glass: what lies behind the panel (`backdrop`, an item that does not contain
// the panel) blurred, clipped to the corners, tinted, with a faint white edge. Without a
// backdrop it is the tint alone.
Item {
    id: panel
    default property alias content: inner.data
    property Item backdrop: null
    property real blur: 20
    property real fillOpacity: 0.72
    property color tint: "#1E293B"
    property real radius: 16
    property real padding: 16

    // Where the panel lies over the backdrop. Followed every frame while there is a
    // backdrop: a panel inside a sliding sheet moves without its own x or y changing.
    property rect area: Qt.rect(0, 0, 0, 0)
    function follow() {
        if (!backdrop)
            return
        const at = panel.mapToItem(backdrop, 0, 0)
        area = Qt.rect(at.x, at.y, panel.width, panel.height) // unchanged: no update
    }
    Connections {
        target: panel.backdrop ? panel.Window.window : null
        function onAfterAnimating() { panel.follow() }
    }
    onBackdropChanged: follow()

    implicitWidth: inner.implicitWidth + 2 * padding
    implicitHeight: inner.implicitHeight + 2 * padding

    Item {
        id: glass
        anchors.fill: parent
        visible: panel.backdrop !== null
        layer.enabled: visible
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: glass.width; height: glass.height; radius: panel.radius }
        }
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: panel.backdrop
            live: true
            sourceRect: panel.area
        }
        FastBlur {
            anchors.fill: parent
            source: behind
            radius: panel.blur
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: Qt.rgba(panel.tint.r, panel.tint.g, panel.tint.b, panel.fillOpacity)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: panel.padding
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
