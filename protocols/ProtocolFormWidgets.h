#pragma once
// Small widget helpers shared by the two halves of the protocol window's entry side.
#include <QString>

#include <string>

class QComboBox;
class QWidget;

namespace rq6protocols::formwidgets {

QString translated(const char *source);
QString fromStd(const std::string &text);
// Selects the item whose data or text is `text`; otherwise an editable combo takes it as typed text and another
// combo gets an item for it.
void selectComboValue(QComboBox *combo, const QString &text);
// The popup shows every item uncut.
void fitComboPopup(QComboBox *combo);
void repolish(QWidget *widget, const char *role);
// The draft's array of one direction: 0 triggers, 1 publishers.
const char *listKey(int direction);

} // namespace rq6protocols::formwidgets
