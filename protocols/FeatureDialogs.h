#pragma once

#include <QString>

class QWidget;

// Small pieces that the protocol windows share.
namespace rq6protocols {

// Sets the style role of a widget and re-polishes it so that the style sheet's role selectors apply.
void setStyleRole(QWidget *widget, const char *role);
// The modal yes/no box of the feature dialogs: plain-text message, "确定" (destructive or primary) and "取消", which
// is both the default and the escape button. True only when "确定" was clicked.
bool confirmFeatureAction(QWidget *parent, const QString &objectName, const QString &title, const QString &text,
                          bool destructive);

} // namespace rq6protocols
