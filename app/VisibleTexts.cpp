/*
 * Collects the texts shown in a widget tree, the root's first and then its descendants'.
 * visibleWidgetTexts passes over hidden widgets, addWidgetTexts picks the texts by widget type,
 * and add reduces rich text and drops blank entries. Duplicates stay in the list.
 */
#include "app/VisibleTexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace rq6ui {

namespace {

void add(QStringList &texts, const QString &text) {
    const QString shown = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    if (!shown.trimmed().isEmpty()) texts << shown;
}

void addWidgetTexts(QStringList &texts, QWidget *widget) {
    if (widget->isWindow()) add(texts, widget->windowTitle());
    // A dock widget docked in a main window is no window itself, so the test above misses its
    // title.
    if (auto *dock = qobject_cast<QDockWidget *>(widget)) add(texts, dock->windowTitle());
    if (auto *label = qobject_cast<QLabel *>(widget)) add(texts, label->text());
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) add(texts, button->text());
    if (auto *box = qobject_cast<QGroupBox *>(widget)) add(texts, box->title());
    if (auto *combo = qobject_cast<QComboBox *>(widget)) add(texts, combo->currentText());
    if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) add(texts, tabs->tabText(i));
    }
    // Header texts belong to the table's items, not to child widgets, so they are read here; a
    // column without a header item adds nothing.
    if (auto *table = qobject_cast<QTableWidget *>(widget); table && table->horizontalHeader()->isVisible()) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (QTableWidgetItem *item = table->horizontalHeaderItem(c); item && !table->isColumnHidden(c))
                add(texts, item->text());
        }
    }
}

} // namespace

QStringList visibleWidgetTexts(QWidget *root) {
    QStringList texts;
    // isVisible is also false while an ancestor is hidden, so a window not yet shown gives an
    // empty list.
    if (!root || !root->isVisible()) return texts;
    addWidgetTexts(texts, root);
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->isVisible()) addWidgetTexts(texts, widget);
    }
    return texts;
}

} // namespace rq6ui
