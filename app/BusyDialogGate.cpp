#include "app/BusyDialogGate.h"

namespace rq6ui {

BusyDialogGate::BusyDialogGate(Hooks h) : hooks(std::move(h)) {}

void BusyDialogGate::begin(const QString &newText) {
    text = newText;
    if (works++ > 0) {
        if (visible && hooks.show) hooks.show(text);
        return;
    }
    ++round;
    keyboardBefore = hooks.keyboardOwner ? hooks.keyboardOwner() : nullptr;
    const std::uint64_t thisRound = round;
    if (hooks.timer) hooks.timer(kDelayMs, [this, thisRound] { delayPassed(thisRound); });
}

void BusyDialogGate::delayPassed(std::uint64_t forRound) {
    if (forRound != round || works == 0 || visible) return;
    visible = true;
    if (hooks.show) hooks.show(text);
}

void BusyDialogGate::end() {
    if (works == 0 || --works > 0) return;
    ++round;
    const bool wasShown = visible;
    visible = false;
    if (wasShown && hooks.hide) hooks.hide();
    QWidget *before = keyboardBefore;
    keyboardBefore.clear();
    if (!hooks.giveKeyboard) return;
    // A dialog that showed took the keyboard with it: it goes back even when the widget that had it is gone (the
    // window then gets it). One that never showed took nothing, and a click of the user's meanwhile stands.
    if (wasShown) {
        hooks.giveKeyboard(before);
    } else if (before && !(hooks.keyboardOwner && hooks.keyboardOwner())) {
        hooks.giveKeyboard(before);
    }
}

} // namespace rq6ui
