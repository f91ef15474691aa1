import QtQuick

// A QR code drawn from its modules ('1' dark), white modules on a transparent ground.
Canvas {
    id: view
    property string modules: ""
    property int count: 0
    property real padding: 10
    width: 180
    height: 180
    onModulesChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (count <= 0)
            return
        const cell = (width - 2 * padding) / count
        ctx.fillStyle = "white"
        for (let y = 0; y < count; ++y)
            for (let x = 0; x < count; ++x)
                if (modules.charAt(y * count + x) === "1")
                    ctx.fillRect(padding + x * cell, padding + y * cell, Math.ceil(cell), Math.ceil(cell))
    }
}
