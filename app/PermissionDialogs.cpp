/*
 * Runs the modal questions around permission levels and the expert password, and turns the answers
 * into calls on PermissionLevels and ExpertPassword. The flows reach the user through the
 * PermissionQuestions they are given, so its functions must be set, whereas an empty log sink is
 * skipped. Checking and storing passwords stays with those two classes; here a cancelled question
 * ends the flow with nothing changed. The dialogs live on the stack, and exec blocks the flow
 * until the user answers.
 */
#include "app/PermissionDialogs.h"

#include "app/Permissions.h"
#include "app/SavedFiles.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/MessageBoxes.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

namespace rq6ui {

namespace {

} // namespace

// Reads the title at the time of the call, so setWindowTitle must come first. The bold measure
// leaves enough width where the title bar draws its text bold: a title 120 pixels wide needs 120 +
// 160 = 280.
void makeRoomForTitle(QWidget *dialog) {
    QFont font = dialog->font();
    font.setBold(true);
    const int need = QFontMetrics(font).horizontalAdvance(dialog->windowTitle()) + kTitleBarFurniture;
    // A wider minimum set earlier is kept; the call can widen the dialog but not narrow it.
    dialog->setMinimumWidth(std::max(dialog->minimumWidth(), need));
}

namespace {

// OK and Cancel at the foot of a small question, which is then made wide enough for its title.
void addAnswerButtons(QDialog &dialog, QVBoxLayout *layout) {
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    makeRoomForTitle(&dialog);
}

std::optional<std::pair<int, QString>> showLevelDialog(QWidget *parent, int currentLevel) {
    QDialog dialog(parent);
    dialog.setProperty("role", QStringLiteral("featureDialog"));
    dialog.setWindowTitle(uiText("权限切换"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(uiText("选择权限级别"), &dialog));
    auto *levels = new QComboBox(&dialog);
    // The level travels as item data, so finding the current one and reading the answer depend
    // neither on the translated name nor on the row, which is one lower than the level.
    for (int level = 1; level <= 3; ++level) levels->addItem(permissionLevelName(level), level);
    levels->setCurrentIndex(levels->findData(currentLevel));
    // The theme pads the field beyond what the box reckons with: room for the longest level name and the arrow.
    int widest = 0;
    for (int i = 0; i < levels->count(); ++i)
        widest = std::max(widest, levels->fontMetrics().horizontalAdvance(levels->itemText(i)));
    // Three line heights stand in for padding and arrow and grow with the font: a name of 140
    // pixels at a height of 16 gives 188.
    levels->setMinimumWidth(widest + 3 * levels->fontMetrics().height());
    layout->addWidget(levels);
    layout->addWidget(new QLabel(uiText("密码（升级到二/三级需要）"), &dialog));
    auto *password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    addAnswerButtons(dialog, layout);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return std::make_pair(levels->currentData().toInt(), password->text());
}

// Its own small dialog rather than QInputDialog, whose layout sets the width and leaves no room for the title.
std::optional<QString> showPasswordInput(QWidget *parent, const QString &title, const QString &label) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(label, &dialog));
    auto *password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    addAnswerButtons(dialog, layout);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // An empty entry comes back as an empty string, distinct from the nullopt of a cancel;
    // editExpertPassword clears the password on the first and leaves it on the second.
    return password->text();
}

void log(const PermissionLog &sink, const QString &line) {
    if (sink) sink(line);
}

} // namespace

PermissionQuestions defaultPermissionQuestions() {
    return {showLevelDialog, showPasswordInput,
            [](QWidget *parent, const QString &title, const QString &text) {
                rq6ui::warningBox(parent, title, text, QMessageBox::Ok);
            }};
}

bool switchPermissionLevel(QWidget *parent, PermissionLevels &levels, QSettings &store,
                           const PermissionQuestions &ask, const PermissionLog &logSink) {
    const auto answer = ask.chooseLevel(parent, levels.level());
    if (!answer) return false;
    rq6ui::SaveFailure notKept;
    switch (levels.switchLevel(answer->first, answer->second, store, &notKept)) {
    case PermissionLevels::Switch::WrongPassword:
        ask.warn(parent, uiText("权限切换"), uiText("密码错误，权限未变更"));
        return false;
    case PermissionLevels::Switch::NotKept: {
        // switchLevel has already put the old level back, so level() names the one still in force.
        // Both values go into one arg call, so a percent sign within the reason is not taken for a
        // placeholder.
        const QString text = uiText("权限级别未能保存（%1），仍为：%2").arg(notKept.reason, permissionLevelName(levels.level()));
        log(logSink, QStringLiteral("[WARN] %1").arg(text));
        ask.warn(parent, uiText("权限切换"), text);
        return false;
    }
    case PermissionLevels::Switch::Changed: break;
    }
    log(logSink, uiText("已切换权限级别：%1").arg(permissionLevelName(levels.level())));
    return true;
}

bool requireSuperAdmin(QWidget *parent, int level, const QString &actionName, const PermissionQuestions &ask,
                       const PermissionLog &logSink) {
    if (level >= 3) return true;
    const QString message =
        uiText("“%1”仅限三级超级管理员，请先在“设置 → 权限切换”中升级权限。").arg(actionName);
    log(logSink, QStringLiteral("[WARN] %1").arg(message));
    ask.warn(parent, uiText("权限不足"), message);
    return false;
}

bool confirmExpertEntry(QWidget *parent, const PermissionQuestions &ask, const PermissionLog &logSink) {
    if (!ExpertPassword::isSet()) return true;
    const auto entered = ask.askPassword(parent, uiText("专家验证"), uiText("请输入专家密码:"));
    if (entered && ExpertPassword::matches(*entered)) return true;
    log(logSink, uiText("[WARN] 专家密码错误,留在监控视图"));
    return false;
}

void editExpertPassword(QWidget *parent, int level, const PermissionQuestions &ask, const PermissionLog &logSink) {
    QString current;
    // At level 3, or with no password set, current stays empty, and ExpertPassword::change does
    // not look at it in those cases.
    if (ExpertPassword::isSet() && level < 3) {
        const auto entered = ask.askPassword(parent, uiText("专家密码设置"), uiText("请输入当前专家密码:"));
        if (!entered) return;
        if (!ExpertPassword::matches(*entered)) {
            ask.warn(parent, uiText("专家密码设置"), uiText("当前专家密码错误，专家密码未修改"));
            return;
        }
        current = *entered;
    }
    const auto chosen =
        ask.askPassword(parent, uiText("专家密码设置"), uiText("设置进入「专家」视图所需密码(留空=不设密码):"));
    if (!chosen || !ExpertPassword::change(level, current, *chosen)) return;
    log(logSink, chosen->isEmpty() ? uiText("[INFO] 已清除专家密码") : uiText("[INFO] 专家密码已设置"));
}

} // namespace rq6ui
