#pragma once

// The modal questions of the model library dialog, replaceable so that tests answer them. The defaults show the
// real dialogs: a directory chooser that lists directories only, and Yes/No questions whose default is No, since
// both questions guard a step that cannot be undone (overwriting or deleting a model on the center).

#include <QString>

#include <functional>

class QWidget;

namespace rq6ui {

struct ModelLibraryQuestions {
    // A directory, or empty when cancelled.
    std::function<QString(QWidget *parent, const QString &caption)> chooseDirectory;
    // True for Yes.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirm;
};
ModelLibraryQuestions defaultModelLibraryQuestions();

} // namespace rq6ui
