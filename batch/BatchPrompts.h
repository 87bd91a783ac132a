#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace rq6batch {

// The modal questions and file choosers of the batch tool, replaceable so that tests answer them.
struct BatchPrompts {
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> critical;
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> question; // true on Yes
    std::function<QString(QWidget *parent, const QString &caption, const QString &filter)> openFile;
    std::function<QStringList(QWidget *parent, const QString &caption, const QString &filter)> openFiles;
};

// QMessageBox and QFileDialog; questions default to No.
BatchPrompts defaultBatchPrompts();

} // namespace rq6batch
