/*
 * Edits the P3D parameter object as a JSON object kept in `base`, with the editors laid over it. A
 * load fills the editors while `loading` holds off the edit handlers, clears their edited marks
 * and looks for a template with matching values; a build copies `base` and adds the marked
 * editors. Applying a template is a build, a merge and a load in that order, so earlier edits
 * survive in `base`. updateControlStates() derives visibility and enabling from the mode, and
 * reloadTemplates() refills the selector from the store.
 */
#include "pages/docking/Rq6BerthwiseP3dParams.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/Retranslation.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "outside/CheckedNumbers.h"
#include "pages/docking/Rq6P3dTemplateDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>

namespace rq6ui {

namespace {

constexpr const char *kStandardData = "__standard";
// Raised by a user change of a value editor, cleared by every load; decides what the build writes.
constexpr const char *kEdited = "editedSinceLoad";
// The source text of a widget that the editor translates itself.
constexpr const char *kP3dText = "p3dText";

// Hands back two objects: the row widget, which `parent` owns, and through `layout` the box layout
// inside it, which the row owns. Callers reuse one layout pointer for several rows, so it refers
// to the row created last.
QWidget *zeroMarginRow(QWidget *parent, int spacing, QHBoxLayout **layout) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    *layout = h;
    return row;
}

// Stores the untranslated source beside the translated text: retranslate() reads the property to
// translate again, which it could not do from the text already shown.
QLabel *rowLabel(QWidget *parent, const char *source, int width) {
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    label->setProperty(kP3dText, QString::fromUtf8(source));
    label->setText(uiText(source));
    return label;
}

// The Ignored policy drops the editor's own width hint, so two editors and a separator fit one
// narrow row; 40 px is the floor it may shrink to.
void compactEditor(QWidget *editor) {
    editor->setMinimumWidth(40);
    editor->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor)) spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
}

// Keeps the JSON type in step with the field's decimals: with 0 decimals a value of 12 is written
// as the integer 12, otherwise as the floating value 12.0.
json spinValue(const QDoubleSpinBox *spin, int decimals) {
    if (decimals > 0) return spin->value();
    return static_cast<std::int64_t>(std::trunc(spin->value()));
}

} // namespace

// The selector and the spin boxes must exist before the later calls touch them, so buildWidgets()
// comes first. It leaves group titles and button texts as source properties only; retranslate() is
// what makes them visible.
Rq6BerthwiseP3dParams::Rq6BerthwiseP3dParams(QWidget *parent) : QWidget(parent), base(standardP3dParams()) {
    setObjectName(QStringLiteral("berthwiseP3dParams"));
    setProperty("rq6_i18n_ignore", true);
    buildWidgets();
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
    reloadTemplates();
    retranslate();
    updateControlStates();
}

Rq6BerthwiseP3dParams::~Rq6BerthwiseP3dParams() = default;

// The order of the addDetectionRow() calls fixes the form's row numbers: 0 multi-pallet, 1 load, 2
// reference height, 3 tolerance, 4 search step. insertRangeRows() relies on these numbers, so a
// row added here moves its targets.
void Rq6BerthwiseP3dParams::buildWidgets() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    auto *templateGroup = new QGroupBox(this);
    templateGroup->setObjectName(QStringLiteral("p3dTemplateGroup"));
    templateGroup->setProperty(kP3dText, QStringLiteral("托盘模板"));
    auto *templateForm = new QFormLayout(templateGroup);
    templateForm->setVerticalSpacing(8);
    templateForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    templateSelector = new QComboBox(templateGroup);
    templateSelector->setObjectName(QStringLiteral("p3dTemplate"));
    templateSelector->setMinimumWidth(0);
    templateSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    templateForm->addRow(rowLabel(templateGroup, "当前模板", 88), templateSelector);
    QHBoxLayout *buttons = nullptr;
    QWidget *buttonRow = zeroMarginRow(templateGroup, 6, &buttons);
    const std::pair<const char *, const char *> buttonSpecs[] = {
        {"p3dEditTemplate", "修改模板"}, {"p3dAddTemplate", "添加模板"}, {"p3dDeleteTemplate", "删除模板"}};
    for (const auto &[name, text] : buttonSpecs) {
        auto *button = new QPushButton(buttonRow);
        button->setObjectName(QString::fromLatin1(name));
        button->setProperty(kP3dText, QString::fromUtf8(text));
        button->setMinimumWidth(0);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
        connect(button, &QPushButton::clicked, this, [this, button] { onTemplateButtonClicked(button); });
    }
    templateForm->addRow(buttonRow);
    root->addWidget(templateGroup);

    auto *detectionGroup = new QGroupBox(this);
    detectionGroup->setObjectName(QStringLiteral("p3dDetectionGroup"));
    detectionGroup->setProperty(kP3dText, QStringLiteral("检测区域"));
    detectionForm = new QFormLayout(detectionGroup);
    detectionForm->setVerticalSpacing(8);
    detectionForm->setHorizontalSpacing(8);
    detectionForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    root->addWidget(detectionGroup);

    const json standard = standardP3dParams();
    // The device fields are the first kP3dDeviceFieldCount entries of the table. The loops over
    // the device editors index only that front part, while validate() also walks the whole table.
    for (int i = 0; i < kP3dDeviceFieldCount; ++i) {
        const P3dFieldSpec &field = kP3dFieldSpecs[std::size_t(i)];
        auto *spin = new QDoubleSpinBox(detectionGroup);
        spin->setObjectName(QStringLiteral("p3d_") + QString::fromLatin1(field.key));
        // Decimals come before range and value because the spin box rounds both to the decimals in
        // force when they are set.
        spin->setDecimals(field.decimals);
        spin->setRange(field.minimum, field.maximum);
        // Without keyboard tracking valueChanged comes when the input is finished, so typing 1500
        // reports one change, not one each for 1, 15, 150 and 1500.
        spin->setKeyboardTracking(false);
        // Before the first load the editor shows the standard device values.
        spin->setValue(p3dNumberOr(standard, field.key, 0));
        compactEditor(spin);
        spin->setProperty(kEdited, false);
        deviceSpins.insert(QString::fromLatin1(field.key), spin);
        // A load sets values through the same signal; the guard keeps it from marking the editor
        // and from calling the owner.
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, spin] {
            if (loading) return;
            spin->setProperty(kEdited, true);
            if (onEdited) onEdited();
        });
    }

    QHBoxLayout *h = nullptr;
    QWidget *multiRow = zeroMarginRow(detectionGroup, 6, &h);
    h->addStretch(1);
    multiLevel = new Rq6ToggleSwitch(multiRow);
    multiLevel->setObjectName(QStringLiteral("p3dMultiLevel"));
    multiLevel->setProperty(kEdited, false);
    h->addWidget(multiLevel);
    addDetectionRow("多托盘检测", multiRow, true);
    // The control states follow the switch on a load too, so that call stands before the guard.
    // The mark and the callback belong to the user's changes alone.
    connect(multiLevel, &QCheckBox::toggled, this, [this] {
        updateControlStates();
        if (loading) return;
        multiLevel->setProperty(kEdited, true);
        if (onEdited) onEdited();
    });

    QWidget *loadRow = zeroMarginRow(detectionGroup, 6, &h);
    h->addStretch(1);
    loadDetection = new Rq6ToggleSwitch(loadRow);
    loadDetection->setObjectName(QStringLiteral("p3dLoadDetection"));
    // The device always detects the load; the switch only says so.
    loadDetection->setChecked(true);
    loadDetection->setEnabled(false);
    h->addWidget(loadDetection);
    addDetectionRow("负载检测", loadRow, false);

    QWidget *groundRow = zeroMarginRow(detectionGroup, 6, &h);
    // Adding a spin box to the row's layout moves it from the group into the row. `deviceSpins`
    // keeps the pointer, so loads and builds still reach it by key.
    h->addWidget(deviceSpins.value(QStringLiteral("ground_y")), 1);
    groundCalibrate = new QPushButton(groundRow);
    groundCalibrate->setObjectName(QStringLiteral("p3dGroundCalibrate"));
    groundCalibrate->setProperty(kP3dText, QStringLiteral("自动标定"));
    groundCalibrate->setProperty("role", QStringLiteral("primary"));
    groundCalibrate->setMinimumWidth(0);
    h->addWidget(groundCalibrate);
    addDetectionRow("基准高度 (mm)", groundRow, true);
    connect(groundCalibrate, &QPushButton::clicked, this, [this] {
        if (onCalibrateRequested) onCalibrateRequested();
    });

    QWidget *toleranceRow = zeroMarginRow(detectionGroup, 4, &h);
    h->addWidget(deviceSpins.value(QStringLiteral("ground_extra_h0")), 1);
    h->addWidget(new QLabel(QStringLiteral("~"), toleranceRow));
    h->addWidget(deviceSpins.value(QStringLiteral("ground_extra_h1")), 1);
    addDetectionRow("高度容差 (mm)", toleranceRow, true);

    addDetectionRow("搜索步长 (mm)", deviceSpins.value(QStringLiteral("level_dist")), true);

    // currentIndexChanged also comes when code selects an item, activated only when the user does.
    // Values are therefore applied on the second signal alone, and a template that matchTemplate()
    // selects is not applied once more.
    connect(templateSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { updateTemplateButtons(); });
    connect(templateSelector, QOverload<int>::of(&QComboBox::activated), this, [this] { applySelectedTemplate(); });

    // The question names a stored template: the name is shown as written, never as markup.
    confirmDelete = [this](QWidget *parent, const QString &title, const QString &text) {
        // `runDialog` is read when the question is asked, not when this function is installed, so
        // a replacement set later also answers this box.
        QMessageBox question(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        question.setTextFormat(Qt::PlainText);
        return (runDialog ? runDialog(question) : question.exec()) == QMessageBox::Yes;
    };
    warn = [this](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        if (runDialog) runDialog(box);
        else box.exec();
    };
    runDialog = [](QDialog &dialog) { return dialog.exec(); };
}

// The property on the field marks the whole row: updateControlStates() reads it to hide the field
// and its label outside the P3D mode.
QWidget *Rq6BerthwiseP3dParams::addDetectionRow(const char *label, QWidget *field, bool p3dOnly) {
    field->setProperty("p3dOnly", p3dOnly);
    detectionForm->addRow(rowLabel(field->parentWidget(), label, 88), field);
    return field;
}

// Goes in above the tolerance row: with rows 0 to 4 built, the first insert takes row 3 and the
// second row 4, which pushes tolerance to 5 and search step to 6. The editors get the new row as
// parent while the caller's pointers stay valid. Both rows carry p3dOnly false, so they remain
// visible in the 2D mode.
void Rq6BerthwiseP3dParams::insertRangeRows(QWidget *lateralMin, QDoubleSpinBox *lateralMax, QWidget *nearDistance,
                                            QDoubleSpinBox *farDistance) {
    auto *group = findChild<QGroupBox *>(QStringLiteral("p3dDetectionGroup"));
    const struct {
        int row;
        const char *label;
        QWidget *first;
        QWidget *second;
    } rows[] = {{3, "横向范围 (mm)", lateralMin, lateralMax}, {4, "检测距离 (mm)", nearDistance, farDistance}};
    for (const auto &r : rows) {
        QHBoxLayout *h = nullptr;
        QWidget *row = zeroMarginRow(group, 4, &h);
        row->setProperty("p3dOnly", false);
        for (QWidget *editor : {r.first, r.second}) {
            // A null editor leaves its place empty; the separator belongs to the first editor and
            // is left out with it.
            if (!editor) continue;
            compactEditor(editor);
            h->addWidget(editor, 1);
            if (editor == r.first) h->addWidget(new QLabel(QStringLiteral("~"), row));
        }
        detectionForm->insertRow(r.row, rowLabel(group, r.label, 88), row);
    }
    retranslate();
}

// Lays the given members over the standard object, so absent keys get standard values and keys
// without an editor are kept for the next build. A spin box limits what it shows to its range, but
// `base` keeps the number as received.
void Rq6BerthwiseP3dParams::loadParamsJson(const json &value) {
    const json standard = standardP3dParams();
    base = standard;
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it) base[it.key()] = it.value();

    loading = true;
    // Index 0 goes first so that reloadTemplates() below remembers the empty choice. Otherwise a
    // template chosen before the load would stay selected although its values may no longer match.
    templateSelector->setCurrentIndex(0);
    for (int i = 0; i < kP3dDeviceFieldCount; ++i) {
        const char *key = kP3dFieldSpecs[std::size_t(i)].key;
        QDoubleSpinBox *spin = deviceSpins.value(QString::fromLatin1(key));
        spin->setValue(p3dNumberOr(base, key, p3dNumberOr(standard, key, 0)));
        spin->setProperty(kEdited, false);
    }
    multiLevel->setChecked(p3dNumberOr(base, "multi_level", 0) != 0);
    multiLevel->setProperty(kEdited, false);
    loading = false;
    // Called by hand because toggled is sent only when the switch really changes its state.
    updateControlStates();
    reloadTemplates();
    matchTemplate(base);
}

// Looks for a stored object equal to the template fields of the loaded values; one absent or extra
// key prevents the match. The first match wins when several templates hold the same values. Names
// that reloadTemplates() does not list are passed over, since they could not be selected.
void Rq6BerthwiseP3dParams::matchTemplate(const json &loaded) {
    const json part = p3dTemplateFields(loaded);
    const json stored = loadP3dTemplates();
    // nlohmann's equality compares integers and floating values by value.
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it.value().is_object() || it.value() != part || !isP3dTemplateName(QString::fromStdString(it.key())))
            continue;
        selectTemplate(QString::fromStdString(it.key()));
        return;
    }
    // The standard pallet is tried only after the stored ones, so a user's template with the
    // standard values is shown under its own name.
    if (templateSelector->currentIndex() == 0 && p3dTemplateFields(standardP3dParams()) == part)
        selectTemplate(QString::fromLatin1(kStandardData));
}

// Editors without the mark are not read, since they may show less than `base` holds. With
// multi_level loaded as 2 the switch shows on and 2 is written back; after the user switches it
// off and on again, 1 is written.
json Rq6BerthwiseP3dParams::buildParamsJson() const {
    json built = base;
    for (int i = 0; i < kP3dDeviceFieldCount; ++i) {
        const P3dFieldSpec &field = kP3dFieldSpecs[std::size_t(i)];
        const QDoubleSpinBox *spin = deviceSpins.value(QString::fromLatin1(field.key));
        if (spin->property(kEdited).toBool()) built[field.key] = spinValue(spin, field.decimals);
    }
    if (multiLevel->property(kEdited).toBool()) built["multi_level"] = multiLevel->isChecked() ? 1 : 0;
    return built;
}

// Checks in three stages and returns the first problem: unfinished text in the device editors,
// then the range of each table field in the built object, then the template rules. The second
// stage is needed because an editor shows its limit for a loaded value outside its range, while
// the build still carries that value.
QString Rq6BerthwiseP3dParams::validate() const {
    for (int i = 0; i < kP3dDeviceFieldCount; ++i) {
        const P3dFieldSpec &field = kP3dFieldSpecs[std::size_t(i)];
        if (!deviceSpins.value(QString::fromLatin1(field.key))->hasAcceptableInput())
            return fillPlaceholders(uiText("%1 超出允许范围"), {uiText(field.label)});
    }
    const json built = buildParamsJson();
    for (const P3dFieldSpec &field : kP3dFieldSpecs) {
        if (!p3dValueInRange(built, field)) return fillPlaceholders(uiText("%1 超出允许范围"), {uiText(field.label)});
    }
    return validateP3dTemplate(built);
}

// The settings are kept per camera identity in this widget's memory. An identity with nothing
// stored gets the calibration fields of the standard object; the empty identity counts as a key of
// its own.
json Rq6BerthwiseP3dParams::calibrationSettings() const {
    const auto found = calibrationByCamera.constFind(cameraIdentity);
    if (found != calibrationByCamera.constEnd()) return found.value();
    return p3dCalibrationFields(standardP3dParams());
}

// Replaces what was stored for the current identity, so setCameraIdentity() must come first when
// the camera changes.
void Rq6BerthwiseP3dParams::storeCalibrationSettings(const json &part) {
    calibrationByCamera.insert(cameraIdentity, part);
}

void Rq6BerthwiseP3dParams::setP3dActive(bool active, bool available) {
    p3dActive = active;
    calibrationAvailable = available;
    updateControlStates();
}

void Rq6BerthwiseP3dParams::setSuperAdministrator(bool on) {
    superAdministrator = on;
    updateControlStates();
}

// Works per form row, because hiding a field alone would leave its label standing. Rows whose
// field has p3dOnly false are skipped and keep their visibility.
void Rq6BerthwiseP3dParams::updateControlStates() {
    if (auto *group = findChild<QGroupBox *>(QStringLiteral("p3dTemplateGroup"))) group->setVisible(p3dActive);
    for (int row = 0; row < detectionForm->rowCount(); ++row) {
        QLayoutItem *fieldItem = detectionForm->itemAt(row, QFormLayout::FieldRole);
        QWidget *field = fieldItem ? fieldItem->widget() : nullptr;
        if (!field || !field->property("p3dOnly").toBool()) continue;
        field->setVisible(p3dActive);
        if (QLayoutItem *labelItem = detectionForm->itemAt(row, QFormLayout::LabelRole))
            if (QWidget *label = labelItem->widget()) label->setVisible(p3dActive);
    }
    multiLevel->setEnabled(p3dActive);
    // With several pallets detected at once only the reference height stays the user's.
    for (auto it = deviceSpins.constBegin(); it != deviceSpins.constEnd(); ++it)
        it.value()->setEnabled(p3dActive && (!multiLevel->isChecked() || it.key() == QLatin1String("ground_y")));
    groundCalibrate->setEnabled(p3dActive && calibrationAvailable);
}

QString Rq6BerthwiseP3dParams::selectedTemplate() const {
    return templateSelector->currentData().toString();
}

// Only moves the selection; the values are applied by applySelectedTemplate().
void Rq6BerthwiseP3dParams::selectTemplate(const QString &data) {
    const int index = templateSelector->findData(data);
    templateSelector->setCurrentIndex(index > 0 ? index : 0);
}

// Rebuilds the list from the store and selects the remembered data again. Signals are blocked
// because clear() and the first addItem() each change the index; for the same reason the buttons
// are updated by hand afterwards. A remembered template that has gone from the store leaves index
// 0 selected.
void Rq6BerthwiseP3dParams::reloadTemplates() {
    const QString remembered = selectedTemplate();
    const QSignalBlocker blocker(templateSelector);
    templateSelector->clear();
    templateSelector->addItem(uiText("当前设备参数"), QString());
    templateSelector->addItem(uiText("标准托盘"), QString::fromLatin1(kStandardData));
    const json stored = loadP3dTemplates();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it.value().is_object()) continue;
        const QString name = QString::fromStdString(it.key());
        // "" and "__standard" would select the device values or the built-in standard instead of this template.
        // It stays in the store as it is; only the list leaves it out.
        if (!isP3dTemplateName(name)) {
            rq6outside::logDroppedValue("stored P3D template " + rq6outside::valueText(it.key()) +
                                        " not listed: the name is one the template dialog refuses");
            continue;
        }
        templateSelector->addItem(name, name);
        // A template's name is the user's, shown as typed in every language.
        templateSelector->setItemData(templateSelector->count() - 1, true, kRetranslationKeepRole);
    }
    selectTemplate(remembered);
    templateSelector->setToolTip(uiText("模板保存在本机；选择后需下发参数才生效。"));
    updateTemplateButtons();
    tellUnreadableTemplates();
}

// The constructor reads the store while no record is installed. tellUnreadableTemplates() then
// returns without remembering the line, so the call here can still report it.
void Rq6BerthwiseP3dParams::setRecord(std::function<void(const QString &line)> lineRecord) {
    record = std::move(lineRecord);
    tellUnreadableTemplates();
}

// Sends nothing while the line stays the same. An empty line is remembered too, so a failure that
// returns after a good read is reported anew.
void Rq6BerthwiseP3dParams::tellUnreadableTemplates() {
    if (!record) return;
    const QString line = unreadableP3dTemplatesLine();
    if (line != toldUnreadable && !line.isEmpty()) record(line);
    toldUnreadable = line;
}

// Asks the store and not the list, so an entry that has meanwhile gone from the store leaves the
// button disabled.
void Rq6BerthwiseP3dParams::updateTemplateButtons() {
    auto *remove = findChild<QPushButton *>(QStringLiteral("p3dDeleteTemplate"));
    if (!remove) return;
    const QString data = selectedTemplate();
    remove->setEnabled(!data.isEmpty() && data != QLatin1String(kStandardData) &&
                       loadP3dTemplates().contains(data.toStdString()));
}

// Empty data stands for the current device values, so there is nothing to apply. Otherwise the
// template's fields are merged over the built parameters, which already contain the user's device
// edits.
void Rq6BerthwiseP3dParams::applySelectedTemplate() {
    const QString data = selectedTemplate();
    if (data.isEmpty()) return;
    json source = json::object();
    if (data == QLatin1String(kStandardData)) {
        source = standardP3dParams();
    } else {
        const json stored = loadP3dTemplates();
        if (const auto found = stored.find(data.toStdString()); found != stored.end()) source = *found;
    }
    json params = buildParamsJson();
    json part = p3dTemplateFields(source);
    // An operator keeps the geometry limits that only a super administrator may set.
    if (!superAdministrator)
        for (const char *key : {"level_height", "angle_limit", "max_incline"}) part.erase(key);
    for (auto it = part.begin(); it != part.end(); ++it) params[it.key()] = it.value();
    // The load clears the edited marks, but the edits are already part of `params` and so end up
    // in `base`.
    loadParamsJson(params);
    // The load may have changed the selection: with the three limits held back the values need not
    // equal the template, and matchTemplate() can then leave index 0. The user's choice is put
    // back here.
    selectTemplate(data);
    // `loading` kept the editors quiet during the load, so the change is reported once here.
    if (onEdited) onEdited();
}

// Nothing is deleted unless an installed question answers true. The entry is erased from a copy of
// the store, so after a failed save the list and the selection stay as they were. After a success
// the standard pallet is selected and applied, which changes the edited parameters and calls
// onEdited.
void Rq6BerthwiseP3dParams::deleteSelectedTemplate() {
    const QString name = selectedTemplate();
    json stored = loadP3dTemplates();
    if (name.isEmpty() || !stored.contains(name.toStdString())) return;
    if (!confirmDelete ||
        !confirmDelete(this, uiText("删除模板"), fillPlaceholders(uiText("删除模板 %1？"), {name})))
        return;
    stored.erase(name.toStdString());
    SaveFailure failure;
    if (!saveP3dTemplates(stored, &failure)) {
        if (warn) warn(this, uiText("删除模板"), uiText("模板未能删除：%1").arg(failure.reason));
        return;
    }
    reloadTemplates();
    selectTemplate(QString::fromLatin1(kStandardData));
    applySelectedTemplate();
}

// Tells the buttons apart by object name, so the names given in buildWidgets() are part of the
// behaviour: a renamed button would do nothing here.
void Rq6BerthwiseP3dParams::onTemplateButtonClicked(QPushButton *button) {
    const QString name = button->objectName();
    if (name == QLatin1String("p3dDeleteTemplate")) deleteSelectedTemplate();
    else if (name == QLatin1String("p3dAddTemplate")) openTemplateDialog(true, false);
    else if (name == QLatin1String("p3dEditTemplate")) openTemplateDialog(false, false);
}

// Needs both an accepting result code and the dialog's own report of a save; Accepted alone yields
// false. The dialog lives on the stack, so no pointer to it may outlive this call.
bool Rq6BerthwiseP3dParams::openTemplateDialog(bool adding, bool calibrationSettingsMode) {
    Rq6P3dTemplateDialog dialog(this, adding, calibrationSettingsMode);
    dialog.mayDiscardEdits = mayDiscardTemplateEdits;
    const int result = runDialog ? runDialog(dialog) : dialog.exec();
    return result == QDialog::Accepted && dialog.wasSaved();
}

// Translates the child widgets that carry a kP3dText source; others, such as the "~" separators,
// are left alone.
void Rq6BerthwiseP3dParams::retranslate() {
    multiLevel->setAccessibleName(uiText("多托盘检测"));
    loadDetection->setAccessibleName(uiText("负载检测"));
    loadDetection->setToolTip(uiText("当前算法固定启用负载检测，未提供关闭接口。"));
    groundCalibrate->setToolTip(uiText("进入近远端标定流程，应用标定结果后更新基准高度。"));
    for (QWidget *widget : findChildren<QWidget *>()) {
        const QString source = widget->property(kP3dText).toString();
        if (source.isEmpty()) continue;
        const QString text = LanguageManager::translate(source);
        if (auto *label = qobject_cast<QLabel *>(widget)) label->setText(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget)) button->setText(text);
        else if (auto *group = qobject_cast<QGroupBox *>(widget)) group->setTitle(text);
    }
    // The first two selector items are translated texts too; a reload creates them again and keeps
    // the selection.
    reloadTemplates();
}

} // namespace rq6ui
