#pragma once

// SIGTERM, SIGINT and SIGHUP end the program the way closing its window does (the same questions, the same saves and
// clean-up), instead of killing it where it stands. The signal only writes a byte to a pipe; the GUI thread reads it
// and calls `close`.

#include <functional>

class QObject;

namespace rq6ui {

// Installs the handlers for the life of `context`; `close` runs on the GUI thread once per signal received.
void closeOnEndSignals(QObject *context, std::function<void()> close);

} // namespace rq6ui
