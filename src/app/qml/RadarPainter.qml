import QtQuick

// The radar's drawing: a faint grid, three rings, twenty stars, the sweep turning once
// every 4 s and the glow breathing every 2 s at the centre.
Canvas {
    id: radar
    property real phase: 0
    property real pulse: 0
    property color accent: "#1392EC"
    property var stars: []
    renderStrategy: Canvas.Cooperative

    onPhaseChanged: requestPaint()
    onPulseChanged: requestPaint()

    function rgba(alpha) {
        return Qt.rgba(accent.r, accent.g, accent.b, alpha)
    }

    onPaint: {
        const ctx = getContext("2d")
        const w = width, h = height
        const cx = w / 2, cy = h / 2
        const r = Math.min(w, h) / 2
        ctx.reset()

        ctx.strokeStyle = rgba(0.03)
        ctx.lineWidth = 0.5
        for (let k = 0; k <= 10; ++k) {
            const step = k * w / 10
            ctx.beginPath(); ctx.moveTo(step, 0); ctx.lineTo(step, h); ctx.stroke()
            ctx.beginPath(); ctx.moveTo(0, step); ctx.lineTo(w, step); ctx.stroke()
        }

        for (let ring = 1; ring <= 3; ++ring) {
            ctx.strokeStyle = rgba(0.1 / ring)
            ctx.lineWidth = ring === 2 ? 3 : 1
            ctx.beginPath()
            ctx.arc(cx, cy, 0.3 * ring * r, 0, 2 * Math.PI)
            ctx.stroke()
        }

        for (let i = 0; i < stars.length; ++i) {
            ctx.fillStyle = Qt.rgba(1, 1, 1, 0.1 + 0.08 * (i % 5) / 4)
            ctx.beginPath()
            ctx.arc(stars[i].x * w, stars[i].y * h, i % 2 === 0 ? 1 : 2, 0, 2 * Math.PI)
            ctx.fill()
            if (i % 15 === 0) {
                ctx.fillStyle = Qt.rgba(1, 1, 1, 0.05)
                ctx.beginPath()
                ctx.arc(stars[i].x * w, stars[i].y * h, 3, 0, 2 * Math.PI)
                ctx.fill()
            }
        }

        // The sweep: a wedge that fades in towards its leading edge.
        const lead = 2 * Math.PI * phase - Math.PI / 2
        const span = Math.PI / 2
        const slices = 24
        for (let s = 0; s < slices; ++s) {
            const t = (s + 1) / slices
            ctx.fillStyle = rgba(t < 0.7 ? 0.02 * t / 0.7 : 0.02 + 0.13 * (t - 0.7) / 0.3)
            ctx.beginPath()
            ctx.moveTo(cx, cy)
            ctx.arc(cx, cy, 0.9 * r, lead - span + span * s / slices, lead - span + span * t)
            ctx.closePath()
            ctx.fill()
        }
        ctx.strokeStyle = rgba(0.3)
        ctx.lineWidth = 2
        ctx.beginPath()
        ctx.moveTo(cx, cy)
        ctx.lineTo(cx + 0.9 * r * Math.cos(lead), cy + 0.9 * r * Math.sin(lead))
        ctx.stroke()

        ctx.fillStyle = rgba((1 - pulse) * 0.2)
        ctx.beginPath()
        ctx.arc(cx, cy, 0.05 * r + 15 * pulse, 0, 2 * Math.PI)
        ctx.fill()
    }
}
