#pragma once

// The main window against a fake center (connected, two cameras, results arriving) and a walk through every
// dialog it opens, shared by the checks that look at the whole interface in each language.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace rq6ui {
class Rq6MainWindow;
}

namespace rq6test {

class FakeCenter;

bool waitUntil(const std::function<bool()> &done, int timeoutMs);
void settle(int ms);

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
    // Switches the center to algorithm `type` (1-6) the way a user does and waits until the window shows it, every
    // view on again. False when the switch or the parameters that follow it do not arrive in time.
    bool runAlgorithm(int type);
    rq6ui::Rq6MainWindow &window() { return *m_window; }

private:
    void showEveryView();

    std::unique_ptr<FakeCenter> m_center;
    std::unique_ptr<rq6ui::Rq6MainWindow> m_window;
};

// What a walk calls: `entering` before each dialog of windowDialogs() is opened (its name), `visit` for every
// window that opening shows (the dialog, a message box it raises, a modal question) once its first answers from
// the center are in. Each visited window is closed afterwards. Modal windows are visited while they are up.
struct DialogVisitor {
    std::function<void(const QString &dialogName)> entering;
    std::function<void(QWidget *shown, const QString &dialogName)> visit;
};

void walkDialogs(rq6ui::Rq6MainWindow &window, const DialogVisitor &visitor);

// The translation files the program ships (i18n/*.json), in name order.
QStringList shippedTranslationFiles();

} // namespace rq6test
