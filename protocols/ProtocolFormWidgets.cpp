/*
 * Selects, matches and sizes items in the protocol form's combo boxes, and offers small styling
 * and list-name helpers. A value the combo lacks is kept as text or an extra item, not dropped.
 */
#include "protocols/ProtocolFormWidgets.h"
#include "app/Repolish.h"

#include "app/i18n/LanguageManager.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace rq6protocols::formwidgets {


void selectComboValue(QComboBox *combo, const QString &text)
{
    if (!combo)
        return;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toString() == text || combo->itemText(i) == text) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    if (combo->isEditable()) {
        combo->setCurrentText(text);
    } else if (!text.isEmpty()) {
        // An unknown value becomes an item of its own so it stays visible; empty text leaves the
        // current selection alone.
        combo->addItem(text, text);
        combo->setCurrentIndex(combo->count() - 1);
    }
}

int findRegisteredItem(const QComboBox *combo, const QString &name, RegisteredKind kind)
{
    for (int i = 0; combo && i < combo->count(); ++i) {
        if (sameRegisteredName(combo->itemData(i).toString(), name, kind))
            return i;
    }
    return -1;
}

// Run this before selectComboValue: once the registered item carries the stored spelling as its
// data, selection finds it instead of appending a second item. The displayed text does not change.
void keepSpellingOfRegisteredItem(QComboBox *combo, const QString &value, RegisteredKind kind)
{
    if (!combo || combo->findData(value) >= 0)
        return;
    const int registered = findRegisteredItem(combo, value, kind);
    if (registered >= 0)
        combo->setItemData(registered, value);
}

void fitComboPopup(QComboBox *combo)
{
    if (!combo || !combo->view() || combo->count() == 0)
        return;
    QAbstractItemView *view = combo->view();
    combo->setMaxVisibleItems(combo->count());
    int height = 2 * view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    int width = combo->width();
    const QFontMetrics metrics(combo->font());
    for (int i = 0; i < combo->count(); ++i) {
        const int row = view->sizeHintForRow(i);
        // A row without a usable size hint is estimated from the font. Three rows of 20 with a
        // frame width of 1 give a height of 62.
        height += row < 1 ? metrics.height() + 10 : row;
        width = std::max(width, metrics.horizontalAdvance(combo->itemText(i)) + 52);
    }
    view->setMinimumHeight(height);
    view->setMaximumHeight(height);
    view->setMinimumWidth(width);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void repolish(QWidget *widget, const char *role)
{
    widget->setProperty("role", QString::fromLatin1(role));
    rq6ui::repolish(widget);
}

const char *listKey(int direction) { return direction == 0 ? "triggers" : "publishers"; }

} // namespace rq6protocols::formwidgets
