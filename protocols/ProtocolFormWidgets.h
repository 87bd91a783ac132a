#pragma once
// Small widget helpers shared by the two halves of the protocol window's entry side.
#include "protocols/ProtocolAliases.h"

#include <QString>

#include <string>

class QComboBox;
class QWidget;

namespace rq6protocols::formwidgets {

// Selects the item whose data or text is `text`; otherwise an editable combo takes it as typed text and another
// combo gets an item for it.
void selectComboValue(QComboBox *combo, const QString &text);
// Index of the item whose data is registered under the same name as `name` (sameRegisteredName), else -1.
int findRegisteredItem(const QComboBox *combo, const QString &name, RegisteredKind kind);
// A value stored under another spelling of an item's registered name (another letter case, an alias) is shown as
// that item, which carries the value's own spelling from then on, so that a form written back unedited keeps it.
void keepSpellingOfRegisteredItem(QComboBox *combo, const QString &value, RegisteredKind kind);
// The popup shows every item uncut.
void fitComboPopup(QComboBox *combo);
void repolish(QWidget *widget, const char *role);
// The draft's array of one direction: 0 triggers, 1 publishers.
const char *listKey(int direction);

} // namespace rq6protocols::formwidgets
