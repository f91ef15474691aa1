import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnquill.Core

// What to pick from: photos and videos, or any files. Dismissing it picks nothing.
BottomSheet {
    id: sheet
    objectName: "sendSourceSheet"
    property bool answered: false

    onAboutToShow: answered = false
    onClosed: if (!answered) SendFlow.chooseSource("")

    function choose(source) {
        answered = true
        sheet.close()
        SendFlow.chooseSource(source)
    }

    SheetEntry {
        objectName: "sourceMedia"
        glyph: "▣"
        title: Tr.pick("Photos and videos", "사진 및 동영상")
        onClicked: sheet.choose("media")
    }
    SheetEntry {
        objectName: "sourceFiles"
        glyph: "▤"
        title: Tr.pick("Files", "파일")
        onClicked: sheet.choose("files")
    }
}
