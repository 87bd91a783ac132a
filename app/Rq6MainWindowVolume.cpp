// The volume parameter panel in the window: document -> panel and back, region rename and delete, surface presets
// with their deploy, the detection interval, the monitor's region card and table texts, the region boxes in the
// depth view and the save-image command. The document itself lives in pages/stock/VolumeDocument.
#include "app/Rq6MainWindow.h"
#include "app/Repolish.h"

#include "app/BackgroundRunner.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "app/i18n/LanguageManager.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultsState.h"
#include "live/StreamDisplayPanel.h"
#include "outside/OutsideJson.h"
#include "pages/stock/PageWidgets.h"
#include "pages/stock/StorageSaveState.h"
#include "pages/stock/VolumeDocument.h"
#include "pages/stock/VolumeMonitor.h"
#include "pages/stock/VolumeSurfacePresets.h"
#include "params/AlgorithmParamTreeWidget.h"
#include "params/ParameterSeams.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace rq6ui {
namespace {

using json = nlohmann::json;
// Key of the volume algorithm: it indexes the cached documents and the run settings, is compared
// with currentAlgorithmType, and is the first argument of the save-image command.
constexpr int kVolumeType = 6;

// Searches the whole subtree by object name and type. A null root, an absent name or a widget of
// another class all give null, so callers test the result before using it.
template <typename T> T *child(QObject *root, const char *name) {
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// Fills a spin box without emitting valueChanged, so that loading a document does not pass for
// typing. The spin box still clamps the value to its current range.
template <typename Spin, typename Value> void setSilently(Spin *spin, Value value) {
    if (!spin) return;
    const QSignalBlocker blocker(spin);
    spin->setValue(value);
}

void setChecked(QAbstractButton *button, bool on) {
    if (!button) return;
    const QSignalBlocker blocker(button);
    button->setChecked(on);
}

// An absent key and a value of another type both give the fallback: the string "5" is not read as
// 5.
double numberOr(const json &object, const char *key, double fallback) {
    const auto it = object.find(key);
    return (it != object.end() && it->is_number()) ? it->get<double>() : fallback;
}

// Only a JSON true or false counts; a stored 1 gives the fallback.
bool boolOr(const json &object, const char *key, bool fallback) {
    const auto it = object.find(key);
    return (it != object.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

// Region ID the panel edits: the combo's selection, else the document's first region.
std::string editedRegionId(QObject *page, const json &doc) {
    // The document must already hold "regions", because operator[] on a const json must not be
    // given a missing key; callers normalize it first. JSON keys are ordered as strings, so with
    // regions "2" and "10" the fallback is "10". An empty object gives "1".
    const std::string id = currentVolumeRegionId(page).toStdString();
    const json &regions = doc["regions"];
    if (regions.contains(id)) return id;
    return regions.empty() ? std::string("1") : regions.begin().key();
}

} // namespace

// Starting point for looking up the panel's fields by name. When the panel is not found, the whole
// page serves as the root, so the same lookups still work.
QWidget *Rq6MainWindow::volumeParameterRoot() const {
    QWidget *panel = child<QWidget>(form->regionVoxanta, "vxParameterPanel");
    return panel ? panel : form->regionVoxanta;
}

// Switches the panel between waiting for values, with the state label visible and the editors
// greyed, and being editable. It changes no values, so syncVolumePanelFromParams can call it
// before filling the fields.
void Rq6MainWindow::showVolumePanelFetched(bool fetched) {
    QWidget *page = form->regionVoxanta;
    Ui::Rq6MainWindow &ui = *form;
    if (auto *state = child<QLabel>(page, "vxParamStateLabel")) state->setVisible(!fetched);
    QWidget *editors[] = {ui.vxBoxMinX,
                          ui.vxBoxMinY,
                          ui.vxBoxMinZ,
                          ui.vxBoxMaxX,
                          ui.vxBoxMaxY,
                          ui.vxBoxMaxZ,
                          ui.vxMinSizeX,
                          ui.vxMinSizeY,
                          ui.vxMinSizeZ,
                          child<QWidget>(page, "vxRegionCombo"),
                          child<QWidget>(page, "vxEditRegionIdButton"),
                          child<QWidget>(page, "vxRemoveRegionButton"),
                          child<QWidget>(page, "vxInstallHeightOffsetSpin"),
                          child<QWidget>(page, "vxMergeCheck"),
                          child<QWidget>(page, "vxParameterTemplatePanel"),
                          child<QWidget>(page, "vxDetectionConfigCard"),
                          child<QWidget>(page, "vxExactVolumeCheck"),
                          child<QWidget>(page, "vxParamSaveButton")};
    // A field that was not found by name is a null entry here and is skipped.
    for (QWidget *editor : editors)
        if (editor) editor->setEnabled(fetched);
    // The resolution follows the exact-volume switch once values are shown; until then it is as greyed as the rest.
    if (auto *resolution = child<QSpinBox>(volumeParameterRoot(), "vxExactResolutionSpin")) {
        // Without the switch there is nothing to follow, so the resolution stays disabled even
        // after values have arrived.
        const auto *exact = child<QAbstractButton>(volumeParameterRoot(), "vxExactVolumeCheck");
        resolution->setEnabled(fetched && exact && exact->isChecked());
    }
}

// Rebuilds the region list from the document and keeps a selection. An empty selectId means the
// region selected now. Signals stay blocked, because a change of index would call
// syncVolumePanelFromParams, which itself calls this method.
void Rq6MainWindow::refreshVolumeRegionCombo(QObject *page, const json &doc, const QString &selectId) {
    auto *combo = child<QComboBox>(page, "vxRegionCombo");
    if (!combo || !doc.is_object()) return;
    const auto regions = doc.find("regions");
    if (regions == doc.end() || !regions->is_object()) return;
    const QSignalBlocker blocker(combo);
    // Has to be read before clear(), which drops the item data along with the items.
    const QString selected = selectId.isEmpty() ? combo->currentData().toString() : selectId;
    combo->clear();
    std::vector<int> ids;
    // Keys that isVolumeRegionId refuses are left out before std::stoi sees them.
    for (auto it = regions->begin(); it != regions->end(); ++it)
        if (isVolumeRegionId(it.key())) ids.push_back(std::stoi(it.key()));
    // The keys arrive in string order, so "1", "10", "2" has to be sorted as numbers to be listed
    // as 1, 2, 10. The cut to the limit below therefore drops the highest numbers.
    std::sort(ids.begin(), ids.end());
    if (ids.size() > std::size_t(kVolumeRegionLimit)) ids.resize(std::size_t(kVolumeRegionLimit));
    for (int id : ids) combo->addItem(uiText("区域 %1").arg(id), QString::number(id));
    const int index = combo->findData(selected);
    // If the wanted region is gone or was cut off by the limit, the first entry is selected; an
    // empty list gets -1.
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

// Loads one region and the document-wide values into the panel. The monitor table is refreshed
// even for a text that does not parse, while the panel then keeps its values and its last error.
// The document is not stored here, but the detection interval in the run settings is updated.
void Rq6MainWindow::syncVolumePanelFromParams(const std::string &text) {
    refreshVolumeRegionTable(text);
    json doc = rq6outside::parseJson(text);
    if (!doc.is_object()) return;
    showVolumePanelFetched(true);
    volumePanelError.clear();
    // Works on the local copy only, so showing a document does not alter the stored text.
    normalizeVolumeParams(doc);
    QWidget *page = form->regionVoxanta;
    QWidget *root = volumeParameterRoot();
    const std::string id = editedRegionId(page, doc);
    // When the document has no regions, id is "1" and this operator[] adds an empty entry under
    // it, so the reads below have an element to look at and fall back to their defaults.
    const json &region = doc["regions"][id];
    refreshVolumeRegionCombo(page, doc, QString::fromStdString(id));
    if (auto *edit = child<QLineEdit>(page, "vxRegionIdEdit")) edit->setText(QString::fromStdString(id));

    const std::array<double, 3> lo = readJsonTriple(region, "box_min", {100.0, 100.0, 20.0});
    const std::array<double, 3> hi = readJsonTriple(region, "box_max", {900.0, 900.0, 1051.0});
    const std::array<double, 3> sizes = readJsonTriple(region, "min_vol_size", {100.0, 100.0, 100.0});
    const double offset = volumeInstallHeightOffset(region, kDefaultInstallHeightOffset);
    // The vxBoxMinZ field shows the install height, not the lower z of the box. The fallback
    // derives it from the box: a lower z of 20 with an offset of 5 gives 15.
    const double height = volumeInstallHeight(region, lo[2] - offset);
    Ui::Rq6MainWindow &ui = *form;
    QDoubleSpinBox *range[6] = {ui.vxBoxMinX, ui.vxBoxMinY, ui.vxBoxMinZ, ui.vxBoxMaxX, ui.vxBoxMaxY, ui.vxBoxMaxZ};
    const double values[6] = {lo[0], lo[1], height, hi[0], hi[1], hi[2]};
    // The range is opened before the value is set, because the coupling of the region shown before
    // may have narrowed it. With a lower limit of 150 left on max X, a stored 120 would otherwise
    // turn into 150.
    for (int i = 0; i < 6; ++i) {
        const QSignalBlocker blocker(range[i]);
        range[i]->setRange(-1000000.0, 1000000.0);
        range[i]->setValue(values[i]);
    }
    setSilently(ui.vxMinSizeX, sizes[0]);
    setSilently(ui.vxMinSizeY, sizes[1]);
    setSilently(ui.vxMinSizeZ, sizes[2]);
    // Coupling a pair whose stored values are already closer than the gap would clamp one of them silently, and
    // the next write would store a region the user never set; such a pair is shown as stored and the write
    // reports it instead.
    const auto couple = [](QDoubleSpinBox *lo, QDoubleSpinBox *hi, double gap) {
        // With a gap of 50, stored values 100 and 900 are coupled, as are 100 and 150, while 100
        // and 130 stay uncoupled and keep both numbers.
        if (hi->value() - lo->value() >= gap) updateMinMaxSpinRanges(lo, hi, gap);
    };
    couple(ui.vxBoxMinX, ui.vxBoxMaxX, 50.0);
    couple(ui.vxBoxMinY, ui.vxBoxMaxY, 50.0);
    couple(ui.vxBoxMinZ, ui.vxBoxMaxZ, 10.0);
    setSilently(child<QDoubleSpinBox>(page, "vxInstallHeightOffsetSpin"), offset);

    int interval = 1000;
    // The interval kept in the run settings wins over the document, then "interval", then
    // "detection_interval_ms", then 1000. Since an entry is written below, the keys in the
    // document count only while the run settings have none.
    const auto stored = results->run.intervalMs.constFind(kVolumeType);
    if (stored != results->run.intervalMs.constEnd())
        interval = *stored;
    else if (doc.contains("interval") && doc["interval"].is_number())
        interval = static_cast<int>(std::clamp(doc["interval"].get<double>(), -1e9, 1e9));
    else if (doc.contains("detection_interval_ms") && doc["detection_interval_ms"].is_number())
        interval = static_cast<int>(std::clamp(doc["detection_interval_ms"].get<double>(), -1e9, 1e9));
    setSilently(child<QSpinBox>(root, "vxIntervalSpin"), interval);
    // Anything below 1 is kept as 0, the same rule that writeVolumePanelToParams applies.
    results->run.intervalMs[kVolumeType] = interval < 1 ? 0 : interval;

    setSilently(child<QSpinBox>(root, "vxMinSizeSpin"),
                static_cast<int>(std::clamp(numberOr(region, "min_size", 50.0), -1e9, 1e9)));
    const VolumeRegionValues surface = readVolumeRegionValues(region);
    setChecked(child<QAbstractButton>(page, "vxMergeCheck"), boolOr(region, "merge_object", false));
    setChecked(child<QAbstractButton>(page, "vxHeightRecoveryCheck"), surface.heightRecovery);
    setSilently(child<QDoubleSpinBox>(page, "vxToleranceSpin"), surface.tolerance);
    const bool exact = boolOr(doc, "exact_volume", false);
    setChecked(child<QAbstractButton>(root, "vxExactVolumeCheck"), exact);
    setSilently(child<QDoubleSpinBox>(page, "vxNormalDistSpin"), surface.normalDist);
    setSilently(child<QDoubleSpinBox>(page, "vxNormalThreshSpin"), surface.normalThresh);

    auto *presets = child<QComboBox>(page, "vxSurfacePresetCombo");
    if (presets) {
        // Without the blocker, selecting the matching preset would run onSurfacePresetChosen, and
        // merely showing a document would write and deploy it.
        const QSignalBlocker blocker(presets);
        presets->setCurrentIndex(matchVolumePreset(presets, surface));
    }
    if (auto *hint = child<QLabel>(page, "vxSurfacePresetHint")) {
        // Index 0 stands for custom values and -1 for no selection; presets start at 1, which is
        // also what onSurfacePresetChosen relies on.
        if (presets && presets->currentIndex() > 0) {
            hint->setText(uiText("当前区域精确匹配模板“%1”。").arg(presets->currentText()));
            setStyleRoleAndPolish(hint, "accent");
        } else {
            hint->setText(uiText("当前区域参数为“自定义”；选择模板后将立即写入并下发。"));
            setStyleRoleAndPolish(hint, "faint");
        }
    }
    // Two keys are accepted for reading, "radius_radius_thresh" first. Writing the panel uses only
    // that one. The cast to int cuts off a fraction, so 3.7 is shown as 3.
    const double radius = numberOr(doc, "radius_radius_thresh", numberOr(doc, "radius_radius", 3.0));
    setSilently(child<QSpinBox>(root, "vxRadiusRadiusSpin"), static_cast<int>(std::clamp(radius, -1e9, 1e9)));
    setSilently(child<QSpinBox>(root, "vxRadiusNeighborSpin"),
                static_cast<int>(std::clamp(numberOr(doc, "radius_neighbor_thresh", 2.0), -1e9, 1e9)));
    auto *resolution = child<QSpinBox>(root, "vxExactResolutionSpin");
    setSilently(resolution, static_cast<int>(std::clamp(numberOr(doc, "exact_volume_resolution", 15.0), -1e9, 1e9)));
    if (resolution) resolution->setEnabled(exact);

    // The overlay gets the text as it was passed in, not the normalized copy.
    refreshVolumeRegionOverlay(QString::fromStdString(text));
}

// For callers that need no result; a refused region remains readable in volumePanelError.
void Rq6MainWindow::applyVolumePanelToParams() {
    writeVolumePanelToParams();
}

// Writes the panel into the edited region of the current document, then caches it, marks it as
// undeployed and loads the panel again from the result. It returns false and stores nothing when
// another algorithm is selected, the text is not a JSON object or the region's bounds are refused.
bool Rq6MainWindow::writeVolumePanelToParams() {
    if (currentAlgorithmType != kVolumeType) return false;
    json doc = rq6outside::parseJson(currentParamsJson().toStdString());
    if (!doc.is_object()) {
        volumePanelError = uiText("体积检测参数不是有效的 JSON 对象，已取消下发。");
        return false;
    }
    normalizeVolumeParams(doc);
    QWidget *page = form->regionVoxanta;
    QWidget *root = volumeParameterRoot();
    const std::string id = editedRegionId(page, doc);
    // A reference into doc, so the assignments below edit the document in place. Since doc is a
    // local copy, an early return discards them all.
    json &region = doc["regions"][id];
    Ui::Rq6MainWindow &ui = *form;
    region["box_min"] = {ui.vxBoxMinX->value(), ui.vxBoxMinY->value(), ui.vxBoxMinZ->value()};
    region["box_max"] = {ui.vxBoxMaxX->value(), ui.vxBoxMaxY->value(), ui.vxBoxMaxZ->value()};
    region["min_vol_size"] = {ui.vxMinSizeX->value(), ui.vxMinSizeY->value(), ui.vxMinSizeZ->value()};
    const auto *offset = child<QDoubleSpinBox>(page, "vxInstallHeightOffsetSpin");
    region["install_height_offset"] =
        offset ? offset->value() : volumeInstallHeightOffset(region, kDefaultInstallHeightOffset);
    // The field holds the install height, so after the plain box values it is also handed to
    // setVolumeInstallHeight, at a point where the region already carries the offset from the
    // panel.
    setVolumeInstallHeight(region, ui.vxBoxMinZ->value());
    // Kept in a member because validateVolumeParams passes it on later. On success this assignment
    // also clears the error of an earlier attempt.
    volumePanelError = volumeRegionBoundsError(region, id);
    if (!volumePanelError.isEmpty()) return false;

    if (const auto *interval = child<QSpinBox>(root, "vxIntervalSpin"))
        results->run.intervalMs[kVolumeType] = interval->value() < 1 ? 0 : interval->value();
    {
        // Brings the general trigger controls in line with the run settings. The blockers keep
        // this from counting as a change made by the user.
        const QSignalBlocker a(form->algoTriggerOnlySwitch), b(form->algoIntervalSpin);
        form->algoTriggerOnlySwitch->setChecked(results->run.triggerOnly.value(kVolumeType, false));
        form->algoIntervalSpin->setValue(results->run.intervalMs.value(kVolumeType, 0));
    }
    if (const auto *minSize = child<QSpinBox>(root, "vxMinSizeSpin")) region["min_size"] = minSize->value();
    if (const auto *check = child<QAbstractButton>(page, "vxHeightRecoveryCheck"))
        region["height_recovery"] = check->isChecked();
    if (const auto *check = child<QAbstractButton>(page, "vxMergeCheck")) region["merge_object"] = check->isChecked();
    if (const auto *spin = child<QDoubleSpinBox>(page, "vxToleranceSpin")) region["tolerance"] = spin->value();
    if (const auto *spin = child<QDoubleSpinBox>(page, "vxNormalDistSpin")) region["normal_dist"] = spin->value();
    if (const auto *spin = child<QDoubleSpinBox>(page, "vxNormalThreshSpin")) region["normal_thresh"] = spin->value();
    if (const auto *check = child<QAbstractButton>(root, "vxExactVolumeCheck")) doc["exact_volume"] = check->isChecked();
    if (const auto *spin = child<QSpinBox>(root, "vxRadiusRadiusSpin")) doc["radius_radius_thresh"] = spin->value();
    if (const auto *spin = child<QSpinBox>(root, "vxRadiusNeighborSpin")) doc["radius_neighbor_thresh"] = spin->value();
    if (const auto *spin = child<QSpinBox>(root, "vxExactResolutionSpin")) doc["exact_volume_resolution"] = spin->value();
    // Interval and trigger mode are held in the run settings, not in the document, so copies found
    // there are removed before it is stored.
    for (const char *key : {"interval", "detection_interval_ms", "trigger_based"}) doc.erase(key);

    // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
    // default handler would throw.
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
    const QByteArray bytes = QByteArray::fromStdString(text);
    // The cache and the editors are updated before the sync at the end, because that sync reads
    // currentParamsJson() again for the table headers.
    connection->paramsByAlgorithm.insert(kVolumeType, bytes);
    noteUndeployedEdits(kVolumeType);
    {
        // Setting the text and the tree must not come back as edits of the raw JSON or of single
        // parameters.
        const QSignalBlocker a(form->rawJson), b(form->paramTree);
        form->rawJson->setPlainText(QString::fromUtf8(bytes));
        form->paramTree->setParamsJson(text);
    }
    syncVolumePanelFromParams(text);
    return true;
}

// Common end of renaming and deleting a region: normalizes the changed document, caches it and
// marks it as undeployed. The raw editor is touched only while the volume algorithm is selected,
// since otherwise it belongs to another document.
void Rq6MainWindow::storeVolumeDocument(json doc, const QString &selectId) {
    normalizeVolumeParams(doc);
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
    const QByteArray bytes = QByteArray::fromStdString(text);
    connection->paramsByAlgorithm.insert(kVolumeType, bytes);
    noteUndeployedEdits(kVolumeType);
    if (currentAlgorithmType == kVolumeType) {
        const QSignalBlocker blocker(form->rawJson);
        form->rawJson->setPlainText(QString::fromUtf8(bytes));
        applyCachedParams(bytes);
    }
    // Must come before the sync, which takes the region to edit from the combo's selection. After
    // renaming 2 to 5 the combo would still hold 2, and the sync would fall back to the first
    // region.
    refreshVolumeRegionCombo(form->regionVoxanta, doc, selectId);
    syncVolumePanelFromParams(text);
}

// Runs on editingFinished, so also when the field merely loses focus. Once both widgets are found,
// every way out makes the field read-only again, and a refused ID is replaced by the old one.
void Rq6MainWindow::onVolumeRegionIdEdited() {
    auto *combo = child<QComboBox>(form->regionVoxanta, "vxRegionCombo");
    auto *edit = child<QLineEdit>(form->regionVoxanta, "vxRegionIdEdit");
    if (!combo || !edit) return;
    const QString old = combo->currentData().toString();
    const QString typed = edit->text().trimmed();
    const auto restore = [&] {
        edit->setText(old);
        edit->setReadOnly(true);
    };
    if (!isVolumeRegionId(typed.toStdString()) || typed == old) return restore();
    json doc = rq6outside::parseJson(currentParamsJson().toStdString());
    if (!doc.is_object()) {
        // Renaming must not write a fresh document over a text the user still has to mend.
        appendLog(QStringLiteral("[WARN] ") + uiText("体积检测参数不是有效的 JSON 对象，已取消下发。"));
        return restore();
    }
    normalizeVolumeParams(doc);
    json &regions = doc["regions"];
    // An ID already in use is refused, because the assignment below would overwrite that other
    // region.
    if (regions.contains(typed.toStdString()) || !regions.contains(old.toStdString())) return restore();
    // JSON has no rename, so the region is copied under the new key before the old key is erased.
    regions[typed.toStdString()] = regions[old.toStdString()];
    regions.erase(old.toStdString());
    edit->setReadOnly(true);
    storeVolumeDocument(std::move(doc), typed);
}

void Rq6MainWindow::deleteVolumeRegion() {
    json doc = rq6outside::parseJson(currentParamsJson().toStdString());
    if (!doc.is_object()) {
        appendLog(QStringLiteral("[WARN] ") + uiText("体积检测参数不是有效的 JSON 对象，已取消下发。"));
        return;
    }
    normalizeVolumeParams(doc);
    json &regions = doc["regions"];
    // Checked before erasing, so the document never loses its last region here.
    if (regions.size() <= 1) {
        questionsOf(windowQuestions).information(this, uiText("无法删除"), uiText("至少保留一个检测区域"));
        return;
    }
    regions.erase(currentVolumeRegionId(form->regionVoxanta).toStdString());
    // With an empty ID the combo looks for its former selection, which has just been deleted, and
    // falls back to the first entry: deleting 2 out of 1, 2, 3 selects 1.
    storeVolumeDocument(std::move(doc), QString());
}

// Puts the four surface values of a preset into the panel, writes the panel to the document and
// deploys it at once. Index 0 and entries without a preset ID do nothing.
void Rq6MainWindow::onSurfacePresetChosen(int index) {
    QWidget *page = form->regionVoxanta;
    auto *combo = child<QComboBox>(page, "vxSurfacePresetCombo");
    if (!combo || index <= 0 || combo->itemData(index, kPresetIdRole).toString().isEmpty()) return;
    setChecked(child<QAbstractButton>(page, "vxHeightRecoveryCheck"),
               combo->itemData(index, kPresetHeightRecoveryRole).toBool());
    setSilently(child<QDoubleSpinBox>(page, "vxToleranceSpin"), combo->itemData(index, kPresetToleranceRole).toDouble());
    setSilently(child<QDoubleSpinBox>(page, "vxNormalDistSpin"), combo->itemData(index, kPresetNormalDistRole).toDouble());
    setSilently(child<QDoubleSpinBox>(page, "vxNormalThreshSpin"),
                combo->itemData(index, kPresetNormalThreshRole).toDouble());
    const QString name = combo->itemText(index);
    // The whole panel is written, not just the preset, so bad bounds in another field stop it
    // here. validateVolumeParams then shows the reason, and nothing is deployed.
    if (!writeVolumePanelToParams()) {
        validateVolumeParams();
        return;
    }
    // Set after the write, because the sync inside it fills the same label with the matching text.
    if (auto *hint = child<QLabel>(page, "vxSurfacePresetHint")) {
        hint->setText(uiText("模板“%1”已写入当前区域，正在下发。").arg(name));
        setStyleRoleAndPolish(hint, "accent");
    }
    deployParameters(true, false);
}

// Stores the interval for whichever algorithm is selected. Changes that arrive while the storage
// state sets the trigger controls itself are ignored, as they are not the user's.
void Rq6MainWindow::onDetectionIntervalChanged(int milliseconds) {
    if ((storage && storage->syncingTriggerControls) || currentAlgorithmType <= 0) return;
    results->run.intervalMs[currentAlgorithmType] = std::max(milliseconds, 0);
    // Typed like any field of the page: it goes out with the next deploy and is guarded until then.
    noteUndeployedEdits(currentAlgorithmType);
    // The volume panel has its own interval field, whose value writeVolumePanelToParams takes
    // over. Left unchanged, it would put the old number back at the next write.
    if (currentAlgorithmType == kVolumeType)
        setSilently(child<QSpinBox>(volumeParameterRoot(), "vxIntervalSpin"), std::max(milliseconds, 0));
}

// The result is always false, so that a check can report and fail in one expression.
bool Rq6MainWindow::reportRegionError(const QString &message) {
    appendLog(QStringLiteral("[ERR] %1").arg(message));
    questionsOf(windowQuestions).warning(this, uiText("检测区域错误"), message);
    return false;
}

bool Rq6MainWindow::validateVolumeParams() {
    // Passes the error of the last panel write along with the document, since a refused write
    // leaves the document unchanged and its text alone would not show the problem.
    const QString error = volumeParamsError(currentParamsJson().toStdString(), volumePanelError);
    return error.isEmpty() || reportRegionError(error);
}

void Rq6MainWindow::refreshVolumeRegionTable(const std::string &text) {
    QWidget *monitor = form->monVolume;
    fillVolumeRegionTable(child<QTableWidget>(monitor, "vxMonitorRegionTable"),
                          child<QLabel>(monitor, "vxMonitorRegionLimitHint"), text);
    // Formatting follows the filling, so that it applies to the new rows.
    updateVolumeTableHeaders();
}

void Rq6MainWindow::updateVolumeTableHeaders() {
    const json doc = rq6outside::parseJson(currentParamsJson().toStdString());
    // The flag counts only while the volume algorithm is selected; the current text otherwise
    // belongs to another algorithm.
    const bool exact = currentAlgorithmType == kVolumeType && doc.is_object() && boolOr(doc, "exact_volume", false);
    formatVolumeTables(child<QTableWidget>(form->monVolume, "vxMonitorRegionTable"), form->volTable,
                       form->volUnitCombo->currentText(), exact);
    scheduleRightDockFit();
}

// Draws the region boxes from the given text, or from the current parameters if it is empty. The
// overlay's name is registered once, and the call is also made for other algorithms, with the flag
// false.
void Rq6MainWindow::refreshVolumeRegionOverlay(const QString &regionJson) {
    CloudEngineInterface *engine = form->display->cloudEngine(2);
    if (!engine) return;
    const QString &source = kVolumeBoxesName;
    if (!liveView->overlayCloudNames.contains(source)) liveView->overlayCloudNames << source;
    const QByteArray text = regionJson.isEmpty() ? currentParamsJson() : regionJson.toUtf8();
    showVolumeRegionOverlay(engine, currentAlgorithmType == kVolumeType, text.toStdString());
}

// Sends the command from a background task, because the call to the camera may block. The stream
// epoch taken here ties the task to the camera group selected at this moment.
void Rq6MainWindow::requestVolumeSaveImage() {
    if (!connection->cameraConnected) {
        appendLog(uiText("[WARN] 相机未连接，无法下发存图指令"));
        return;
    }
    appendLog(uiText("[INFO] 正在下发体积算法存图指令(SetWorkId=1)…"));
    LiveConnection *live = connection.get();
    const std::uint64_t epoch = live->streamEpoch.load();
    TaskSnapshot taken;
    taken.epoch = epoch;
    auto current = [live] {
        TaskSnapshot now;
        now.epoch = live->streamEpoch.load();
        return now;
    };
    runBackground(QString(), [this, live, epoch, taken, current] {
        algPlatform::GrpcTypes::Status status;
        {
            // The mutex guards the shared camera client. The epoch is compared only once it is
            // held, as the selection may have changed during the wait. Leaving at that point skips
            // the result handler as well, so neither success nor failure is logged.
            std::lock_guard<std::mutex> lock(live->cameraClientMutex);
            // Another camera group was selected meanwhile: the command must not reach it.
            if (live->streamEpoch.load() != epoch) return;
            status = live->cameraClient.setWorkId(kVolumeType, 1, 5000);
        }
        // The log belongs to the window, so the result is posted back instead of being handled in
        // the background task, together with the snapshot taken at the start and a function that
        // takes a fresh one.
        postIfCurrent(this, taken, current, [this, status] { onVolumeSaveImageResult(status); });
    });
}

void Rq6MainWindow::onVolumeSaveImageResult(const algPlatform::GrpcTypes::Status &status) {
    if (status.code != 0)
        appendLog(uiText("[ERR] 体积算法存图指令下发失败:%1")
                      .arg(backendErrorText(QByteArray::fromStdString(status.message), Awaited::Request)));
    else
        appendLog(uiText("[INFO] 体积算法存图指令已下发(SetWorkId=1)"));
}

// Sets up the page: greys the panel until parameters arrive, couples the box limits, connects the
// widgets and fills in the functions that the parameter code calls. The connections would be
// doubled by a second call.
void Rq6MainWindow::startVolumePage() {
    QWidget *page = form->regionVoxanta;
    Ui::Rq6MainWindow &ui = *form;
    showVolumePanelFetched(false);
    linkMinMaxSpinBoxes(this, ui.vxBoxMinX, ui.vxBoxMaxX, 50.0);
    linkMinMaxSpinBoxes(this, ui.vxBoxMinY, ui.vxBoxMaxY, 50.0);
    linkMinMaxSpinBoxes(this, ui.vxBoxMinZ, ui.vxBoxMaxZ, 10.0);
    auto *presets = child<QComboBox>(page, "vxSurfacePresetCombo");
    // Filled before the signal is connected, so that the first entries do not trigger
    // onSurfacePresetChosen.
    populateVolumePresetCombo(presets);
    if (presets)
        connect(presets, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this](int index) { onSurfacePresetChosen(index); });
    if (auto *combo = child<QComboBox>(page, "vxRegionCombo"))
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
            // An index of -1 means an empty list. Choosing another region loads it from the cached
            // document, so without one there is nothing to show.
            if (index < 0 || !connection->paramsByAlgorithm.contains(kVolumeType)) return;
            syncVolumePanelFromParams(connection->paramsByAlgorithm.value(kVolumeType).toStdString());
        });
    if (auto *edit = child<QLineEdit>(page, "vxRegionIdEdit"))
        connect(edit, &QLineEdit::editingFinished, this, [this] { onVolumeRegionIdEdited(); });
    if (auto *remove = child<QToolButton>(page, "vxRemoveRegionButton"))
        connect(remove, &QToolButton::clicked, this, [this] { deleteVolumeRegion(); });
    if (auto *saveImages = child<QPushButton>(volumeParameterRoot(), "vxSaveImagesButton"))
        connect(saveImages, &QPushButton::clicked, this, [this] { requestVolumeSaveImage(); });
    // Presets are listed again in the new language, and the sync then selects the matching one and
    // renews the region names and the hint. Without a cached document only a neutral hint is set.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] {
        QWidget *regionPage = form->regionVoxanta;
        populateVolumePresetCombo(child<QComboBox>(regionPage, "vxSurfacePresetCombo"));
        const QByteArray cached = connection->paramsByAlgorithm.value(kVolumeType);
        if (!cached.isEmpty()) {
            syncVolumePanelFromParams(cached.toStdString());
        } else if (auto *hint = child<QLabel>(regionPage, "vxSurfacePresetHint")) {
            hint->setText(uiText("当前区域滤波参数将自动匹配模板；无精确匹配时显示“自定义”。"));
        }
    });

    // What the parameter road asks of the volume page.
    ParameterSeams &seams = *paramSeams;
    // These two need the window and capture it; the functions assigned to volume below capture
    // nothing and work only on their arguments.
    seams.validateVolumeParams = [this] { return validateVolumeParams(); };
    seams.refreshVolumeRegionTable = [this](const QByteArray &text) { refreshVolumeRegionTable(text.toStdString()); };
    VolumeParamFunctions &volume = seams.volume;
    volume.normalizeFetched = [](json &doc, const json *previous) { normalizeFetchedVolumeParams(doc, previous); };
    volume.normalize = [](json &doc) { normalizeVolumeParams(doc); };
    // The volume functions take std::string while the parameter code passes QByteArray, so text is
    // converted in both directions.
    volume.normalizeText = [](const QByteArray &text) {
        return QByteArray::fromStdString(normalizeVolumeParamsText(text.toStdString()));
    };
    volume.installHeight = [](const json &region, double fallback) { return volumeInstallHeight(region, fallback); };
    volume.installHeightOffset = [](const json &region, double fallback) {
        return volumeInstallHeightOffset(region, fallback);
    };
    volume.setInstallHeight = [](json &region, double height) { setVolumeInstallHeight(region, height); };
    volume.regionBoundsError = [](const json &region, const QString &key) {
        return volumeRegionBoundsError(region, key.toStdString());
    };
    volume.loadSurfacePresets = [] { return loadVolumeSurfacePresets(); };
}

} // namespace rq6ui
