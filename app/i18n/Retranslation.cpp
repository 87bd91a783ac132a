/*
 * Walks a widget tree and rewrites its texts in the current language, working from source texts
 * remembered on the objects themselves. For each widget that is not ignored, the walk handles
 * single texts, then item lists, then actions; after that it goes on to the child widgets. A text
 * is read through its getter, passed to the tracking functions, which pick its source and record
 * the new translation, and handed to a setter only if it changed.
 */
#include "app/i18n/Retranslation.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QTreeWidget>

#include <functional>
#include <vector>

namespace {

const char kIgnoreProperty[] = "rq6_i18n_ignore";

bool isIgnored(const QObject *object) {
    return object->property(kIgnoreProperty).toBool();
}

QByteArray sourcePropertyName(const char *suffix) {
    return QByteArray("_rq6_i18n_original_") + suffix;
}

QByteArray lastPropertyName(const char *suffix) {
    return QByteArray("_rq6_i18n_last_") + suffix;
}

// A kept entry takes part in the list as an empty text, so that it is never translated and the indexes of its
// neighbours stay stable.
bool keepsText(const QVariant &flag) { return flag.toBool(); }

// One single text: skipped while empty, written back only when the translation differs from what is shown.
void retranslateText(QObject *object, const char *suffix, const QString &current,
                     const std::function<void(const QString &)> &write) {
    // An empty text leaves the stored pair as it is, so a text cleared and later set back to the
    // last translation is still traced to its remembered source.
    if (current.isEmpty()) return;
    // The QByteArray names are temporaries that live until the end of this statement, so the
    // pointers from constData() hold for the whole call.
    const QString translated = translateTrackedText(object, sourcePropertyName(suffix).constData(),
                                                    lastPropertyName(suffix).constData(), current);
    if (translated != current) write(translated);
}

// One list of texts: entry i is rewritten when it lies inside the translation and differs from it.
void retranslateList(QObject *object, const char *suffix, const QStringList &current,
                     const std::function<void(int, const QString &)> &write) {
    // The whole list is translated and recorded before the first write, so a setter's side effects
    // cannot change which sources were chosen.
    const QStringList translated = translateTrackedTextList(object, sourcePropertyName(suffix).constData(),
                                                            lastPropertyName(suffix).constData(), current);
    for (int i = 0; i < current.size() && i < translated.size(); ++i) {
        if (current.at(i) != translated.at(i)) write(i, translated.at(i));
    }
}

void retranslateWidgetTexts(QWidget *widget) {
    retranslateText(widget, "accessible_name", widget->accessibleName(),
                    [widget](const QString &t) { widget->setAccessibleName(t); });
    retranslateText(widget, "accessible_description", widget->accessibleDescription(),
                    [widget](const QString &t) { widget->setAccessibleDescription(t); });
    retranslateText(widget, "tooltip", widget->toolTip(), [widget](const QString &t) { widget->setToolTip(t); });
    retranslateText(widget, "window_title", widget->windowTitle(),
                    [widget](const QString &t) { widget->setWindowTitle(t); });

    if (auto *label = qobject_cast<QLabel *>(widget)) {
        retranslateText(label, "text", label->text(), [label](const QString &t) { label->setText(t); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        retranslateText(button, "text", button->text(), [button](const QString &t) { button->setText(t); });
    }
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        retranslateText(box, "title", box->title(), [box](const QString &t) { box->setTitle(t); });

    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        retranslateText(line, "placeholder", line->placeholderText(),
                        [line](const QString &t) { line->setPlaceholderText(t); });
    } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
        retranslateText(rich, "placeholder", rich->placeholderText(),
                        [rich](const QString &t) { rich->setPlaceholderText(t); });
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        retranslateText(plain, "placeholder", plain->placeholderText(),
                        [plain](const QString &t) { plain->setPlaceholderText(t); });
        // Only read-only content is interface text; rewriting it only on change keeps caret and scroll position.
        if (plain->isReadOnly())
            retranslateText(plain, "plain_text", plain->toPlainText(),
                            [plain](const QString &t) { plain->setPlainText(t); });
    }

    if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        retranslateText(spin, "prefix", spin->prefix(), [spin](const QString &t) { spin->setPrefix(t); });
        retranslateText(spin, "suffix", spin->suffix(), [spin](const QString &t) { spin->setSuffix(t); });
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(widget)) {
        retranslateText(spin, "prefix", spin->prefix(), [spin](const QString &t) { spin->setPrefix(t); });
        retranslateText(spin, "suffix", spin->suffix(), [spin](const QString &t) { spin->setSuffix(t); });
    }
    if (auto *bar = qobject_cast<QProgressBar *>(widget))
        retranslateText(bar, "format", bar->format(), [bar](const QString &t) { bar->setFormat(t); });
}

void retranslateTable(QTableWidget *table) {
    const int columns = table->columnCount();
    const int rows = table->rowCount();

    // Missing header items and cells keep their place in the lists as empty texts, so indexes stay stable.
    QStringList headers;
    for (int c = 0; c < columns; ++c) {
        const QTableWidgetItem *item = table->horizontalHeaderItem(c);
        headers << (item ? item->text() : QString());
    }
    for (int r = 0; r < rows; ++r) {
        const QTableWidgetItem *item = table->verticalHeaderItem(r);
        headers << (item ? item->text() : QString());
    }
    // Indexes below columns are horizontal headers, the rest vertical ones: with 3 columns, index
    // 1 is column 1 and index 4 is row 1.
    retranslateList(table, "header_text", headers, [table, columns](int i, const QString &t) {
        QTableWidgetItem *item = i < columns ? table->horizontalHeaderItem(i) : table->verticalHeaderItem(i - columns);
        if (item) item->setText(t);
    });

    QStringList cells;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem *item = table->item(r, c);
            cells << (item && !keepsText(item->data(kRetranslationKeepRole)) ? item->text() : QString());
        }
    }
    // Cells were gathered row by row, so with 3 columns index 7 is row 2, column 1. A table
    // without columns yields an empty list, so the division by columns is never reached.
    retranslateList(table, "item_text", cells, [table, columns](int i, const QString &t) {
        if (QTableWidgetItem *item = table->item(i / columns, i % columns)) item->setText(t);
    });
}

// Appends a parent before its children, so an item keeps its place in the list from one walk to
// the next while the tree's structure is unchanged; the remembered texts are matched by that
// place.
void collectPreOrder(QTreeWidgetItem *item, std::vector<QTreeWidgetItem *> &items) {
    items.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) collectPreOrder(item->child(i), items);
}

void retranslateTreeWidget(QTreeWidget *tree) {
    const int columns = tree->columnCount();
    if (QTreeWidgetItem *header = tree->headerItem(); header && columns > 0) {
        QStringList headers;
        for (int c = 0; c < columns; ++c) headers << header->text(c);
        retranslateList(tree, "header_text", headers, [header](int c, const QString &t) { header->setText(c, t); });
    }

    // Item pointers are collected before any write, so an index names the same item throughout the
    // write-back even if a setter triggers a re-sort.
    std::vector<QTreeWidgetItem *> items;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) collectPreOrder(tree->topLevelItem(i), items);
    QStringList texts;
    for (const QTreeWidgetItem *item : items) {
        for (int c = 0; c < columns; ++c)
            texts << (keepsText(item->data(c, kRetranslationKeepRole)) ? QString() : item->text(c));
    }
    // With 2 columns, index 5 is column 1 of the third item collected. The lambda may hold items
    // by reference because it runs only inside this call.
    retranslateList(tree, "item_text", texts,
                    [&items, columns](int i, const QString &t) { items[i / columns]->setText(i % columns, t); });
}

// A widget matches at most one branch. The suffix "item_text" recurs among the types without
// clashing, because the properties are stored on each widget separately.
void retranslateWidgetLists(QWidget *widget) {
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << (keepsText(combo->itemData(i, kRetranslationKeepRole)) ? QString() : combo->itemText(i));
        retranslateList(combo, "combo_items", texts, [combo](int i, const QString &t) { combo->setItemText(i, t); });
    } else if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
        retranslateList(tabs, "tab_text", texts, [tabs](int i, const QString &t) { tabs->setTabText(i, t); });
    } else if (auto *toolBox = qobject_cast<QToolBox *>(widget)) {
        QStringList texts;
        for (int i = 0; i < toolBox->count(); ++i) texts << toolBox->itemText(i);
        retranslateList(toolBox, "item_text", texts,
                        [toolBox](int i, const QString &t) { toolBox->setItemText(i, t); });
    } else if (auto *list = qobject_cast<QListWidget *>(widget)) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            const QListWidgetItem *item = list->item(i);
            texts << (keepsText(item->data(kRetranslationKeepRole)) ? QString() : item->text());
        }
        retranslateList(list, "item_text", texts, [list](int i, const QString &t) { list->item(i)->setText(t); });
    } else if (auto *table = qobject_cast<QTableWidget *>(widget)) {
        retranslateTable(table);
    } else if (auto *tree = qobject_cast<QTreeWidget *>(widget)) {
        retranslateTreeWidget(tree);
    }
}

// Gathers the actions added to the widget, those it merely owns as direct children, and for a menu
// the action that stands for it in a parent menu or menu bar. An action shared by several widgets
// is met again in each; by then its text equals the stored translation, so its remembered source
// is used again and nothing is lost.
void retranslateWidgetActions(QWidget *widget) {
    QList<QAction *> actions;
    const auto add = [&actions](QAction *action) {
        if (action && !actions.contains(action)) actions.append(action);
    };
    for (QAction *action : widget->actions()) add(action);
    for (QAction *action : widget->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) add(action);
    if (auto *menu = qobject_cast<QMenu *>(widget)) add(menu->menuAction());
    for (QAction *action : actions) retranslateAction(action);
}

} // namespace

// With source "关闭" and last translation "Close" stored, a shown "Close" is translated from "关闭"
// again, while a different text goes through sourceTextOf first. The caller must write the
// returned text into the object, or the next call takes the old text for a new one.
QString translateTrackedText(QObject *object, const char *sourceProperty, const char *lastProperty,
                             const QString &current) {
    const QVariant source = object->property(sourceProperty);
    const QVariant last = object->property(lastProperty);
    QString text;
    if (source.isValid() && last.isValid() && current == last.toString()) {
        text = source.toString();
    } else {
        // Code may have written a text already translated; the source must be the Chinese one, or the next
        // switch could not leave that language.
        text = sourceTextOf(current);
        object->setProperty(sourceProperty, text);
    }
    const QString translated = LanguageManager::translate(text);
    // Stored even when it equals the source, since the next call needs it to recognise the text
    // after a switch.
    object->setProperty(lastProperty, translated);
    return translated;
}

// Entries are matched by position, not by content. With different translations A and B stored and
// a new X inserted in front, positions 0 and 1 no longer match and position 2 lies beyond the
// stored list, so all three sources are looked up through sourceTextOf.
QStringList translateTrackedTextList(QObject *object, const char *sourceProperty, const char *lastProperty,
                                     const QStringList &current) {
    const QVariant sourceValue = object->property(sourceProperty);
    const QVariant lastValue = object->property(lastProperty);
    const bool remembered = sourceValue.isValid() && lastValue.isValid();
    const QStringList oldSources = sourceValue.toStringList();
    const QStringList oldLast = lastValue.toStringList();

    QStringList sources;
    QStringList translated;
    sources.reserve(current.size());
    translated.reserve(current.size());
    for (int i = 0; i < current.size(); ++i) {
        const bool unchanged =
            remembered && i < oldSources.size() && i < oldLast.size() && current.at(i) == oldLast.at(i);
        sources << (unchanged ? oldSources.at(i) : sourceTextOf(current.at(i)));
        translated << LanguageManager::translate(sources.last());
    }
    object->setProperty(sourceProperty, sources);
    object->setProperty(lastProperty, translated);
    return translated;
}

void retranslateAction(QAction *action) {
    if (!action || isIgnored(action)) return;
    retranslateText(action, "text", action->text(), [action](const QString &t) { action->setText(t); });
    // An action without a tooltip of its own reports one derived from its text. The text is
    // written first, so such a tooltip is already in the new language when it is read here.
    retranslateText(action, "tooltip", action->toolTip(), [action](const QString &t) { action->setToolTip(t); });
    retranslateText(action, "status_tip", action->statusTip(), [action](const QString &t) { action->setStatusTip(t); });
    retranslateText(action, "whats_this", action->whatsThis(), [action](const QString &t) { action->setWhatsThis(t); });
}

namespace {

void retranslateWidgetTree(QWidget *root) {
    if (!isIgnored(root)) {
        retranslateWidgetTexts(root);
        retranslateWidgetLists(root);
        retranslateWidgetActions(root);
    }
    // Children of an ignored widget are still translated: only its own texts are code's business.
    const QObjectList children = root->children();
    // The loop runs over a copy of the child list, so a setter that adds children cannot
    // invalidate the iteration. Dialogs parented to a widget are among its children and are
    // translated with it; actions are not widgets and were handled above.
    for (QObject *child : children) {
        if (child->isWidgetType()) retranslateWidgetTree(static_cast<QWidget *>(child));
    }
}

} // namespace

// translate() notes a hint when it returns a wording that several sources share, and this walk
// calls it for one text after another, so hints are paused from the first text to the last. The
// two calls must stay paired: a return between them would leave hints paused.
void LanguageManager::retranslateTree(QWidget *root) {
    if (!root) return;
    pauseSourceHints(true);
    retranslateWidgetTree(root);
    pauseSourceHints(false);
}

void LanguageManager::resetComboItems(QComboBox *combo) {
    if (!combo) return;
    // Setting an invalid QVariant removes a dynamic property, so the next walk finds nothing
    // remembered. Without this, a new item whose text happens to equal the old translation at its
    // index would be translated from the old item's source.
    combo->setProperty(sourcePropertyName("combo_items").constData(), QVariant());
    combo->setProperty(lastPropertyName("combo_items").constData(), QVariant());
    retranslateTree(combo);
}
