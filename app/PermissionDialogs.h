#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QSettings;
class QWidget;

namespace rq6ui {

class PermissionLevels;

// The modal questions of the permission flows, replaceable so that tests answer them. The defaults show the real
// dialogs with `parent` as their parent.
struct PermissionQuestions {
    // The level switch dialog: the chosen level and the entered password, or nothing when cancelled.
    std::function<std::optional<std::pair<int, QString>>(QWidget *parent, int currentLevel)> chooseLevel;
    // A password input: the entered text, or nothing when cancelled.
    std::function<std::optional<QString>(QWidget *parent, const QString &title, const QString &label)> askPassword;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warn;
};
PermissionQuestions defaultPermissionQuestions();

// What a window manager's title bar keeps beside the title: the icon, the buttons and their margins.
constexpr int kTitleBarFurniture = 160;
// Widens a small dialog so that the window manager shows its whole title ("Switch p…mission" otherwise).
void makeRoomForTitle(QWidget *dialog);

using PermissionLog = std::function<void(const QString &)>;

// The level switch: a raise with a wrong password warns and changes nothing (and is not logged); otherwise the
// level is stored, saved unless the override blocks it, and logged. True when the level was set.
bool switchPermissionLevel(QWidget *parent, PermissionLevels &levels, QSettings &store,
                           const PermissionQuestions &ask, const PermissionLog &log);

// True at level 3; otherwise a warning naming the action, logged and shown.
bool requireSuperAdmin(QWidget *parent, int level, const QString &actionName, const PermissionQuestions &ask,
                       const PermissionLog &log);

// Entering the expert view: without an expert password at once; with one, only after it was entered. A wrong or
// cancelled entry logs a warning and returns false (the monitor view stays).
bool confirmExpertEntry(QWidget *parent, const PermissionQuestions &ask, const PermissionLog &log);

// Sets or clears the expert password. While one is set, below level 3 the current one is asked first. The new one
// is asked in an empty field: the current one is never shown.
void editExpertPassword(QWidget *parent, int level, const PermissionQuestions &ask, const PermissionLog &log);

} // namespace rq6ui
