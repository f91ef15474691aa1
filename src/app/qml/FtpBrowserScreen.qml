import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// Where the FTP explorer will open. Until it exists this screen says so plainly and
// shows where it would have connected; it pretends nothing.
Rectangle {
    id: screen
    objectName: "ftpBrowserScreen"
    property var parameters: ({})
    color: Theme.standard.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(520, parent.width - 64)
        spacing: 16

        Label {
            text: Tr.pick("FTP Explorer", "FTP 탐색기")
            color: Theme.standard.foreground
            font.pixelSize: 26
            font.weight: Font.Bold
        }
        Label {
            objectName: "notAvailable"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: Tr.pick("The FTP explorer is not available in this version yet.",
                          "이 버전에서는 아직 FTP 탐색기를 사용할 수 없습니다.")
            color: Theme.standard.foreground
        }
        Label {
            objectName: "ftpTarget"
            Layout.fillWidth: true
            elide: Text.ElideRight
            textFormat: Text.PlainText
            visible: screen.parameters.host !== undefined
            text: (screen.parameters.host || "") + ":" + screen.parameters.port
            color: Theme.standard.foreground
                    opacity: 0.65
        }
        Button {
            objectName: "backButton"
            text: Tr.pick("Back", "뒤로")
            onClicked: Router.pop()
        }
    }
}
