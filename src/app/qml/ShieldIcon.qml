import QtQuick
import QtQuick.Shapes
import Tarnquill.Core

// A security shield with a tick, drawn so it looks the same with any font.
Shape {
    id: shield
    property color color: Theme.standard.seed
    width: 44
    height: 52
    layer.enabled: true
    layer.samples: 4
    ShapePath {
        fillColor: shield.color
        strokeColor: "transparent"
        startX: shield.width / 2; startY: 0
        PathLine { x: shield.width; y: shield.height * 0.18 }
        PathLine { x: shield.width; y: shield.height * 0.5 }
        PathQuad { x: shield.width / 2; y: shield.height; controlX: shield.width; controlY: shield.height * 0.85 }
        PathQuad { x: 0; y: shield.height * 0.5; controlX: 0; controlY: shield.height * 0.85 }
        PathLine { x: 0; y: shield.height * 0.18 }
        PathLine { x: shield.width / 2; y: 0 }
    }
    ShapePath {
        fillColor: "transparent"
        strokeColor: Theme.standard.surface
        strokeWidth: 4
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        startX: shield.width * 0.3; startY: shield.height * 0.5
        PathLine { x: shield.width * 0.45; y: shield.height * 0.64 }
        PathLine { x: shield.width * 0.72; y: shield.height * 0.36 }
    }
}
