#pragma once

// The main window against a fake center (connected, two cameras, results arriving) and a walk through every
// dialog it opens, shared by the checks that look at the whole interface in each language.

#include "WalkSupport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace rq6ui {
class Rq6MainWindow;
}

namespace rq6test {

class FakeCenter;

// Runs what was queued to the event loop before now (queued calls run in the order they were posted) and the layout
// requests that leaves. False when the loop does not get there within `timeoutMs`.
bool runQueuedCalls(int timeoutMs = 60000);

// Waits until the main window is what a user would measure: its layouts carried out, its right dock fitted to the
// pages it shows and its footer's widths given. False when that does not come within `timeoutMs`.
bool waitForSettledWindow(rq6ui::Rq6MainWindow &window, int timeoutMs = 60000);

// Waits until `shown` (a dialog or a page of one) is up and laid out, with the answers of its own jobs in. False
// when that does not come within `timeoutMs` or the window was closed meanwhile.
bool waitForSettledDialog(QWidget *shown, int timeoutMs = 60000);

// One dialog the main window opens: a name for failure messages and how the window opens it.
struct DialogOpener {
    const char *name;
    std::function<void(rq6ui::Rq6MainWindow &)> open;
};

// Every dialog reachable from the main window, in the order they are opened (see WindowWalk.cpp).
const std::vector<DialogOpener> &windowDialogs();

// A fake center with two cameras streaming results and the main window at 1366x728 connected to it, every view
// on. Settings are cleared first; the permission level is the highest, so every dialog opens without a password.
class LiveWindow {
public:
    LiveWindow();
    ~LiveWindow();
    // False when the center does not start or the first frames and result do not arrive in time.
    bool start();
    // Switches the center to algorithm `type` (1-6) the way a user does and waits until the window shows it with the
    // parameters the switch asked for, every view on again and the window settled. False when the switch or the
    // parameters that follow it do not arrive in time.
    bool runAlgorithm(int type);
    rq6ui::Rq6MainWindow &window() { return *m_window; }
    FakeCenter &center() { return *m_center; }

private:
    void showEveryView();

    std::unique_ptr<FakeCenter> m_center;
    std::unique_ptr<rq6ui::Rq6MainWindow> m_window;
};

// A suite whose tests, one for each language (the parameter), share one live window: started before the first test
// and gone after the last, the language back to Chinese.
class LiveWindowSuite : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static LiveWindow *live;
    static rq6ui::Rq6MainWindow *window;
};

// What a walk calls: `entering` before each dialog of windowDialogs() is opened (its name), `visit` for every
// window that opening shows (the dialog, a message box it raises, a modal question) once its first answers from
// the center are in. Each visited window is closed afterwards. Modal windows are visited while they are up.
struct DialogVisitor {
    std::function<void(const QString &dialogName)> entering;
    std::function<void(QWidget *shown, const QString &dialogName)> visit;
};

void walkDialogs(rq6ui::Rq6MainWindow &window, const DialogVisitor &visitor);

} // namespace rq6test
