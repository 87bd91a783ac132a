#pragma once

// SIGTERM, SIGINT and SIGHUP end the program the way closing its window does (the same saves and clean-up), instead
// of killing it where it stands. Nobody is there to answer on a signal (a session ending, a service manager, `kill`):
// the end asks nothing and dismisses every dialog, and the window records what ended unsaved. The signal only writes
// its number to a pipe; the GUI thread reads it and hands it on from a fresh turn of its event loop, so that a second
// signal is seen while the first one's end is still under way.

#include <functional>

class QObject;
class QString;
class QStringList;

namespace rq6ui {

// Installs the handlers for the life of `context`; `end` runs on the GUI thread once per signal received, with its
// number.
void closeOnEndSignals(QObject *context, std::function<void(int signal)> end);

// "SIGTERM", "SIGINT", "SIGHUP", or the number.
QString endSignalName(int signal);

// From this call on, for the life of `owner`, no dialog waits for an answer: every one open is rejected now (the
// topmost first, so that a question over an editor goes before the editor), and every one that opens later is
// rejected as soon as it shows. A rejected dialog's caller sees no answer given (its exec returns Rejected), the
// answer that lets nothing go ahead; an editor's rejection takes its road for unsaved changes. Returns the titles of
// the dialogs that stayed open (they end with the program's event loops).
QStringList dismissDialogsFromNowOn(QObject *owner);

} // namespace rq6ui
