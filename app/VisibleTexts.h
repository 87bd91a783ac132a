#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace rq6ui {

// The texts a person sees in a window now: window and dock titles, labels, buttons, check boxes, group box titles,
// tab texts, the current item of combo boxes and table headers of every widget that is visible, in tree order.
// Rich text is reduced to its plain text. Whole-program checks compare them with what a language must show.
QStringList visibleWidgetTexts(QWidget *root);

} // namespace rq6ui
