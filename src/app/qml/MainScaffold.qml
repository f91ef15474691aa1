import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tarnquill.Core

// The frame around the four tabs. Each tab's screen arrives with its own feature.
Page {
    id: scaffold
    objectName: "mainScaffold"
    background: Rectangle { color: Theme.standard.background }

    readonly property var tabs: [
        { key: "radar", en: "Radar", ko: "레이더" },
        { key: "history", en: "History", ko: "기록" },
        { key: "files", en: "My Files", ko: "내 파일" },
        { key: "settings", en: "Settings", ko: "설정" }
    ]

    StackLayout {
        id: pages
        objectName: "tabPages"
        anchors.fill: parent
        currentIndex: tabBar.currentIndex

        Repeater {
            model: scaffold.tabs
            TabPage {
                required property var modelData
                objectName: modelData.key + "Page"
                title: Tr.pick(modelData.en, modelData.ko)
            }
        }
    }

    footer: TabBar {
        id: tabBar
        objectName: "bottomNavigation"
        position: TabBar.Footer
        Material.background: Theme.standard.surface

        Repeater {
            model: scaffold.tabs
            TabButton {
                required property var modelData
                objectName: modelData.key + "Tab"
                text: Tr.pick(modelData.en, modelData.ko)
                font.capitalization: Font.MixedCase
            }
        }
    }
}
