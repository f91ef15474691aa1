pragma Singleton
import QtQuick
import Tarnquill.Core

// Picks the English or Korean text of a pair by the language in force. Bindings that call
// pick() are re-evaluated when the language changes.
QtObject {
    function pick(english, korean) {
        return L10n.korean ? korean : english
    }
}
