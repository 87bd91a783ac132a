#pragma once

#include <QMessageBox>
#include <QSettings>
#include <QString>

// The window tests share one application object (themed) and the process-wide language manager, set up by a
// TranslationTestEnvironment with the window's fixture translations (zh-CN source, en-US, ja-JP). A modal message
// box that the test does not answer within a few seconds fails that test and is closed, instead of hanging it.

// What LanguageManager::translate gives for `source` in `language` with the fixture translations.
QString windowFixtureTranslation(const QString &source, const QString &language);

// Empties a store and takes its file away, as on a machine where it was never written.
void forgetStore(QSettings &store);
// Forgets the default settings store, so that a test starts from stored defaults.
void clearWindowSettings();

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns `done()`.
bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 60000);
// Runs the event loop for `ms`, then deletes what was deleted later.
void processEventsFor(int ms);

// Presses Return, as a user would, in the next message box that opens modally: the real box answers with its
// default button. `answeredWith` gets the button that answered once it has.
void pressReturnInNextMessageBox(QMessageBox::StandardButton *answeredWith);

#include <QStringList>

#include <memory>
#include <string>

namespace rq6ui {
class Rq6MainWindow;
}

// The main window connected to the center at host:port with the permission `level` ("1" to "3"); the environment
// overrides hold for the construction only. Every question it asks is answered: warnings are recorded as
// "title|text" in `warnings`, information is dropped, confirmations answer Yes.
std::unique_ptr<rq6ui::Rq6MainWindow> openWindowOnCenter(const std::string &host, int port, QStringList *warnings,
                                                         const char *level = "3");

namespace rq6ui {
struct WindowQuestions;
}

// Questions that answer `answer` to every confirmation and count in `asked` the ones that would replace typed,
// undeployed edits; such a question must default to No, and its title goes to `title` when given. Warnings and
// information are dropped.
rq6ui::WindowQuestions replaceTypedEditsQuestions(bool answer, int &asked, QString *title = nullptr);
