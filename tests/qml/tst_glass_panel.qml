// The frosted panel really blurs what lies behind it, also when it sits in something
// that moves (a sheet sliding in). Runs under a virtual display: blur needs OpenGL. The
// build copies the panel next to this file.
import QtQuick
import QtTest

Item {
    id: root
    width: 400
    height: 300

    Rectangle {
        id: backdrop
        width: 400
        height: 300
        color: "black"
        Repeater {
            model: 6
            Rectangle { x: 30 + index * 60; y: 20; width: 8; height: 260; color: "white" }
        }
    }

    Item {
        id: sliding
        y: 0
        GlassPanel {
            id: panel
            x: 20
            y: 40
            width: 360
            height: 100
            radius: 0
            fillOpacity: 0
            blur: 32
            backdrop: backdrop
        }
    }

    TestCase {
        name: "GlassPanel"
        when: windowShown

        // The brightest red value along a row, 0..1.
        function brightest(image, y) {
            let most = 0
            for (let x = 20; x < 380; x += 1)
                most = Math.max(most, image.pixel(x, y).r)
            return most
        }

        function test_blursWhatIsBehind() {
            wait(200)
            const image = grabImage(root)
            compare(brightest(image, 10), 0) // above the bars: black
            compare(brightest(image, 200), 1) // outside the panel: crisp white bars
            verify(brightest(image, 90) < 0.8, "white bars show through unblurred")
            verify(brightest(image, 90) > 0.05, "nothing of the backdrop shows")
        }

        function test_followsAMovingParent() {
            sliding.y = 120
            tryCompare(panel.area, "y", 160)
            const image = grabImage(root)
            verify(brightest(image, 210) < 0.8, "the moved panel does not blur what is behind it now")
            compare(brightest(image, 90), 1)
        }
    }
}
