#pragma once

// Keys typed the way the display's keyboard types them: sent by the X server to the window that holds its keyboard
// focus now, whichever that is. The whole-program check uses it to learn whether the keyboard reaches the window
// after an action; a window that kept the focus while unmapped swallows what is typed. Kept apart from Qt's headers,
// whose names Xlib's macros would clash with.

#include <string>

namespace rq6ui {

struct DisplayTyping {
    bool sent = false;
    unsigned long focusWindow = 0; // the X window that held the keyboard focus (0 when none)
    std::string why;               // why nothing was sent
};

// Types `text` (digits and ASCII letters) at the X keyboard focus of the display named by DISPLAY.
DisplayTyping typeAtDisplayKeyboardFocus(const std::string &text);

} // namespace rq6ui
