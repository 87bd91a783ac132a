/*
 * Edits one set of pallet parameters in a modal form and hands the result to the owning editor
 * only on a successful save. The constructor fills the JSON copy `working`, builds one spin box
 * per field, then regroups some of them under preset lists, and last records the form's state for
 * the check on unsaved changes. save() lays the widget values over a copy of `working`, checks
 * them, and either passes calibration settings to the editor or stores the template and loads the
 * values into the editor. Fields without a widget, or hidden from the user by their specification,
 * go through with their working value.
 */
#include "pages/docking/Rq6P3dTemplateDialog.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "pages/docking/Rq6BerthwiseP3dParams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rq6ui {

namespace {

// `upper` has no meaning in a row with a single value; such presets carry 0 there and it is not
// compared or applied.
struct Preset {
    const char *name;
    double lower;
    double upper;
};

// Describes two spin boxes, or one, that are shown as a single row with a preset list. `position`
// is the row index in the size form, and the keys must match those of the field specifications,
// because the spin boxes are looked up by them.
struct PresetRow {
    int position;
    const char *title;
    const char *lowerKey;
    const char *upperKey; // null for a single value
    std::vector<Preset> presets;
};

// The table is built once, on the first call. Its rows must stay in ascending `position`, since
// addPresetRows inserts them one after the other and counts on the earlier ones being in place.
const std::vector<PresetRow> &presetRows() {
    static const std::vector<PresetRow> rows = {
        {0, "腿宽 (mm)", "min_leg", "max_leg",
         {{"标准 61～199", 61, 199}, {"细腿 35～125", 35, 125}, {"纤细 25～95", 25, 95}, {"偏宽 95～220", 95, 220},
          {"宽腿 96～310", 96, 310}, {"宽范围 61～341", 61, 341}}},
        {1, "相邻腿中心距（3/4腿）(mm)", "min_hole", "max_hole", {{"标准 280～480", 280, 480}, {"宽间距 500～820", 500, 820}}},
        {2, "两腿中心距离（2腿）(mm)", "leg_dist_min", "leg_dist_max", {{"默认 700～1600", 700, 1600}}},
        {3, "横梁覆盖率下限 (%)", "bar_percent", nullptr,
         {{"标准 95%", 95, 0}, {"较细 80%", 80, 0}, {"非常细 60%", 60, 0}, {"稀少 10%", 10, 0}}},
    };
    return rows;
}

// The keys are C strings, so they are compared by content; == would compare addresses.
bool isCalibrationKey(const char *key) {
    for (const char *k : {"min_leg", "max_leg", "min_hole", "max_hole", "bar_percent", "max_legwidth_diff",
                          "max_hole_diff"})
        if (std::strcmp(k, key) == 0) return true;
    return false;
}

// The form becomes the layout of the group, which is why addFieldRows can get back to the group
// through parentWidget().
QFormLayout *groupForm(QGroupBox *group) {
    auto *form = new QFormLayout(group);
    form->setVerticalSpacing(8);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

} // namespace

// Calibration mode wins over `add`: with both flags set, `adding` is false, so no name is asked
// for and no template is stored.
Rq6P3dTemplateDialog::Rq6P3dTemplateDialog(Rq6BerthwiseP3dParams *owner, bool add, bool calibrationSettings)
    : QDialog(owner), editor(owner), adding(add && !calibrationSettings), calibrationMode(calibrationSettings),
      selection(owner->selectedTemplate()) {
    setProperty("rq6_i18n_ignore", true);
    const char *title = calibrationMode ? "标定托盘设置" : adding ? "添加模板" : "修改模板";
    const char *saveText = calibrationMode ? "保存设置" : adding ? "保存模板" : "保存参数";
    setObjectName(calibrationMode ? QStringLiteral("p3dCalibrationSettingsDialog") : QStringLiteral("p3dTemplateDialog"));
    setWindowTitle(uiText(title));

    if (calibrationMode) {
        // The calibration settings may hold just some of the keys. Laid over the standard values,
        // they still give a full parameter set for the fields and for the check in save().
        working = standardP3dParams();
        const json part = editor->calibrationSettings();
        for (auto it = part.begin(); it != part.end(); ++it) working[it.key()] = it.value();
    } else {
        working = editor->buildParamsJson();
    }

    auto *layout = new QVBoxLayout(this);
    name = new QLineEdit(this);
    name->setObjectName(QStringLiteral("p3dTemplateName"));
    name->setMaxLength(60);
    name->setPlaceholderText(uiText("模板名称"));
    // The name field exists in all modes and is merely hidden, so nameEdit() is not null and
    // formState() needs no special case.
    name->setHidden(!adding);
    layout->addWidget(name);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(6);
    const bool super = editor->isSuperAdministrator();
    // A hidden group is still built, so its spin boxes exist and can be found by key. The
    // untranslated caption is kept in the `p3dText` property beside the text on show.
    auto addGroup = [&](const char *groupTitle, const char *objectName, bool visible) {
        auto *group = new QGroupBox(uiText(groupTitle), content);
        if (objectName) group->setObjectName(QString::fromLatin1(objectName));
        group->setProperty("p3dText", QString::fromUtf8(groupTitle));
        group->setHidden(!visible);
        contentLayout->addWidget(group);
        return group;
    };
    QGroupBox *legGroup = addGroup(calibrationMode ? "匹配方式" : "腿数匹配", "p3dLegGroup", true);
    QFormLayout *legForm = groupForm(legGroup);
    auto *legRow = new QWidget(legGroup);
    auto *legLayout = new QHBoxLayout(legRow);
    legLayout->setContentsMargins(0, 0, 0, 0);
    if (calibrationMode) {
        // The near/far calibration measures a three-leg pallet only.
        legLayout->addWidget(new QLabel(fillPlaceholders(uiText("%1 腿"), {QStringLiteral("3")}), legRow));
    } else {
        // The keys are the JSON flags and the numbers give the captions and object names, such as
        // p3dLeg2 for `two_leg`. In calibration mode `legs` stays empty, and save() then leaves
        // the flags of `working` as they are.
        const std::pair<int, const char *> legKeys[] = {{2, "two_leg"}, {3, "three_leg"}, {4, "quad"}};
        for (const auto &[count, key] : legKeys) {
            auto *box = new QCheckBox(fillPlaceholders(uiText("%1 腿"), {QString::number(count)}), legRow);
            box->setObjectName(QStringLiteral("p3dLeg%1").arg(count));
            box->setChecked(p3dNumberOr(working, key, 0) != 0);
            legs.insert(QString::fromLatin1(key), box);
            legLayout->addWidget(box);
        }
    }
    legLayout->addStretch(1);
    legForm->addRow(legRow);
    sizeForm = groupForm(addGroup("托盘尺寸", "p3dPalletSize", true));
    positionForm = groupForm(addGroup("定位约束", "p3dPositionConstraints", !calibrationMode && super));
    toleranceForm = groupForm(addGroup("结构容差", "p3dStructuralTolerances", true));
    cloudForm = groupForm(addGroup("点云处理", "p3dPointCloudProcessing", !calibrationMode && super));
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // The order matters: addPresetRows looks up the spin boxes that addFieldRows creates and takes
    // them out of the size form.
    addFieldRows();
    addPresetRows();

    error = new QLabel(this);
    error->setObjectName(QStringLiteral("p3dEditorError"));
    error->setWordWrap(true);
    error->setProperty("role", QStringLiteral("bannerWarn"));
    error->setHidden(true);
    layout->addWidget(error);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(uiText(saveText));
    buttons->button(QDialogButtonBox::Cancel)->setText(uiText("取消"));
    // Save is wired to its button and not to accepted(), because save() itself calls accept(), and
    // does so only on success; an error leaves the dialog open.
    connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, this, [this] { save(); });
    // reject() is virtual, so this reaches the override below and Cancel asks about unsaved
    // changes as well.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Never larger than the screen a 1366 x 768 panel PC leaves free.
    const QRect available = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                             : QRect(0, 0, 1366, 728);
    // With 1366 x 728 available, the template form gets min(1326, 520) = 520 by min(648, 710) =
    // 648; the scroll area takes up the missing height.
    resize(std::min(available.width() - 40, calibrationMode ? 620 : 520),
           std::min(available.height() - 80, calibrationMode ? 580 : 710));
    // Taken last, after all values and preset choices are set; taken earlier, the form's own
    // filling would count as a change by the user.
    openedState = formState();
}

// Every input as the user sees it: a typed number counts before it is interpreted.
QStringList Rq6P3dTemplateDialog::formState() const {
    // The search is recursive, so it also finds the line edit inside each spin box. The lists can
    // be compared by position because no widget is added or moved once the constructor is done.
    QStringList state;
    for (const QLineEdit *edit : findChildren<QLineEdit *>()) state << edit->text();
    for (const QCheckBox *box : findChildren<QCheckBox *>()) state << QString::number(box->isChecked());
    for (const QComboBox *combo : findChildren<QComboBox *>()) state << QString::number(combo->currentIndex());
    return state;
}

bool Rq6P3dTemplateDialog::hasUnsavedChanges() const {
    return !saved && formState() != openedState;
}

// The callback is asked only when something has changed, and is tested first because calling an
// empty std::function throws.
void Rq6P3dTemplateDialog::reject() {
    if (hasUnsavedChanges() && mayDiscardEdits && !mayDiscardEdits(this)) return;
    QDialog::reject();
}

Rq6P3dTemplateDialog::~Rq6P3dTemplateDialog() = default;

// Starts behind the first kP3dDeviceFieldCount specifications. Those get no widget here and save()
// skips them too, so their values pass through `working`.
void Rq6P3dTemplateDialog::addFieldRows() {
    const bool super = editor->isSuperAdministrator();
    for (std::size_t i = kP3dDeviceFieldCount; i < kP3dFieldSpecs.size(); ++i) {
        const P3dFieldSpec &field = kP3dFieldSpecs[i];
        if (calibrationMode && !isCalibrationKey(field.key)) continue;
        const QString key = QString::fromLatin1(field.key);
        // Keys not named below stay in the size form. A new key for another group must be added to
        // the chain, and a key used by a preset row has to remain here, where addPresetRows takes
        // it from.
        QFormLayout *form = sizeForm;
        if (key == QLatin1String("level_height") || key == QLatin1String("angle_limit") ||
            key == QLatin1String("max_incline"))
            form = positionForm;
        else if (key == QLatin1String("max_legwidth_diff") || key == QLatin1String("max_hole_diff"))
            form = toleranceForm;
        else if (key == QLatin1String("cutting_height") || key == QLatin1String("thickness") ||
                 key == QLatin1String("space_dist") || key == QLatin1String("max_filter_incline"))
            form = cloudForm;
        QWidget *group = form->parentWidget();
        auto *label = new QLabel(uiText(field.label), group);
        label->setWordWrap(true);
        label->setFixedWidth(112);
        label->setProperty("p3dText", QString::fromUtf8(field.label));
        // A form layout gives its labels no height for their width: a label wrapped onto several lines reserves
        // them itself.
        label->setMinimumHeight(label->heightForWidth(label->width()));
        auto *spin = new QDoubleSpinBox(group);
        spin->setObjectName(QStringLiteral("p3d_") + key);
        // Decimals and range must be set before the value. With the default maximum of 99.99, a
        // value of 280 set first would be cut down and stay so.
        spin->setDecimals(field.decimals);
        spin->setRange(field.minimum, field.maximum);
        // Typed digits do not reach value() until the input is finished, which is why formState()
        // reads the text instead.
        spin->setKeyboardTracking(false);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setMinimumWidth(70);
        spin->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The spin box moves a value outside its range to the nearest bound, so a 0 against a
        // minimum above 0 appears as that minimum.
        spin->setValue(p3dNumberOr(working, field.key, 0));
        const bool hidden = field.superOnly && !super;
        spin->setHidden(hidden);
        label->setHidden(hidden);
        form->addRow(label, spin);
        spins.insert(key, spin);
    }
}

// Replaces the plain rows of a bound pair, or of a single value, by one row with a preset list
// above the number fields. The spin box objects themselves are moved, not copied, so `spins`,
// fieldSpin() and save() go on working with them.
void Rq6P3dTemplateDialog::addPresetRows() {
    for (const PresetRow &row : presetRows()) {
        QDoubleSpinBox *lower = spins.value(QString::fromLatin1(row.lowerKey));
        QDoubleSpinBox *upper = row.upperKey ? spins.value(QString::fromLatin1(row.upperKey)) : nullptr;
        if (!lower || (row.upperKey && !upper)) continue; // the calibration settings have no two-leg row
        for (QDoubleSpinBox *spin : {lower, upper}) {
            if (!spin) continue;
            // takeRow() gives the row back without deleting its widgets. The old label and both
            // layout items are deleted here, while the spin box is kept for the new row.
            const QFormLayout::TakeRowResult taken = sizeForm->takeRow(spin);
            if (taken.labelItem) {
                delete taken.labelItem->widget();
                delete taken.labelItem;
            }
            delete taken.fieldItem;
        }
        QWidget *group = sizeForm->parentWidget();
        auto *field = new QWidget(group);
        auto *column = new QVBoxLayout(field);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *combo = new QComboBox(field);
        combo->setObjectName(QStringLiteral("p3dPreset_") + QString::fromLatin1(row.lowerKey));
        combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        combo->setMinimumWidth(0);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        auto *custom = new QWidget(field);
        auto *customLayout = new QHBoxLayout(custom);
        customLayout->setContentsMargins(0, 0, 0, 0);
        customLayout->setSpacing(4);
        lower->setParent(custom);
        customLayout->addWidget(lower, 1);
        if (upper) {
            customLayout->addWidget(new QLabel(QStringLiteral("~"), custom));
            upper->setParent(custom);
            customLayout->addWidget(upper, 1);
        }
        // Changing the parent hides a widget, so the spin boxes have to be shown again explicitly.
        lower->show();
        if (upper) upper->show();
        column->addWidget(combo);
        column->addWidget(custom);

        int matched = -1;
        for (std::size_t p = 0; p < row.presets.size(); ++p) {
            const Preset &preset = row.presets[p];
            combo->addItem(uiText(preset.name), QVariantList{preset.lower, preset.upper});
            // Both bounds must match exactly. A pair of 61 and 199 selects the first leg preset;
            // 61 and 200 matches none and falls to the custom entry. With a single value only the
            // lower bound counts.
            if (lower->value() == preset.lower && (!upper || upper->value() == preset.upper)) matched = int(p);
        }
        // This entry carries no data; the handler below recognises it by the empty list. It must
        // stay last, because the line after it selects it by count() - 1.
        combo->addItem(uiText("自定义"));
        combo->setCurrentIndex(matched >= 0 ? matched : combo->count() - 1);
        custom->setHidden(matched >= 0);
        // Connected after the list is filled: the first addItem() already selects index 0, and a
        // handler in place by then would write that preset over the loaded values. Choosing the
        // custom entry only uncovers the fields, which keep the numbers of the last choice.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [combo, custom, lower, upper] {
            const QVariantList values = combo->currentData().toList();
            custom->setHidden(!values.isEmpty());
            if (values.size() < 2) return;
            lower->setValue(values[0].toDouble());
            if (upper) upper->setValue(values[1].toDouble());
        });

        auto *label = new QLabel(uiText(row.title), group);
        label->setWordWrap(true);
        label->setFixedWidth(132);
        label->setProperty("p3dText", QString::fromUtf8(row.title));
        label->setMinimumHeight(label->heightForWidth(label->width()));
        // In calibration mode the two-leg row is left out, so position 3 lies past the end and Qt
        // appends the row.
        sizeForm->insertRow(row.position, label, field);
    }
}

// Found by the object name given in addPresetRows; the result is null for a key that is not the
// lower key of a row on show.
QComboBox *Rq6P3dTemplateDialog::presetCombo(const QString &lowerKey) const {
    return findChild<QComboBox *>(QStringLiteral("p3dPreset_") + lowerKey);
}

void Rq6P3dTemplateDialog::showError(const QString &text) {
    error->setText(text);
    error->setHidden(false);
}

// Works on a copy, so after a failed check `working` and the editor are unchanged and the user can
// correct the input and save again.
bool Rq6P3dTemplateDialog::save() {
    json result = working;
    for (auto it = legs.constBegin(); it != legs.constEnd(); ++it)
        result[it.key().toStdString()] = it.value()->isChecked() ? 1 : 0;
    const bool super = editor->isSuperAdministrator();
    for (std::size_t i = kP3dDeviceFieldCount; i < kP3dFieldSpecs.size(); ++i) {
        const P3dFieldSpec &field = kP3dFieldSpecs[i];
        QDoubleSpinBox *spin = spins.value(QString::fromLatin1(field.key));
        // A field the user cannot see keeps the working value.
        if (!spin || (field.superOnly && !super)) continue;
        // Stops at the first unacceptable field in the order of the specifications; nothing has
        // been stored by then.
        if (!spin->hasAcceptableInput()) {
            // A caption may set its bracketed group on a line of its own; a message runs on.
            showError(fillPlaceholders(uiText("%1 超出允许范围"), {uiText(field.label).simplified()}));
            spin->setFocus();
            return false;
        }
        // Fields without decimals are written as JSON integers, so 280 is stored as 280 and not as
        // 280.0.
        if (field.decimals > 0) result[field.key] = spin->value();
        else result[field.key] = static_cast<std::int64_t>(std::trunc(spin->value()));
    }
    // The name checks below overwrite this message, so a bad name is reported ahead of a broken
    // template rule.
    QString problem = validateP3dTemplate(result);
    const QString templateName = adding ? name->text().trimmed() : selection;
    // Read once and used twice: for the search for duplicates and as the base of the update, so
    // that the other templates are written back with it.
    const json stored = loadP3dTemplates();
    if (adding) {
        if (!isP3dTemplateName(templateName)) {
            problem = uiText("请输入模板名称");
        } else if (templateName.compare(uiText("标准托盘"), Qt::CaseInsensitive) == 0) {
            problem = uiText("模板名称已存在");
        } else {
            for (auto it = stored.begin(); it != stored.end(); ++it) {
                // JSON keys differ by case, but names here may not: "Pallet A" is refused when
                // "pallet a" exists.
                if (templateName.compare(QString::fromStdString(it.key()), Qt::CaseInsensitive) == 0)
                    problem = uiText("模板名称已存在");
            }
        }
    }
    if (!problem.isEmpty()) {
        showError(problem);
        return false;
    }
    if (calibrationMode) {
        editor->storeCalibrationSettings(p3dCalibrationFields(result));
    } else {
        // When the values of a selection that is not among the stored templates are edited,
        // nothing is written to the store; they only go to the editor.
        if (adding || stored.contains(templateName.toStdString())) {
            json updated = stored;
            updated[templateName.toStdString()] = p3dTemplateFields(result);
            SaveFailure failure;
            // A failed write returns before the editor is touched, so it keeps its old values and
            // the dialog stays open with the reason.
            if (!saveP3dTemplates(updated, &failure)) {
                showError(uiText("模板未能保存：%1").arg(failure.reason));
                return false;
            }
        }
        editor->loadParamsJson(result);
        editor->selectTemplate(templateName);
        if (editor->onEdited) editor->onEdited();
    }
    // Set before accept(), so that whoever reacts to the closing already sees wasSaved() as true
    // and no unsaved changes.
    saved = true;
    accept();
    return true;
}

} // namespace rq6ui
