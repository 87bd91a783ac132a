// The slot panel of the storage configuration page as users work it: the slot and class multi-selects in place of
// the plain lists, the detection-mode row above them and the order the panel reads in from top to bottom.
#include "app/Rq6MainWindow.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/CheckableComboBox.h"
#include "pages/stock/TallyformPages.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace rq6ui {
namespace {

// Replaces the plain lists of the slot panel with multi-selects while the hidden lists go on
// holding the state. Slots flow both ways: refreshSlotSelectCombo copies the selection of
// stkTargetList into the multi-select, and onSlotSelectChanged writes the ticks back and then
// refreshes the editor, the class selector and the overlays. Classes go from the ticks into the
// check states of stkTargetChoices, from where they are applied to the selected slots. Both lists
// keep the id in Qt::UserRole, and ticks are matched by it, not by the displayed text.
// arrangeStorageSlotPanel must have run first, since the handlers find the multi-selects by object
// name.
bool containsValue(const std::vector<std::string> &values, const QString &value) {
    return std::find(values.begin(), values.end(), value.toStdString()) != values.end();
}

// The index counts positions after the removal: moving A to 2 in A, B, C gives B, C, A.
void moveWidget(QBoxLayout *layout, QWidget *widget, int index) {
    layout->removeWidget(widget);
    layout->insertWidget(index, widget);
}

} // namespace

// Meant to run once, as it takes two rows of the form apart and deletes them.
void Rq6MainWindow::arrangeStorageSlotPanel() {
    if (!stockConfigForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    QVBoxLayout *panel = c.regionTfBoxLayout;

    // The plain slot list stays as the selection model behind the multi-select.
    c.stkTargetList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    c.stkTargetList->hide();
    panel->setAlignment(Qt::AlignTop);
    c.regionTfLayout->setAlignment(Qt::AlignTop);
    c.regionTfBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    c.stkSaveStateLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    c.stkSaveStateLabel->setMaximumHeight(24);

    auto *slotSelect = new CheckableComboBox(c.regionTfBox);
    slotSelect->setObjectName(QStringLiteral("stkTargetSelect"));
    slotSelect->setMinimumHeight(34);
    panel->insertWidget(std::max(panel->indexOf(c.stkTargetList), 0), slotSelect);
    slotSelect->setSelectionChangedCallback([this] { onSlotSelectChanged(); });

    {
        // Starts in 3D mode without running the handlers of a mode change while the panel is still
        // being rebuilt.
        const QSignalBlocker blocker(c.stkCreateRule);
        c.stkCreateRule->setCurrentIndex(1);
    }

    // Mode row on top, the slot choice under it, the class box and the 2D editor button just above save and deploy.
    panel->removeItem(c.stkDrawRow);
    c.stkDrawRow->removeWidget(c.stkCreateRule);
    c.stkDrawRow->removeWidget(c.stkDraw2dBtn);
    panel->removeItem(c.stkSaveStateRow);
    c.stkSaveStateRow->removeWidget(c.stkSaveStateLabel);
    // Taken out of the panel, the two rows belong to no one: deleted with what is left in them (items only; their
    // widgets stay with the box).
    delete c.stkDrawRow;
    c.stkDrawRow = nullptr;
    delete c.stkSaveStateRow;
    c.stkSaveStateRow = nullptr;
    // The spacer was an item of the deleted row and went with it, so its pointer is cleared as
    // well.
    c.stkSaveStateSpacer = nullptr;
    auto *mode = new QLabel(c.regionTfBox);
    mode->setObjectName(QStringLiteral("stockModeLabel"));
    mode->setText(uiText("检测模式"));
    auto *modeRow = new QHBoxLayout;
    modeRow->setObjectName(QStringLiteral("stockModeRow"));
    modeRow->addWidget(mode);
    modeRow->addStretch(1);
    modeRow->addWidget(c.stkSaveStateLabel);
    // Filled from the top down, so positions 0, 1 and 2 are final as soon as they are set and
    // everything else moves below them.
    panel->insertLayout(0, modeRow);
    panel->insertWidget(1, c.stkCreateRule);
    moveWidget(panel, c.regionTfNote, 2);
    // Removed before the save button's position is read: with the box at 4 and the button at 7,
    // the button drops to 6, the box goes in at 6 and the 2D button at 7, leaving save at 8.
    // Reading 7 first would put the box behind the button.
    panel->removeWidget(c.stkObjectBox);
    panel->insertWidget(panel->indexOf(c.stkSaveDeployBtn), c.stkObjectBox);
    panel->insertWidget(panel->indexOf(c.stkSaveDeployBtn), c.stkDraw2dBtn);
    c.stkDepthBoxBtn->hide();
    c.overheadBtn->hide();

    auto *classes = new CheckableComboBox(c.stkObjectBox);
    classes->setObjectName(QStringLiteral("stockClassSelect"));
    classes->allowEmptySelection = true;
    classes->setMinimumHeight(34);
    c.stkObjectLayout->insertWidget(0, classes);
    classes->setSelectionChangedCallback([this] { onClassSelectChanged(); });

    // Hidden but still in use: stkTargetChoices holds the check states that onClassSelectChanged
    // writes.
    for (QWidget *w : std::initializer_list<QWidget *>{c.stkTargetsDeploy, c.stkTargetSearch, c.stkTargetChoices})
        w->hide();
    if (auto *refresh = findChild<QPushButton *>(QStringLiteral("stockRefreshClasses"))) refresh->hide();
}

void Rq6MainWindow::refreshSlotSelectCombo() {
    if (!stockConfigForm) return;
    auto *select = findChild<CheckableComboBox *>(QStringLiteral("stkTargetSelect"));
    if (!select) return;
    QListWidget *list = stockConfigForm->stkTargetList;
    CheckableComboBox::Items items;
    std::vector<QString> selected;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        const QString id = item->data(Qt::UserRole).toString();
        items.emplace_back(item->text(), id);
        // The ticks are taken from the list's selection, so a selection made elsewhere shows up in
        // the multi-select.
        if (item->isSelected()) selected.push_back(id);
    }
    select->setItems(items, uiText("选择库位（可多选）"), selected, false);
    select->setEnabled(!items.empty());
    stockConfigForm->stkTargetSelectLabel->setText(uiText("库位"));
}

void Rq6MainWindow::onSlotSelectChanged() {
    if (!stockConfigForm) return;
    auto *select = findChild<CheckableComboBox *>(QStringLiteral("stkTargetSelect"));
    if (!select) return;
    const std::vector<std::string> ticked = select->selectedValues();
    QListWidget *list = stockConfigForm->stkTargetList;
    {
        // Clearing and selecting row by row would announce each intermediate selection; the
        // refreshes below run once, on the final one.
        const QSignalBlocker blocker(list);
        list->clearSelection();
        QListWidgetItem *first = nullptr;
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem *item = list->item(row);
            if (!containsValue(ticked, item->data(Qt::UserRole).toString())) continue;
            item->setSelected(true);
            if (!first) first = item;
        }
        // NoUpdate moves the current row without touching the selection, which a plain
        // setCurrentItem would reduce to that row. The first match in list order wins: ticking C
        // and then A makes A current.
        if (first) list->setCurrentItem(first, QItemSelectionModel::NoUpdate);
    }
    loadSelectedSlotIntoEditor();
    refreshTargetClassSelector();
    refreshStorageRoiOverlays();
}

void Rq6MainWindow::onClassSelectChanged() {
    if (!stockConfigForm) return;
    auto *select = findChild<CheckableComboBox *>(QStringLiteral("stockClassSelect"));
    if (!select) return;
    const std::vector<std::string> ticked = select->selectedValues();
    QListWidget *choices = stockConfigForm->stkTargetChoices;
    {
        const QSignalBlocker blocker(choices);
        for (int row = 0; row < choices->count(); ++row) {
            QListWidgetItem *item = choices->item(row);
            // Every row is written, ticked or not, so a class that was just unticked loses its old
            // check mark. The blocker holds back the itemChanged signal of each row until the
            // classes are applied together.
            item->setCheckState(containsValue(ticked, item->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                            : Qt::Unchecked);
        }
    }
    applyTargetClassesToSelectedSlots(false);
}

} // namespace rq6ui
