/*
 * Asks for confirmation in a message box that blocks until it is answered; Escape, closing the box
 * and a plain Enter all lead to the cancel button.
 */
#include "protocols/FeatureDialogs.h"
#include "app/Repolish.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace rq6protocols {

void setStyleRole(QWidget *widget, const char *role)
{
    // The property goes first: the style sheet does not look at a changed property again until the
    // re-polish.
    widget->setProperty("role", QString::fromLatin1(role));
    rq6ui::repolish(widget);
}

bool confirmFeatureAction(QWidget *parent, const QString &objectName, const QString &title, const QString &text,
                          bool destructive)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setObjectName(objectName);
    box.setProperty("role", QStringLiteral("featureDialog"));
    // Replaces the whole flag set given to the constructor, so each wanted flag must be listed.
    box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    box.setMinimumWidth(440);
    QPushButton *yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton *no = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    setStyleRole(yes, destructive ? "destructive" : "primary");
    setStyleRole(no, "secondary");
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    // Runs after the buttons exist, so their texts are translated too.
    LanguageManager::retranslateTree(&box);
    rq6ui::keepTitleWhole(box);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace rq6protocols
