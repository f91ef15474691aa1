import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// How to send to this peer: smart routing, straight from app to app, its FTP server (when
// it has one) or its web portal.
BottomSheet {
    id: sheet
    objectName: "transferOptionsSheet"
    // name, hasFtp
    property var device: ({})

    function choose(option) {
        sheet.close()
        SendFlow.chooseOption(option)
    }

    Label {
        Layout.fillWidth: true
        text: sheet.device.name || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.standard.foreground
        font.pixelSize: 18
        font.weight: Font.Bold
    }
    SheetEntry {
        objectName: "optionSmart"
        glyph: "✦"
        title: Tr.pick("Smart Send", "스마트 전송")
        subtitle: Tr.pick("Auto-select the fastest available route", "가장 빠른 전송 경로를 자동으로 선택합니다")
        onClicked: sheet.choose("smart")
    }
    SheetEntry {
        objectName: "optionApp"
        glyph: "⇄"
        title: Tr.pick("App-to-App Transfer", "앱 간 전송")
        subtitle: Tr.pick("Fastest when both devices are reachable", "두 기기가 직접 연결 가능할 때 가장 빠릅니다")
        onClicked: sheet.choose("app")
    }
    SheetEntry {
        objectName: "optionFtp"
        visible: sheet.device.hasFtp === true
        glyph: "▤"
        glyphColour: "#F59E0B"
        title: Tr.pick("FTP Explorer", "FTP 탐색기")
        subtitle: Tr.pick("Reliable two-way fallback for mixed devices", "서로 다른 기기에서도 안정적인 양방향 대체 경로입니다")
        onClicked: sheet.choose("ftp")
    }
    SheetEntry {
        objectName: "optionWeb"
        glyph: "◍"
        glyphColour: "#60A5FA"
        title: Tr.pick("Open Web Portal", "웹 포털 열기")
        subtitle: Tr.pick("Upload/download via in-app browser", "앱 내 브라우저로 업로드/다운로드합니다")
        onClicked: sheet.choose("web")
    }
}
