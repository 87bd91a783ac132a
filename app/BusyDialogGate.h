#pragma once

// When the window's "please wait" dialog shows, and where the keyboard goes when it hides. An application-modal
// dialog takes the keyboard while it is mapped; shown and hidden within milliseconds (a deploy the center answers at
// once) it left the window manager's focus on an unmapped window, and the user's typing went nowhere. So the dialog
// shows only for work still running after kDelayMs, and once it hides the keyboard goes back to the widget that had it
// when the work began. Overlapping works share one dialog: it shows the newest text and hides with the last of them.
// GUI thread only; the dialog, the timer and the keyboard are reached through `Hooks`, so that tests drive them.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace rq6ui {

class BusyDialogGate {
public:
    static constexpr int kDelayMs = 400;

    struct Hooks {
        // Calls `fired` once, `milliseconds` from now, on the GUI thread. The gate ignores a call that comes after
        // its work ended.
        std::function<void(int milliseconds, std::function<void()> fired)> timer;
        std::function<void(const QString &text)> show;
        std::function<void()> hide;
        // The widget that has the keyboard now (QApplication::focusWidget), and the one that gets it back (null when
        // it is gone: the window takes the keyboard then).
        std::function<QWidget *()> keyboardOwner;
        std::function<void(QWidget *)> giveKeyboard;
    };

    explicit BusyDialogGate(Hooks hooks);

    // A work begins with the dialog's text; a text given while the dialog shows replaces the one it shows.
    void begin(const QString &text);
    // A work ended; the last one to end hides the dialog. An end without a begin changes nothing.
    void end();

    bool shown() const { return visible; }
    int running() const { return works; }

private:
    void delayPassed(std::uint64_t forRound);

    Hooks hooks;
    int works = 0;
    std::uint64_t round = 0; // counts the runs of overlapping works, so that a late timer of an ended one is dropped
    bool visible = false;
    QString text;
    QPointer<QWidget> keyboardBefore;
};

} // namespace rq6ui
