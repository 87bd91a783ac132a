/*
 * Builds the message boxes as function objects that capture nothing. Each call creates its box on
 * the stack, blocks in exec until it is closed and reads the answer from the button clicked, so it
 * belongs on the interface thread. The fixed captions are translated at each call, not when the
 * functions are made.
 */
#include "handeye/HandEyeQuestions.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace rq6handeye {

HandEyeQuestions defaultHandEyeQuestions() {
    HandEyeQuestions q;
    q.timedNotice = [](const QString &text, int milliseconds) {
        QMessageBox box;
        box.setWindowTitle(LanguageManager::translate(QStringLiteral("温馨提示")));
        box.setText(text);
        // The box is the timer's context object: if the user closes it earlier, Qt drops the
        // pending call with it.
        if (milliseconds > 0) QTimer::singleShot(milliseconds, &box, &QMessageBox::accept);
        rq6ui::keepTitleWhole(box);
        box.exec();
    };
    q.confirm = [](const QString &text, const QString &informativeText) {
        QMessageBox box;
        box.setText(text);
        box.setInformativeText(informativeText);
        QPushButton *ok = box.addButton(LanguageManager::translate(QStringLiteral("确定")), QMessageBox::AcceptRole);
        box.addButton(LanguageManager::translate(QStringLiteral("取消")), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        box.exec();
        // The buttons are custom ones, so the pointer is compared, not exec's return value.
        // Closing the box in another way counts as a refusal.
        return box.clickedButton() == ok;
    };
    q.yesNo = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(title);
        box.setText(text);
        QPushButton *yes = box.addButton(LanguageManager::translate(QStringLiteral("是")), QMessageBox::YesRole);
        box.addButton(LanguageManager::translate(QStringLiteral("否")), QMessageBox::NoRole);
        rq6ui::keepTitleWhole(box);
        box.exec();
        return box.clickedButton() == yes;
    };
    return q;
}

} // namespace rq6handeye
