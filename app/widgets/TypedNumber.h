#pragma once

class QWidget;

namespace rq6ui {

// A number typed into the focused spin box of `window` and not yet confirmed (no Return, the field not left) is
// taken as the field's value, so that whoever asks what changed next sees what the user sees.
void interpretTypedNumber(QWidget *window);

} // namespace rq6ui
