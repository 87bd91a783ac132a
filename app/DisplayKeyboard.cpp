/*
 * Types a text by sending synthetic key events to the X window that holds the keyboard focus. It
 * opens a display connection of its own, asks for the focus window once, and then sends a press
 * and a release for each character to that same window.
 */
#include "app/DisplayKeyboard.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>

namespace rq6ui {

DisplayTyping typeAtDisplayKeyboardFocus(const std::string &text) {
    DisplayTyping result;
    const std::unique_ptr<Display, int (*)(Display *)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        result.why = "no X display";
        return result;
    }
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(display.get(), &focus, &revertTo);
    result.focusWindow = focus;
    if (focus == None || focus == PointerRoot) {
        result.focusWindow = 0;
        result.why = "no window holds the keyboard focus";
        return result;
    }
    for (const char c : text) {
        // For digits and ASCII letters the keysym's name is the character itself; punctuation has
        // longer names.
        const char name[2] = {c, '\0'};
        const KeyCode code = XKeysymToKeycode(display.get(), XStringToKeysym(name));
        if (code == 0) {
            result.why = std::string("no key types '") + c + "'";
            // Events for the characters before this one have already been issued, although `sent`
            // stays false.
            return result;
        }
        XKeyEvent key{};
        key.display = display.get();
        key.window = focus;
        key.root = DefaultRootWindow(display.get());
        key.subwindow = None;
        key.time = CurrentTime;
        key.same_screen = True;
        key.keycode = code;
        for (const int type : {KeyPress, KeyRelease}) {
            key.type = type;
            XSendEvent(display.get(), focus, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                       reinterpret_cast<XEvent *>(&key));
        }
    }
    XSync(display.get(), False);
    result.sent = true;
    return result;
}

} // namespace rq6ui
