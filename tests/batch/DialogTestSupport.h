#pragma once

#include "batch/BatchCenterUpgradeDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rq6batch::test {

inline QApplication &qtApp() {
    static int argc = 1;
    static char name[] = "batch_dialog_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv); // never destroyed: lives as long as the process
    return *app;
}

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Answers the dialog's questions and choosers, and keeps every warning it showed.
struct ScriptedPrompts {
    std::vector<std::pair<QString, QString>> warnings;
    bool answerYes = true;
    int questions = 0;
    QString file;
    QStringList files;
    std::function<void()> onWarning; // what the test looks at the moment a warning is shown

    BatchPrompts prompts() {
        BatchPrompts p;
        p.warning = [this](QWidget *, const QString &title, const QString &text) {
            warnings.emplace_back(title, text);
            if (onWarning) onWarning();
        };
        p.question = [this](QWidget *, const QString &, const QString &) {
            ++questions;
            return answerYes;
        };
        p.openFile = [this](QWidget *, const QString &, const QString &) { return file; };
        p.openFiles = [this](QWidget *, const QString &, const QString &) { return files; };
        return p;
    }
};

} // namespace rq6batch::test
