#include "app/widgets/TypedNumber.h"

#include <QAbstractSpinBox>
#include <QWidget>

namespace rq6ui {

void interpretTypedNumber(QWidget *window) {
    QWidget *focused = window ? window->focusWidget() : nullptr;
    auto *spin = qobject_cast<QAbstractSpinBox *>(focused);
    // The spin box's own line edit may hold the focus.
    if (!spin && focused) spin = qobject_cast<QAbstractSpinBox *>(focused->parentWidget());
    if (spin && !spin->isReadOnly()) spin->interpretText();
}

} // namespace rq6ui
