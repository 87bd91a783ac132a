#pragma once

// The modal questions of the window's camera-group and export commands, replaceable so that tests answer them. The
// defaults show the real dialogs.

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace rq6ui {

struct WindowQuestions {
    // A directory, or empty when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &start)> chooseDirectory;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> information;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
    // Yes/No; true for Yes. With `defaultNo` Return answers No: a question whose Yes discards or overwrites
    // something must not be answered by a stray Enter.
    std::function<bool(QWidget *parent, const QString &title, const QString &text, bool defaultNo)> confirm;
};
WindowQuestions defaultWindowQuestions();
// The questions held, the defaults put in on first use.
const WindowQuestions &questionsOf(std::shared_ptr<WindowQuestions> &held);

} // namespace rq6ui
