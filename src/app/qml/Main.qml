import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarnquill.Core

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    // Shown by the shell once it is sized and centred.
    visible: false
    width: 1200
    height: 800
    title: App.windowTitle
    color: Theme.standard.background

    Material.theme: Material.Dark
    Material.primary: Theme.standard.seed
    Material.accent: Theme.standard.seed
    Material.background: Theme.standard.background
    Material.foreground: Theme.standard.foreground

    font.family: Theme.fontFamily
    // Buttons say "Cancel", not "CANCEL".
    font.capitalization: Font.MixedCase

    MainScaffold {
        anchors.fill: parent
    }
}
