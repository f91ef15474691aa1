import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tarnquill.Core

// The frame: four tabs, each with its own stack of screens kept by the router, the
// full-screen routes above them, the floating transfer status button and the message bar.
Page {
    id: scaffold
    objectName: "mainScaffold"
    background: Rectangle { color: Theme.standard.background }

    readonly property var tabs: [
        { key: "radar", en: "Radar", ko: "레이더", icon: "◎" },
        { key: "history", en: "History", ko: "기록", icon: "↺" },
        { key: "files", en: "My Files", ko: "내 파일", icon: "▤" },
        { key: "settings", en: "Settings", ko: "설정", icon: "⚙" }
    ]

    // Screens that belong to later work open as their tab's titled page.
    function titleOf(screen) {
        switch (screen) {
        case "RadarScreen": return Tr.pick("Radar", "레이더")
        case "HistoryScreen": return Tr.pick("History", "기록")
        case "LocalFileBrowserScreen": return Tr.pick("My Files", "내 파일")
        case "SettingsScreen": return Tr.pick("Settings", "설정")
        case "TrustedDevicesScreen": return Tr.pick("Trusted Devices", "신뢰할 수 있는 기기")
        }
        return screen
    }

    function showMessage(text, milliseconds, isError) {
        messageBar.sticky = false
        messageBar.actionLabel = ""
        messageBar.text = text
        messageBar.error = isError === undefined ? true : isError
        messageBar.duration = milliseconds || 4000
        messageBar.show()
    }

    function showStickyNote(text) {
        messageBar.sticky = true
        messageBar.actionLabel = ""
        messageBar.error = false
        messageBar.text = text
        messageBar.show()
    }

    // A failed transfer's note, with its one way out when there is one.
    function showFailure(text, actionLabel) {
        messageBar.sticky = false
        messageBar.error = true
        messageBar.text = text
        messageBar.actionLabel = actionLabel
        messageBar.duration = 4000
        messageBar.show()
    }

    Connections {
        target: Radar
        function onMessage(text, milliseconds) { scaffold.showMessage(text, milliseconds, false) }
    }
    Connections {
        target: SendFlow
        function onMessage(text, milliseconds, isError) { scaffold.showMessage(text, milliseconds, isError) }
        function onMessagesCleared() { messageBar.close() }
        function onFailurePresented(text, actionLabel) { scaffold.showFailure(text, actionLabel) }
    }

    StackLayout {
        id: pages
        objectName: "tabPages"
        anchors.fill: parent
        currentIndex: Router.currentTab

        Repeater {
            model: scaffold.tabs
            Item {
                id: branch
                required property var modelData
                required property int index
                objectName: modelData.key + "Page"
                readonly property var stack: { Router.revision; return Router.tabStack(index) }

                Repeater {
                    model: branch.stack
                    Loader {
                        required property var modelData
                        required property int index
                        readonly property string screenName: Router.screenOf(modelData)
                        anchors.fill: parent
                        visible: index === branch.stack.length - 1
                        sourceComponent: screenName === "RadarScreen" ? radarScreen : titledPage
                        Component {
                            id: titledPage
                            TabPage { title: scaffold.titleOf(screenName) }
                        }
                        Component {
                            id: radarScreen
                            RadarScreen {}
                        }
                    }
                }
            }
        }
    }

    TransferStatusButton {
        objectName: "transferStatusButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        visible: TransferModel.view.statusButtonVisible && Router.overlay.length === 0
        onClicked: Router.push("/transfer/progress")
    }

    // Full-screen routes cover the frame, tab bar included.
    Rectangle {
        id: overlayLayer
        objectName: "overlayLayer"
        parent: Overlay.overlay
        anchors.fill: parent
        visible: Router.overlay.length > 0
        color: Theme.standard.background

        readonly property var entry: Router.overlay.length > 0 ? Router.overlay[Router.overlay.length - 1] : null

        Loader {
            id: fullScreen
            objectName: "fullScreenLoader"
            anchors.fill: parent
            function load() {
                const entry = overlayLayer.entry
                if (!entry) {
                    source = ""
                    return
                }
                setSource(entry.screen + ".qml", { parameters: entry.parameters })
            }
            Component.onCompleted: load()
            Connections {
                target: Router
                function onChanged() { fullScreen.load() }
            }
        }
    }

    // The progress screen reacts to the end of the transfer while it is open. A failure
    // closes it; the home screen's failure note (or the busy dialog) says what happened.
    Connections {
        target: TransferModel
        function onFailed(message) {
            if (Router.location === "/transfer/progress")
                Router.pop()
        }
        function onCompleted() {
            if (Router.location === "/transfer/progress")
                Router.replace("/transfer/success")
        }
        function onNotesCleared() {
            if (messageBar.sticky)
                messageBar.close()
        }
        function onStickyNote(text) { scaffold.showStickyNote(text) }
        function onProgressOpened() {
            if (Router.location !== "/transfer/progress")
                Router.push("/transfer/progress")
        }
    }

    PairingDialog {
        parent: Overlay.overlay
    }

    ReceiptOverlay {
        parent: Overlay.overlay
    }

    // Accepted files are on their way: follow them on the progress screen.
    Connections {
        target: Receipt
        function onProgressRequested() { Router.push("/transfer/progress") }
    }

    MessageBar {
        id: messageBar
        objectName: "messageBar"
        parent: Overlay.overlay
        onActionTriggered: SendFlow.runFailureAction()
    }

    footer: TabBar {
        id: tabBar
        objectName: "bottomNavigation"
        position: TabBar.Footer
        currentIndex: Router.currentTab
        Material.background: Theme.standard.surface

        Connections {
            target: Router
            function onChanged() { tabBar.currentIndex = Router.currentTab }
        }

        Repeater {
            model: scaffold.tabs
            TabButton {
                required property var modelData
                required property int index
                objectName: modelData.key + "Tab"
                text: Tr.pick(modelData.en, modelData.ko)
                font.capitalization: Font.MixedCase
                onClicked: Router.selectTab(index)
                contentItem: Column {
                    spacing: 2
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.icon
                        font.pixelSize: 18
                        color: parent.parent.checked ? Theme.standard.seed : Theme.standard.foreground
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: parent.parent.text
                        font: parent.parent.font
                        color: parent.parent.checked ? Theme.standard.seed : Theme.standard.foreground
                    }
                }
            }
        }
    }
}
