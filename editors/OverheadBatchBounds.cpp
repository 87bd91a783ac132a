// The batch bounds of the top-view dialog: the rule and the small modal dialog behind "批量操作".
#include "editors/OverheadBatchBounds.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "editors/OverheadAnnotateDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Ties each caption to a pointer to member, so the loops below can read or write a bound of a box
// by field index alone. formRow is kept apart from that index because the form shows X, Y, Z from
// top to bottom, while the fields are stored and checked as Z, X, Y.
struct BoundField {
    const char *label;
    double OverheadBox::*bound;
    int formRow;
};

// By field index; axes are checked in the order Z, X, Y.
const BoundField kFields[6] = {
    {"Z 最小值", &OverheadBox::zMin, 4}, {"Z 最大值", &OverheadBox::zMax, 5},
    {"X 最小值", &OverheadBox::xMin, 0}, {"X 最大值", &OverheadBox::xMax, 1},
    {"Y 最小值", &OverheadBox::yMin, 2}, {"Y 最大值", &OverheadBox::yMax, 3},
};
// Entry a names the axis held by fields 2a and 2a + 1, so a failure on field 2 or 3 is reported as
// "X". The order must match kFields.
const char *const kAxisNames[3] = {"Z", "X", "Y"};

} // namespace

bool applyOverheadBatchBounds(std::vector<OverheadBox> &boxes, const std::vector<int> &ticked,
                              const OverheadBatchBounds &bounds, QString &error)
{
    // Edits go to a copy that replaces the original only at the end, so a refusal at the third
    // slot cannot leave the first two changed.
    std::vector<OverheadBox> work = boxes;
    for (int slot : ticked) {
        if (slot < 0 || slot >= static_cast<int>(work.size()))
            continue;
        OverheadBox &box = work[static_cast<std::size_t>(slot)];
        // All enabled fields are written before an axis is judged. Moving an axis from 0..10 to
        // 50..60 is therefore checked as 60 - 50, never as the passing state 10 - 50.
        for (int field = 0; field < 6; ++field) {
            if (bounds[field].enabled)
                box.*kFields[field].bound = bounds[field].value;
        }
        for (int axis = 0; axis < 3; ++axis) {
            const int low = 2 * axis, high = 2 * axis + 1;
            // An axis with neither bound enabled is not judged, so a slot that is already narrow
            // there can still be edited on its other axes.
            if (!bounds[low].enabled && !bounds[high].enabled)
                continue;
            // With one bound enabled, the other end is the slot's own. Writing a minimum of 900
            // fails for a slot whose maximum is 900.5 and passes for one at 901, since exactly 1.0
            // is accepted.
            if (box.*kFields[high].bound - box.*kFields[low].bound < 1.0) {
                error = uiText("库位 %1 的 %2 轴范围无效").arg(box.name, QString::fromLatin1(kAxisNames[axis]));
                return false;
            }
        }
    }
    boxes = std::move(work);
    return true;
}

void OverheadAnnotateDialog::openBatchHeightDialog()
{
    // The check for an empty list also protects the fallback to boxes[0] further down.
    if (!storageMode || canvas->batchActive || boxes.empty())
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("stockBatchHeightDialog"));
    dialog.setWindowTitle(uiText("批量操作"));
    dialog.resize(500, 640);
    auto *layout = new QVBoxLayout(&dialog);

    auto *selectAll = new QCheckBox(uiText("全选"), &dialog);
    layout->addWidget(selectAll);
    auto *slotList = new QListWidget(&dialog);
    const std::vector<int> &selection = canvas->currentSelection();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        auto *item = new QListWidgetItem(boxes[i].name, slotList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool selected = std::find(selection.begin(), selection.end(), static_cast<int>(i)) != selection.end();
        item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(slotList, 1);

    const int current = canvas->currentIndex();
    // The current box, or the first one if there is none, only supplies starting values. A field
    // reaches the boxes only when its checkbox is ticked.
    const OverheadBox &reference = boxes[current >= 0 && current < static_cast<int>(boxes.size())
                                             ? static_cast<std::size_t>(current)
                                             : 0];
    auto *form = new QFormLayout;
    std::array<QCheckBox *, 6> enables{};
    std::array<QDoubleSpinBox *, 6> values{};
    for (int field = 0; field < 6; ++field) {
        enables[field] = new QCheckBox(uiText(kFields[field].label), &dialog);
        enables[field]->setObjectName(QStringLiteral("stockBatchHeightEnable%1").arg(field));
        values[field] = new QDoubleSpinBox(&dialog);
        values[field]->setObjectName(QStringLiteral("stockBatchHeightValue%1").arg(field));
        values[field]->setRange(-100000, 100000);
        values[field]->setDecimals(1);
        values[field]->setKeyboardTracking(false);
        values[field]->setSuffix(QStringLiteral(" mm"));
        values[field]->setValue(reference.*kFields[field].bound);
        values[field]->setEnabled(false);
        QDoubleSpinBox *spin = values[field];
        // The editor starts disabled to match its unticked checkbox, and from here on follows it.
        connect(enables[field], &QCheckBox::toggled, spin, &QWidget::setEnabled);
    }
    // Rows are filled by searching for the field that belongs there, so the display order changes
    // while enables and values stay in field order.
    for (int row = 0; row < 6; ++row) {
        for (int field = 0; field < 6; ++field) {
            if (kFields[field].formRow == row)
                form->addRow(enables[field], values[field]);
        }
    }
    layout->addLayout(form);

    auto *warning = new QLabel(&dialog);
    warning->setWordWrap(true);
    warning->setProperty("role", QStringLiteral("bannerWarn"));
    warning->hide();
    layout->addWidget(warning);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Cancel, &dialog);
    QPushButton *apply = buttons->button(QDialogButtonBox::Apply);
    buttons->button(QDialogButtonBox::Cancel)->setText(uiText("取消"));
    layout->addWidget(buttons);

    const auto updateApply = [slotList, selectAll, apply] {
        int ticked = 0;
        for (int i = 0; i < slotList->count(); ++i)
            ticked += slotList->item(i)->checkState() == Qt::Checked ? 1 : 0;
        apply->setText(translatePlural(QStringLiteral("应用到 %n 个库位"), ticked));
        apply->setEnabled(ticked > 0);
        // Without the blocker, unticking one slot would untick "select all", whose handler would
        // then untick every other slot as well.
        const QSignalBlocker blocker(selectAll);
        selectAll->setChecked(ticked == slotList->count());
    };
    // Each changed item runs updateApply, which may clear the "select all" box halfway through.
    // The loop is unaffected because `on` is a copy, and the last item brings the box back in line
    // with the list.
    connect(selectAll, &QCheckBox::toggled, &dialog, [slotList](bool on) {
        for (int i = 0; i < slotList->count(); ++i)
            slotList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    });
    connect(slotList, &QListWidget::itemChanged, &dialog, updateApply);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing locals by reference works because exec() below keeps this function, and so its
    // locals, alive while the button can be clicked.
    connect(apply, &QPushButton::clicked, &dialog, [&] {
        const auto refuse = [warning](const QString &text) {
            warning->setText(text);
            warning->show();
        };
        OverheadBatchBounds bounds;
        bool anyTicked = false;
        for (int field = 0; field < 6; ++field) {
            bounds[field].enabled = enables[field]->isChecked();
            anyTicked = anyTicked || bounds[field].enabled;
        }
        // With no field enabled the rule would succeed without changing anything, and an undo step
        // would be recorded for it.
        if (!anyTicked) {
            refuse(uiText("请勾选要修改的范围项"));
            return;
        }
        for (int field = 0; field < 6; ++field) {
            if (!bounds[field].enabled)
                continue;
            // Without keyboard tracking the value lags the text: read what is typed, and refuse what is not a number.
            QDoubleSpinBox *spin = values[field];
            if (!spin->hasAcceptableInput()) {
                refuse(uiText("请输入有效数值"));
                spin->setFocus();
                return;
            }
            bounds[field].value = spin->valueFromText(spin->cleanText());
        }
        std::vector<int> tickedSlots;
        // Rows were added in box order, so row i is box index i. Sorting the list would break
        // this.
        for (int i = 0; i < slotList->count(); ++i) {
            if (slotList->item(i)->checkState() == Qt::Checked)
                tickedSlots.push_back(i);
        }
        QString error;
        // On refusal the boxes are unchanged and the dialog stays open with the reason shown, so
        // the entries can be corrected. The refresh and the undo step below are reached only after
        // a successful write.
        if (!applyOverheadBatchBounds(boxes, tickedSlots, bounds, error)) {
            refuse(error);
            return;
        }
        rebuildWorldBoxes();
        recordUndoStep();
        rebuildBoxTable();
        onSelectionChanged();
        canvas->update();
        dialog.accept();
    });
    // The list was filled before itemChanged was connected, so the button text, its enabled state
    // and "select all" need this first call.
    updateApply();
    dialog.exec();
}
