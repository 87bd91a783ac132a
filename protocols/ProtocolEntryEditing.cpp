// The entry side of the protocol window: list lines, the entry form and writing it back into the draft (option
// rows in ProtocolOptionsForm.cpp, adding and removing entries in ProtocolListEditing.cpp).
#include "protocols/ProtocolConfigDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "protocols/FeatureDialogs.h"
#include "protocols/ProtocolFormWidgets.h"
#include "protocols/ProtocolCreationDialog.h"
#include "protocols/ProtocolJson.h"
#include "protocols/RuleProtocolEditorDialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>

#include <algorithm>
#include <set>

using namespace rq6protocols;
using nlohmann::json;
using namespace rq6protocols::formwidgets;

namespace {

// A row stores the entry's direction (0 trigger, 1 publisher) and its position in the draft array.
// The position is needed because filtered-out entries get no row, so row 0 may stand for array
// element 2.
constexpr int kDirectionRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;

// The template is translated before the arguments go in, so the lookup uses the untranslated
// source text. Each arg() call fills the lowest-numbered marker left, which makes the order of
// message.args significant.
QString filled(const ProtocolMessage &message)
{
    QString text = LanguageManager::translate(message.source);
    for (const QString &arg : message.args)
        text = text.arg(arg);
    return text;
}

// A heading carries an empty string as its data. fillTypeCombo and clearForm rely on that to tell
// headings from real types when they look for an item to select, so a real item must not be added
// with empty data.
void addComboSection(QComboBox *combo, const QString &heading)
{
    if (combo->count() > 0)
        combo->insertSeparator(combo->count());
    combo->addItem(heading, QString());
    // Disabling the item keeps the user from picking the heading. It does not stop code from
    // making it current, which is why fillTypeCombo checks the selected item's data afterwards.
    if (auto *model = qobject_cast<QStandardItemModel *>(combo->model()))
        model->item(combo->count() - 1)->setEnabled(false);
}

} // namespace

// ---- seams ----

void ProtocolConfigDialog::setCreationRunner(CreationRunner value)
{
    // An empty function restores the built-in dialog, so creationRunner stays callable whatever
    // the caller passes.
    creationRunner = value ? std::move(value) : CreationRunner(&ProtocolConfigDialog::runCreationDialog);
}

void ProtocolConfigDialog::setRuleEditorFactory(RuleEditorFactory value) { ruleEditorFactory = std::move(value); }

// Runs the creation dialog modally. The choice is filled in after acceptance; on cancel it keeps
// whatever the caller put there, so callers must look at the return value first.
bool ProtocolConfigDialog::runCreationDialog(int direction, const ProtocolConfigSnapshotInfo &capabilities,
                                             const json &draft, QWidget *parent, bool filterActive,
                                             ProtocolCreationChoice &choice)
{
    ProtocolCreationDialog creation(direction, capabilities, draft, parent, filterActive);
    if (creation.exec() != QDialog::Accepted)
        return false;
    choice.name = creation.protocolName();
    choice.type = creation.protocolType();
    choice.usesTemplate = creation.usesTemplate();
    choice.templateId = creation.templateId();
    return true;
}

// ---- combo utilities ----

QString ProtocolConfigDialog::comboValue(const QComboBox *combo)
{
    if (!combo)
        return {};
    const QString typed = combo->currentText().trimmed();
    // Text typed into an editable combo does not change the current item, so the item's data would
    // be stale. With the item "默认编解码" (data "default") current, unchanged text yields "default",
    // while typing "abc" yields "abc".
    if (combo->isEditable() && (combo->currentIndex() < 0 || combo->itemText(combo->currentIndex()).trimmed() != typed))
        return typed;
    const QString data = combo->currentData(Qt::UserRole).toString().trimmed();
    // An item without data falls back to its visible text, so if a section heading is current the
    // result is the heading's text, not an empty string.
    return data.isEmpty() ? typed : data;
}

// Falls back to algorithm 1 when the combo does not exist or its current item has no data;
// clearForm selects the same id.
int ProtocolConfigDialog::currentAlgorithm() const
{
    if (!algorithmCombo || !algorithmCombo->currentData().isValid())
        return 1;
    return algorithmCombo->currentData().toInt();
}

// Signals are blocked so that showing a stored algorithm does not count as the user changing it.
// An id the combo does not list is appended as a new item, so the entry's value is shown as stored
// and survives a commit.
void ProtocolConfigDialog::selectAlgorithm(int id)
{
    const QSignalBlocker blocker(algorithmCombo);
    const int index = algorithmCombo->findData(id);
    if (index >= 0) {
        algorithmCombo->setCurrentIndex(index);
        return;
    }
    algorithmCombo->addItem(algorithmDisplayName(id), id);
    algorithmCombo->setCurrentIndex(algorithmCombo->count() - 1);
}

QString ProtocolConfigDialog::capabilityLabel(const ProtocolCapabilityInfo &capability) const
{
    const QString label = localizeBackendError(
        QString::fromStdString(!capability.display_name.empty() ? capability.display_name : capability.name), Awaited::Nothing);
    if (capability.description.empty())
        return label;
    return QStringLiteral("%1 - %2").arg(label,
                                         localizeBackendError(QString::fromStdString(capability.description), Awaited::Nothing));
}

// An empty preference tells both fill methods to read the current selection back before they clear
// the combo, so a refresh keeps the user's choice.
void ProtocolConfigDialog::refreshTypeAndCodecCombos()
{
    fillCodecCombo(QString());
    fillTypeCombo(QString());
}

// Rebuilds the type list for the selected direction: generic types first, then one section per
// algorithm, then whatever is left, and finally the wanted type if nothing offered it. Signals are
// blocked throughout, so a refill does not run the type-change handling.
void ProtocolConfigDialog::fillTypeCombo(const QString &preferred)
{
    // The wanted type has to be settled before clear() below, because without a preference it
    // comes from the item that is current now.
    QString wanted = preferred.trimmed();
    if (wanted.isEmpty())
        wanted = normalizeTransportType(comboValue(typeCombo));
    const QSignalBlocker blocker(typeCombo);
    typeCombo->clear();
    const auto view = capabilities();
    const bool trigger = selectedDirection == 0;
    const auto &list = trigger ? snapshot.trigger_protocols : snapshot.publisher_protocols;
    std::vector<const ProtocolCapabilityInfo *> candidates;
    for (const auto &capability : list) {
        // An algorithmType of -1 means the dialog is not restricted to one algorithm. Triggers are
        // then tested against the algorithm chosen in the form and publishers against -1;
        // otherwise the dialog's own filter decides.
        const bool eligible = algorithmType == -1
                                  ? view.capabilitySupportsAlgorithm(capability, trigger ? currentAlgorithm() : -1)
                                  : view.capabilityMatchesFilter(capability, selectedDirection);
        if (eligible)
            candidates.push_back(&capability);
    }
    // Remembers which capabilities already have a place. One that names two algorithms is listed
    // under the first matching section and skipped in later ones, and the leftover section is
    // worked out from the same set.
    std::set<const ProtocolCapabilityInfo *> added;
    // An item carries the name the entry is stored under, so a type registered under an alias is found again
    // when its entry is shown; a type registered under two spellings is offered once.
    auto add = [&](const ProtocolCapabilityInfo *capability) {
        const QString type = normalizeTransportType(QString::fromStdString(capability->name));
        if (type.isEmpty())
            return; // a blank registered name is no type an entry could carry
        if (added.insert(capability).second && findRegisteredItem(typeCombo, type, RegisteredKind::Transport) < 0)
            typeCombo->addItem(localizeBackendError(QString::fromStdString(capabilityTitle(*capability)), Awaited::Nothing), type);
    };
    // all_of is also true for an empty list. With no candidates no heading is added, the count
    // stays 0, and the built-in fallback list further down can still take effect.
    const bool allGeneric = std::all_of(candidates.begin(), candidates.end(),
                                        [](const ProtocolCapabilityInfo *c) { return c->algorithms.empty(); });
    if (!allGeneric)
        addComboSection(typeCombo, uiText("— 通用 —"));
    for (const auto *capability : candidates) {
        if (capability->algorithms.empty())
            add(capability);
    }
    const std::vector<int> ids = algorithmIds();
    // Sections follow the order of algorithmIds(), which therefore decides where a type supporting
    // several algorithms appears. Names are matched to the algorithm key without regard to case,
    // and an algorithm without a key or without types gets no heading.
    for (int id : ids) {
        const QString key = view.algorithmKey(id);
        if (key.isEmpty())
            continue;
        std::vector<const ProtocolCapabilityInfo *> group;
        for (const auto *capability : candidates) {
            if (added.count(capability))
                continue;
            for (const auto &name : capability->algorithms) {
                if (QString::fromStdString(name).compare(key, Qt::CaseInsensitive) == 0) {
                    group.push_back(capability);
                    break;
                }
            }
        }
        if (group.empty())
            continue;
        addComboSection(typeCombo, LanguageManager::translate(QStringLiteral("— %1 —").arg(algorithmDisplayName(id))));
        for (const auto *capability : group)
            add(capability);
    }
    // What remains here names algorithms, but none that matched a section above. It is still
    // offered, so an eligible type does not vanish because its algorithm name is unknown to this
    // dialog.
    std::vector<const ProtocolCapabilityInfo *> rest;
    for (const auto *capability : candidates) {
        if (!added.count(capability))
            rest.push_back(capability);
    }
    if (!rest.empty()) {
        addComboSection(typeCombo, uiText("— 其它 —"));
        for (const auto *capability : rest)
            add(capability);
    }
    // The built-in list stands in only while there is no capability catalog. With a catalog, an
    // empty result means that nothing registered fits, and offering these types would hide that.
    if (typeCombo->count() == 0 && !view.hasCapabilityCatalog()) {
        if (trigger) {
            typeCombo->addItem(uiText("短连接 TCP"), QStringLiteral("mongoose_tcp"));
            typeCombo->addItem(uiText("长连接 TCP"), QStringLiteral("persistent_tcp"));
        } else {
            typeCombo->addItem(uiText("短连接 TCP"), QStringLiteral("mongoose_tcp"));
            typeCombo->addItem(QStringLiteral("HTTP"), QStringLiteral("http"));
            typeCombo->addItem(QStringLiteral("UDP"), QStringLiteral("udp"));
            typeCombo->addItem(QStringLiteral("TCP Forward"), QStringLiteral("tcp_forward"));
            typeCombo->addItem(QStringLiteral("Modbus TCP"), QStringLiteral("modbus"));
            typeCombo->addItem(uiText("旧版 Modbus"), QStringLiteral("legacy_modbus"));
            typeCombo->addItem(uiText("Korvane 库位转发 (HTTP)"), QStringLiteral("korvane_tallyform"));
        }
    }
    LanguageManager::resetComboItems(typeCombo);
    keepSpellingOfRegisteredItem(typeCombo, wanted, RegisteredKind::Transport);
    // A stored type that is not on offer gets its own item with a remark, so opening an entry does
    // not silently replace its type. The item's data is the bare name, so comboValue returns the
    // type without the remark.
    if (!wanted.isEmpty() && typeCombo->findData(wanted) < 0) {
        const bool otherDirection = view.isRegisteredIn(wanted, !trigger);
        // The name goes into the translated text, so each language sets its own gap before the bracket.
        typeCombo->addItem(fillPlaceholders(otherDirection ? uiText("%1（方向不匹配）")
                                                           : uiText("%1（未注册、已删除或与算法不兼容）"),
                                            {wanted}),
                           wanted);
    }
    if (!wanted.isEmpty()) {
        selectComboValue(typeCombo, wanted);
        // Empty data means a heading, or nothing, ended up current. The first item with a real
        // type is chosen instead, so the form does not take a heading's text for a transport.
        if (typeCombo->currentData().toString().isEmpty()) {
            for (int i = 0; i < typeCombo->count(); ++i) {
                if (!typeCombo->itemData(i).toString().isEmpty()) {
                    typeCombo->setCurrentIndex(i);
                    break;
                }
            }
        }
    }
    fitComboPopup(typeCombo);
}

// Rebuilds the codec list around a wanted codec: the given preference, else the current selection,
// else "default". As with the types, this must be read before the combo is cleared.
void ProtocolConfigDialog::fillCodecCombo(const QString &preferred)
{
    QString wanted = preferred.trimmed();
    if (wanted.isEmpty())
        wanted = normalizeCodecType(comboValue(codecCombo));
    if (wanted.isEmpty())
        wanted = QStringLiteral("default");
    const QSignalBlocker blocker(codecCombo);
    const auto view = capabilities();
    const bool editable = !view.hasCapabilityCatalog();
    // Free typing is allowed only without a capability catalog, since there is then no list to
    // choose from. setEditable(true) creates a new line edit and setEditable(false) removes it, so
    // the signal has to be connected again after each switch to editable.
    if (codecCombo->isEditable() != editable) {
        codecCombo->setEditable(editable);
        if (codecCombo->lineEdit())
            connect(codecCombo->lineEdit(), &QLineEdit::editingFinished, this, &ProtocolConfigDialog::onCodecChanged,
                    Qt::UniqueConnection);
    }
    codecCombo->clear();
    codecCombo->addItem(uiText("默认编解码"), QStringLiteral("default"));
    // Holds canonical names, so two registered spellings of one codec give a single item. It
    // starts with "default" because that item was just added by hand and may be registered as
    // well.
    std::set<QString> added = {QStringLiteral("default")};
    const bool trigger = selectedDirection == 0;
    for (const auto &capability : snapshot.interceptors) {
        const QString name = QString::fromStdString(capability.name);
        const QString canonical = normalizeCodecType(name);
        // An alias is dropped only if its canonical name is also registered, so that the codec's
        // own label is used. If the canonical name is missing from the list, the alias stays and
        // is stored under the canonical name.
        const bool ownNameListed = std::any_of(snapshot.interceptors.begin(), snapshot.interceptors.end(),
                                               [&](const ProtocolCapabilityInfo &c) { return QString::fromStdString(c.name) == canonical; });
        if (canonical != name && name != QLatin1String("default") && ownNameListed)
            continue; // an alias of a codec listed under its own name
        // request_framing is an option key of its own, as commitForm writes it, so names of this
        // form are not offered as values for codec_type.
        if (name.startsWith(QLatin1String("request_framing=")))
            continue;
        // Codecs are narrowed by algorithm for triggers only. In a dialog restricted to one
        // algorithm, a codec that names no algorithms is left out too; without that restriction,
        // capabilitySupportsAlgorithm alone decides against the algorithm chosen in the form.
        if (trigger) {
            if (algorithmType != -1 &&
                (capability.algorithms.empty() || !view.capabilitySupportsAlgorithm(capability, algorithmType)))
                continue;
            if (algorithmType == -1 && !view.capabilitySupportsAlgorithm(capability, currentAlgorithm()))
                continue;
        }
        if (!added.insert(canonical).second)
            continue;
        codecCombo->addItem(capabilityLabel(capability), canonical);
    }
    LanguageManager::resetComboItems(codecCombo);
    keepSpellingOfRegisteredItem(codecCombo, wanted, RegisteredKind::Codec);
    // The wanted codec stays selectable even when it was filtered out. The catalog lookup
    // separates a codec that exists but does not fit the algorithm from one that is not registered
    // at all.
    if (codecCombo->findData(wanted) < 0 && wanted != QLatin1String("default")) {
        const bool known = view.findCodecCapability(wanted) != nullptr;
        codecCombo->addItem(
            fillPlaceholders(known ? uiText("%1（与当前算法不兼容）") : uiText("%1（未注册或已删除）"), {wanted}),
            wanted);
    }
    selectComboValue(codecCombo, wanted);
    fitComboPopup(codecCombo);
}

// ---- list ----

QString ProtocolConfigDialog::listItemText(bool valid, bool enabled, const QString &title, const QString &name,
                                           const QString &typeText, bool listening, const QString &host,
                                           int port) const
{
    const QString state = !valid ? uiText("无效") : enabled ? uiText("启用") : uiText("停用");
    return QStringLiteral("%1 · %2 · %3\n%4 · %5 %6:%7")
        .arg(state, title, name, typeText,
             listening ? uiText("监听") : uiText("目标"), host)
        .arg(port);
}

void ProtocolConfigDialog::appendProtocolItems(const char *collection, int direction, const QString &title)
{
    auto list = draft.document.find(collection);
    if (list == draft.document.end() || !list->is_array())
        return;
    const auto view = capabilities();
    for (size_t i = 0; i < list->size(); ++i) {
        const json &entry = (*list)[i];
        // Entries outside the filter are skipped but still counted by i, so the stored index and
        // the number in the placeholder names refer to the full array.
        if (!view.entryMatchesFilter(entry, direction))
            continue;
        const int number = static_cast<int>(i) + 1;
        const ProtocolTransportInfo info = direction == 0 ? resolveTransport(entry) : ProtocolTransportInfo{};
        QString name = uiText("无效条目 #%1").arg(number);
        QString type = QStringLiteral("?");
        bool valid = false;
        bool enabled = false;
        QString codec;
        QString mode = QStringLiteral("push");
        if (entry.is_object()) {
            name = entryDisplayName(entry);
            type = info.recognized ? QString::fromStdString(info.transport) : normalizeTransportType(QString::fromStdString(stringMember(entry, "type")));
            // A missing "enabled" counts as enabled, while a value that is not a boolean counts as
            // disabled. loadEntryForm applies the same rule to the checkbox.
            auto member = entry.find("enabled");
            enabled = member == entry.end() || (member->is_boolean() && member->get<bool>());
            // Validity must be judged before the placeholder name is filled in below; afterwards
            // an unnamed entry would pass as named.
            valid = !name.trimmed().isEmpty() && !type.trimmed().isEmpty();
            if (name.trimmed().isEmpty())
                name = uiText("未命名 #%1").arg(number);
            const json options = entry.contains("options") ? entry["options"] : json();
            codec = normalizeCodecType(QString::fromStdString(stringMember(options, "codec_type")));
            const QString storedMode = QString::fromStdString(stringMember(options, "mode")).trimmed().toLower();
            if (!storedMode.isEmpty())
                mode = storedMode;
        }
        if (codec.isEmpty() && info.recognized)
            codec = QString::fromStdString(info.codec);
        QString typeText = LanguageManager::translate(transportDisplayName(type));
        if (!codec.isEmpty())
            typeText = QStringLiteral("%1 | %2").arg(typeText, codec);
        // Triggers listen. Among publishers legacy_modbus listens whatever its mode, and http, udp
        // and tcp_forward listen when the mode is "serve". A missing mode counts as "push", so an
        // http entry without one is shown as sending to a target.
        bool listening = direction == 0;
        if (direction == 1) {
            if (type == QLatin1String("legacy_modbus"))
                listening = true;
            else if (type == QLatin1String("http") || type == QLatin1String("udp") || type == QLatin1String("tcp_forward"))
                listening = mode == QLatin1String("serve");
        }
        QString host;
        if (direction == 0)
            host = QString::fromStdString(stringMember(entry, "listen_host"));
        else if (entry.is_object())
            host = publisherEndpointHost(entry);
        // An empty host is shown as the address it stands for: all interfaces for a listener,
        // loopback for a sender. A publisher whose target is blank is marked as unspecified
        // instead, so it is not mistaken for a loopback target.
        if (host.isEmpty()) {
            if (listening)
                host = QStringLiteral("0.0.0.0");
            else if (direction == 1 && entry.is_object() && hasBlankTarget(entry))
                host = uiText("未指定");
            else
                host = QStringLiteral("127.0.0.1");
        }
        const int port = direction == 0 ? info.listenPort : publisherEndpointPort(entry);
        auto *item = new QListWidgetItem(listItemText(valid, enabled, title, name, typeText, listening, host, port),
                                         protocolList);
        item->setData(kDirectionRole, direction);
        item->setData(kIndexRole, static_cast<int>(i));
        item->setSizeHint(QSize(0, 52));
    }
}

// Does nothing when no row matches, for example when the entry is filtered out. Callers that do
// not want the selection handling to run must block the list's signals themselves.
void ProtocolConfigDialog::selectListRow(int direction, int index)
{
    for (int row = 0; row < protocolList->count(); ++row) {
        QListWidgetItem *item = protocolList->item(row);
        if (item->data(kDirectionRole).toInt() == direction && item->data(kIndexRole).toInt() == index) {
            protocolList->setCurrentItem(item);
            return;
        }
    }
}

// Refills the list from the draft and selects the remembered entry by direction and index, else
// the first row. Signals stay blocked because clear() and setCurrentItem() would otherwise report
// selection changes while the form still shows the old entry; the form is loaded directly instead.
void ProtocolConfigDialog::rebuildProtocolList()
{
    const int rememberedDirection = selectedDirection;
    const int rememberedIndex = selectedIndex;
    {
        const QSignalBlocker blocker(protocolList);
        protocolList->clear();
        appendProtocolItems("triggers", 0, uiText("触发"));
        appendProtocolItems("publishers", 1, uiText("转发"));
        QListWidgetItem *current = nullptr;
        for (int row = 0; row < protocolList->count() && !current; ++row) {
            QListWidgetItem *item = protocolList->item(row);
            if (item->data(kDirectionRole).toInt() == rememberedDirection &&
                item->data(kIndexRole).toInt() == rememberedIndex)
                current = item;
        }
        if (!current && protocolList->count() > 0)
            current = protocolList->item(0);
        protocolList->setCurrentItem(current);
        if (current) {
            selectedDirection = current->data(kDirectionRole).toInt();
            selectedIndex = current->data(kIndexRole).toInt();
            loadEntryForm(selectedDirection, selectedIndex);
        } else {
            clearForm();
        }
    }
    updateEditingEnabled();
}

void ProtocolConfigDialog::onProtocolSelectionChanged(QListWidgetItem *current, QListWidgetItem *previous)
{
    if (!current) {
        clearForm();
        updateEditingEnabled();
        return;
    }
    // Both values are copied out before any pending edit is applied, so nothing below depends on
    // the item still existing if the list is rebuilt meanwhile.
    const int direction = current->data(kDirectionRole).toInt();
    const int index = current->data(kIndexRole).toInt();
    bool ok = true;
    // editSource says where uncommitted edits are: 0 nowhere, 1 in the form, 2 in the full JSON
    // text. Pending edits must reach the draft before another entry is loaded, since loading
    // overwrites the form.
    if (draft.editSource == 2) {
        if (applyFullJson()) {
            selectListRow(direction, index);
            return;
        }
        ok = false;
    } else if (draft.editSource == 1) {
        ok = commitForm();
    }
    if (!ok) {
        // The form and the draft keep the user's pending edits. A click selects its row only after this signal, so
        // the row of the entry the form shows is highlighted again once the click has landed.
        const QSignalBlocker blocker(protocolList);
        protocolList->setCurrentItem(previous);
        // The queued call runs after the click has been handled and reads the selection at that
        // time. Passing the dialog as context drops the call if the dialog is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QSignalBlocker later(protocolList);
                selectListRow(selectedDirection, selectedIndex);
            },
            Qt::QueuedConnection);
        return;
    }
    selectedDirection = direction;
    selectedIndex = index;
    loadEntryForm(direction, index);
    updateEditingEnabled();
}

// Returns a pointer into the draft's own array, or null if nothing valid is selected. It stays
// good only until the document is replaced or the array changes size, so it should be fetched anew
// for each operation and not stored.
json *ProtocolConfigDialog::selectedDraftEntry()
{
    if (!draft.document.is_object() || selectedIndex < 0)
        return nullptr;
    auto list = draft.document.find(listKey(selectedDirection));
    if (list == draft.document.end() || !list->is_array() || selectedIndex >= static_cast<int>(list->size()))
        return nullptr;
    return &(*list)[static_cast<size_t>(selectedIndex)];
}

// ---- form ----

void ProtocolConfigDialog::clearForm()
{
    // While updatingForm is set, the edit handlers return at once, so filling widgets does not
    // mark the draft as dirty. An index of -1 also makes commitForm succeed without writing
    // anything.
    updatingForm = true;
    selectedIndex = -1;
    nameEdit->clear();
    // An empty form offers what this direction registers: the short-connection TCP where it is one of them, else the
    // first type offered. Naming a type the center lists only for the other direction would greet the user with a
    // conflict nobody made.
    {
        // fillTypeCombo takes an empty preference to mean the current item. Emptying the combo
        // first leaves it none to find, so the previous entry's type is not carried into the empty
        // form.
        const QSignalBlocker blocker(typeCombo);
        typeCombo->clear();
    }
    fillTypeCombo(QString());
    int offered = typeCombo->findData(QStringLiteral("mongoose_tcp"));
    for (int i = 0; offered < 0 && i < typeCombo->count(); ++i) {
        if (!typeCombo->itemData(i).toString().isEmpty()) offered = i;
    }
    typeCombo->setCurrentIndex(offered);
    endpointHost->clear();
    endpointPort->setValue(9000);
    targetNameEdit->clear();
    selectAlgorithm(1);
    algorithmInEntry = algorithmTouched = codecInEntry = codecTouched = false;
    timeoutSpin->setValue(5000);
    enabledCheck->setChecked(true);
    fillCodecCombo(QStringLiteral("default"));
    clearOptionRows();
    currentTransport.clear();
    currentCodec.clear();
    optionsCache.clear();
    {
        const QSignalBlocker blocker(extraOptions);
        extraOptions->setPlainText(QStringLiteral("{}"));
    }
    for (QWidget *w : std::initializer_list<QWidget *>{nameEdit, typeCombo, endpointHost, endpointPort, targetNameEdit,
                                                       algorithmCombo, timeoutSpin, enabledCheck, codecCombo,
                                                       optionsCard})
        w->setEnabled(false);
    chainSummary->show();
    updateChainSummary();
    updatingForm = false;
}

void ProtocolConfigDialog::loadEntryForm(int direction, int index)
{
    selectedDirection = direction;
    selectedIndex = index;
    const json *stored = selectedDraftEntry();
    // The selection was set just above because selectedDraftEntry reads it. For an entry that is
    // not an object, clearForm resets the index to -1, so a later commit cannot write form values
    // over the broken entry.
    if (!stored || !stored->is_object()) {
        clearForm();
        setDraftValid(false, uiText("协议条目不是 JSON 对象，请在完整 JSON 中修复"));
        showBanner(draftError, false);
        return;
    }
    // Works on a copy, so the adjustments below affect the form and not the draft. The copy is
    // const, and nlohmann's operator[] on a const object requires the key to exist, hence the
    // contains() checks before the lookups.
    const json entry = *stored;
    updatingForm = true;
    optionsCache.clear();
    const bool trigger = direction == 0;
    const ProtocolTransportInfo info = trigger ? resolveTransport(entry) : ProtocolTransportInfo{};
    const QString name = QString::fromStdString(stringMember(entry, "name"));
    const QString transport =
        info.recognized ? QString::fromStdString(info.transport) : normalizeTransportType(QString::fromStdString(stringMember(entry, "type")));
    json options = entry.contains("options") ? entry["options"] : json::object();
    QString codec;
    if (trigger && options.is_object())
        codec = normalizeCodecType(QString::fromStdString(stringMember(options, "codec_type")));
    // Records whether the entry itself spells out the codec, as algorithmInEntry does for the
    // algorithm. Values derived from the transport are shown in the form, but commitForm writes
    // them back only if the key was there or the user touched the control.
    codecInEntry = trigger && options.is_object() && options.contains("codec_type");
    codecTouched = false;
    if (codec.isEmpty() && info.recognized)
        codec = QString::fromStdString(info.codec);
    algorithmInEntry = trigger && options.is_object() && options.contains("algorithm_type");
    algorithmTouched = false;
    const int algorithm = algorithmInEntry ? intFromJson(options["algorithm_type"], 0)
                          : info.recognized ? info.algorithmType
                                            : 0;
    directionLabel->setText(trigger ? uiText("触发监听 · 入站") : uiText("结果转发 · 出站 / 服务"));
    nameEdit->setText(name);
    // The algorithm must be selected before the two combos are filled, because both filter
    // triggers by currentAlgorithm() when the dialog has no fixed algorithm.
    selectAlgorithm(algorithm);
    fillTypeCombo(transport);
    selectComboValue(typeCombo, transport);
    fillCodecCombo(codec.isEmpty() ? QStringLiteral("default") : codec);

    const char *hostKey = trigger ? "listen_host" : "host";
    // The default applies only when the key is missing; a host stored as an empty string is shown
    // empty.
    QString host = entry.contains(hostKey) ? QString::fromStdString(stringMember(entry, hostKey))
                                           : (trigger ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1"));
    int port = trigger ? info.listenPort : (entry.contains("port") ? intFromJson(entry["port"], 9001) : 9001);
    targetNameEdit->setText(QString::fromStdString(targetDisplayName(targetIndex, stringMember(entry, "default_target"))));
    const int defaultTimeout = trigger ? 5000 : 1000;
    timeoutSpin->setValue(entry.contains("timeout_ms") ? intFromJson(entry["timeout_ms"], defaultTimeout)
                                                       : defaultTimeout);
    enabledCheck->setChecked(!entry.contains("enabled") || entry["enabled"] == json(true));

    // Older shapes kept the Korvane and Modbus endpoints in the options; the form shows them as the endpoint.
    if (!trigger && options.is_object() && transport == QLatin1String("korvane_tallyform")) {
        if (options.contains("target_ip") && options["target_ip"].is_string()) {
            host = QString::fromStdString(options["target_ip"].get<std::string>());
            options.erase("target_ip");
        }
        // Port 9001 counts as not given here. With target_port 9100 the form shows 9100 and drops
        // the option; without target_port it shows 8080. A target_port outside 1 to 65535 leaves
        // 9001 in place and stays visible among the options.
        if (port == 9001) {
            if (options.contains("target_port")) {
                const int target = intMember(options, "target_port", 0);
                if (target >= 1 && target <= 65535) {
                    port = target;
                    options.erase("target_port");
                }
            } else {
                port = 8080;
            }
        }
    }
    if (!trigger && options.is_object() && port == 9001 &&
        (transport == QLatin1String("modbus") || transport == QLatin1String("legacy_modbus"))) {
        // The same rule for Modbus: port 9001 without modbus_port shows 1502 for modbus and 502
        // for legacy_modbus. A modbus_port of 1600 is shown as 1600 and removed from the options,
        // while one out of range is left there and the port stays 9001.
        int modbusPort = transport == QLatin1String("modbus") ? 1502 : 502;
        if (options.contains("modbus_port"))
            modbusPort = intMember(options, "modbus_port", 0);
        if (modbusPort >= 1 && modbusPort <= 65535) {
            port = modbusPort;
            options.erase("modbus_port");
        }
    }
    endpointHost->setText(host);
    endpointPort->setValue(port);

    // A field registered under an entry key (host, port, ...) edits only the options: the entry-level value is the
    // endpoint the form shows above.
    if (options.is_object()) {
        // For registered option fields outside the entry's own keys, a value at entry level wins
        // over the one in the options. commitForm later erases the entry-level copy, which moves
        // such values into the options.
        const auto &ownKeys = entryKeys(direction);
        for (const auto &field : registeredOptionFields(transport, codec)) {
            const std::string key = field.key.toStdString();
            if (!ownKeys.count(key) && entry.contains(key))
                options[key] = entry[key];
        }
    }
    buildOptionForm(transport, codec, options);
    for (QWidget *w : std::initializer_list<QWidget *>{nameEdit, typeCombo, endpointHost, endpointPort, timeoutSpin,
                                                       enabledCheck, optionsCard})
        w->setEnabled(true);
    // Must follow the enabling above, because it disables and hides the host again for
    // legacy_modbus and sets the trigger-only fields to match the direction.
    updateChainSummary();
    updatingForm = false;
}

// Only records that the form holds edits; the document itself stays unchanged until commitForm
// runs.
void ProtocolConfigDialog::onFormEdited()
{
    if (updatingForm)
        return;
    ++draft.generation;
    draft.editSource = 1;
    draft.dirty = true;
    updateChainSummary();
}

void ProtocolConfigDialog::markOptionEdit() { onFormEdited(); }

// Which types and codecs are offered depends on the algorithm, so both lists are refilled. The
// current choices are read first and passed in as preferred, so one that no longer fits stays
// selected with a remark instead of being swapped.
void ProtocolConfigDialog::onAlgorithmChanged()
{
    if (updatingForm)
        return;
    algorithmTouched = true;
    const QString type = normalizeTransportType(comboValue(typeCombo));
    const QString codec = normalizeCodecType(comboValue(codecCombo));
    updatingForm = true;
    fillTypeCombo(type);
    fillCodecCombo(codec);
    updatingForm = false;
    draft.editSource = 1;
    draft.dirty = true;
    ++draft.generation;
    updateChainSummary();
}

void ProtocolConfigDialog::onTypeChanged()
{
    if (updatingForm)
        return;
    const QString transport = normalizeTransportType(comboValue(typeCombo));
    // Compares canonical names, so changing to another spelling of the same transport does not
    // rebuild the option rows.
    if (transport == currentTransport)
        return;
    json collected;
    // If the options cannot be collected, they cannot be carried to the new type. The combo goes
    // back to the type the rows belong to, so the two do not drift apart.
    if (!collectOptions(collected)) {
        const QSignalBlocker blocker(typeCombo);
        selectComboValue(typeCombo, currentTransport);
        return;
    }
    switchOptionPair(collected, transport, normalizeCodecType(comboValue(codecCombo)));
}

void ProtocolConfigDialog::onCodecChanged()
{
    if (updatingForm || selectedDirection != 0 || selectedIndex < 0)
        return;
    const QString codec = normalizeCodecType(comboValue(codecCombo));
    // A line edit also reports editingFinished when it merely loses focus. This check keeps that
    // from marking the codec as touched.
    if (codec == currentCodec)
        return;
    codecTouched = true;
    json collected;
    if (!collectOptions(collected)) {
        const QSignalBlocker blocker(codecCombo);
        selectComboValue(codecCombo, currentCodec.isEmpty() ? QStringLiteral("default") : currentCodec);
        return;
    }
    switchOptionPair(collected, currentTransport, codec);
}

void ProtocolConfigDialog::switchOptionPair(const json &collected, const QString &transport, const QString &codec)
{
    // Switching back and forth within one entry finds the options as they were left.
    optionsCache[optionsCacheKey(currentTransport, currentCodec)] = collected;
    json options;
    auto cached = optionsCache.find(optionsCacheKey(transport, codec));
    if (cached != optionsCache.end()) {
        // A cached pair comes back exactly as it was left, so values changed under the other pair
        // in the meantime are not merged in. The cache is emptied when an entry is loaded or the
        // form is cleared, so options do not leak between entries.
        options = cached->second;
    } else {
        const auto next = registeredOptionFields(transport, codec);
        options = retargetOptions(collected, registeredOptionFields(currentTransport, currentCodec), next);
        // Options collected for the old pair may lack what the new one requires. Missing required
        // fields start with their default; optional ones stay absent.
        for (const auto &field : next) {
            if (field.required && !field.key.isEmpty() && !options.contains(field.key.toStdString()))
                options[field.key.toStdString()] = field.defaultValue;
        }
    }
    updatingForm = true;
    buildOptionForm(transport, codec, options);
    updatingForm = false;
    // Has to come after updatingForm is reset, as it returns early while the flag is set and the
    // switch would go unrecorded.
    onFormEdited();
}

bool ProtocolConfigDialog::isListeningPublisher(const QString &type) const
{
    return isListeningPublisherType(capabilities(), type, formOptionValue("mode", QStringLiteral("push")));
}

// Gathers the current widget values, not the stored entry, so conflicts are judged on edits that
// have not been committed. The index is passed along with the draft to say which entry the form
// stands for.
rq6protocols::ProtocolFormState ProtocolConfigDialog::formState() const
{
    ProtocolFormState form;
    form.direction = selectedDirection;
    form.index = selectedIndex;
    form.type = comboValue(typeCombo);
    form.codec = comboValue(codecCombo);
    form.algorithm = currentAlgorithm();
    form.codecTouched = codecTouched;
    form.enabled = enabledCheck->isChecked();
    form.host = endpointHost->text();
    form.port = endpointPort->value();
    form.mode = formOptionValue("mode", QStringLiteral("push"));
    return form;
}

bool ProtocolConfigDialog::findFormConflict(QString &message) const
{
    ProtocolMessage found;
    // The namespace must be spelled out because this member function hides the free function of
    // the same name. The message is cleared when there is no conflict.
    const bool conflict = rq6protocols::findFormConflict(draft.document, capabilities(), formState(),
                                                         [this](int id) { return algorithmDisplayName(id); }, found);
    message = conflict ? filled(found) : QString();
    return conflict;
}

void ProtocolConfigDialog::updateChainSummary()
{
    const QString type = normalizeTransportType(comboValue(typeCombo));
    const bool trigger = selectedDirection == 0;
    const bool serving = !trigger && isListeningPublisher(type);
    // The host is hidden for legacy_modbus because that publisher is treated as listening on all
    // interfaces; the list and the summary show it that way too.
    const bool modbus = !trigger && type == QLatin1String("legacy_modbus");
    const bool listening = trigger || serving;
    const bool selected = selectedIndex >= 0;
    directionLabel->setText(trigger ? uiText("触发监听 · 入站")
                            : serving ? uiText("结果服务 · 入站应答")
                                      : uiText("结果转发 · 主动出站"));
    endpointCard->setTitle(trigger ? uiText("触发监听端点")
                           : serving ? uiText("服务监听端点")
                                     : uiText("推送目标端点"));
    if (auto *hostLabel = endpointForm->labelForField(endpointHost)) {
        hostLabel->setVisible(!modbus);
        if (auto *label = qobject_cast<QLabel *>(hostLabel))
            label->setText(listening ? uiText("监听地址") : uiText("目标地址"));
    }
    if (auto *label = qobject_cast<QLabel *>(endpointForm->labelForField(endpointPort)))
        label->setText(listening ? uiText("监听端口") : uiText("目标端口"));
    triggerCard->setVisible(trigger);
    for (QWidget *w : std::initializer_list<QWidget *>{targetNameEdit, algorithmCombo, codecCombo})
        w->setEnabled(trigger && selected);
    endpointHost->setPlaceholderText(listening ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1"));
    endpointHost->setVisible(!modbus);
    endpointHost->setEnabled(!modbus && selected);
    updateOptionVisibility();

    chainSummary->show();
    QString conflict;
    const QString port = QString::number(endpointPort->value());
    const QString host = endpointHost->text().trimmed();
    // The order of the branches matters: without a selection there is nothing to check, and a
    // conflict takes the place of the normal chain text. Serving is tested before the plain
    // publisher case because a serving publisher is also not a trigger.
    if (!selected) {
        chainSummary->setText(uiText("选择左侧协议进行编辑。模板只负责创建，不会覆盖后续自定义参数。"));
        repolish(chainSummary, "bannerMuted");
    } else if (findFormConflict(conflict)) {
        chainSummary->setText(conflict);
        repolish(chainSummary, "bannerErr");
    } else if (serving) {
        chainSummary->setText(uiText("链路：客户端请求 → %1:%2 服务监听 → %3 → 查询或触发算法 → 返回结果")
                                  .arg(modbus ? uiText("全部网卡") : host.isEmpty() ? QStringLiteral("0.0.0.0") : host,
                                       port, type));
        repolish(chainSummary, "bannerMuted");
    } else if (!trigger) {
        chainSummary->setText(uiText("链路：算法结果 → %1 主动推送 → %2:%3 目标端点")
                                  .arg(type, host.isEmpty() ? QStringLiteral("127.0.0.1") : host, port));
        repolish(chainSummary, "bannerMuted");
    } else {
        const QString codec = normalizeCodecType(comboValue(codecCombo));
        const QString codecPart =
            codec.isEmpty() || codec == QLatin1String("default") ? QString() : QStringLiteral(" + %1").arg(codec);
        const QString target = targetNameEdit->text().trimmed();
        chainSummary->setText(uiText("链路：客户端 → %1:%2 监听 → %3%4 → %5 / %6")
                                  .arg(host.isEmpty() ? QStringLiteral("0.0.0.0") : host, port, type, codecPart,
                                       target.isEmpty() ? uiText("未指定目标") : target,
                                       algorithmDisplayName(currentAlgorithm())));
        repolish(chainSummary, "bannerMuted");
    }
}

// Shows only the options that matter in the current mode. For http, "serve" hides endpoint and
// shows max_http_body_bytes and default_target, and any other mode does the reverse. The label is
// a separate widget in the form layout, so it has to be hidden along with its row.
void ProtocolConfigDialog::updateOptionVisibility()
{
    const QString type = typeCombo->currentData().toString();
    const QString mode = formOptionValue("mode", QStringLiteral("push")).toLower();
    const bool serve = mode == QLatin1String("serve");
    const bool forwarder =
        type == QLatin1String("http") || type == QLatin1String("udp") || type == QLatin1String("tcp_forward");
    for (const auto &row : optionRows) {
        bool visible = true;
        if (type == QLatin1String("http") && row.field.key == QLatin1String("endpoint"))
            visible = !serve;
        if (type == QLatin1String("http") && row.field.key == QLatin1String("max_http_body_bytes"))
            visible = serve;
        if (forwarder && row.field.key == QLatin1String("default_target"))
            visible = serve;
        row.row->setVisible(visible);
        if (QWidget *label = optionRowsForm->labelForField(row.row))
            label->setVisible(visible);
    }
}

// ---- commit ----

bool ProtocolConfigDialog::commitForm()
{
    // With nothing selected there is nothing to lose, so this counts as success. Every check that
    // can fail comes before the first write to the entry, so a false return leaves the stored
    // entry as it was.
    if (updatingForm || selectedIndex < 0)
        return true;
    json *entry = selectedDraftEntry();
    if (!entry || !entry->is_object()) {
        showBanner(uiText("当前协议条目无效，请在完整 JSON 中修复"), false);
        return false;
    }
    QString conflict;
    if (findFormConflict(conflict)) {
        showBanner(conflict, false);
        return false;
    }
    json options;
    if (!collectOptions(options))
        return false;
    const int direction = selectedDirection;
    const bool trigger = direction == 0;
    const QString type = comboValue(typeCombo);
    const QString codec = comboValue(codecCombo);
    if (trigger) {
        // These two keys belong to the controls above the options. Accepting them here as well
        // would give one setting two sources.
        if (options.contains("codec_type") || options.contains("algorithm_type")) {
            showBanner(uiText("高级 Options JSON 中不要重复“算法”或“报文编解码”字段，请使用上方控件"), false);
            return false;
        }
        // The algorithm is stored as a string, so id 3 becomes "3". It is left out when it was
        // merely derived and not touched, which keeps the entry free of keys it did not have.
        if (algorithmInEntry || algorithmTouched)
            options["algorithm_type"] = std::to_string(currentAlgorithm());
        // The default codec is expressed by leaving codec_type out, so switching back to default
        // removes the key. A business codec also gets raw request framing unless the options
        // already set one.
        if (!codec.isEmpty() && codec != QLatin1String("default") && (codecInEntry || codecTouched)) {
            options["codec_type"] = codec.toStdString();
            if (isBusinessCodec(codec) && !options.contains("request_framing"))
                options["request_framing"] = "raw";
        }
    }
    const QString name = nameEdit->text().trimmed();
    if (name.isEmpty()) {
        showBanner(uiText("协议名称不能为空"), false);
        return false;
    }
    // Names must be unique within one direction; a trigger and a publisher may share a name. The
    // comparison is exact and case-sensitive, and the entry being edited is skipped so it does not
    // clash with itself.
    const json &list = draft.document[listKey(direction)];
    for (size_t i = 0; i < list.size(); ++i) {
        if (static_cast<int>(i) != selectedIndex && list[i].is_object() && list[i].contains("name") &&
            list[i]["name"] == json(name.toStdString())) {
            showBanner(uiText("协议名称已存在：%1").arg(name), false);
            return false;
        }
    }
    const int port = endpointPort->value();
    (*entry)["name"] = name.toStdString();
    (*entry)["type"] = type.toStdString();
    (*entry)["enabled"] = enabledCheck->isChecked();
    (*entry)["timeout_ms"] = timeoutSpin->value();
    if (trigger) {
        (*entry)["listen_host"] = endpointHost->text().toStdString();
        (*entry)["listen_port"] = port;
        (*entry)["default_target"] = targetNameEdit->text().toStdString();
    } else {
        (*entry)["host"] = endpointHost->text().toStdString();
        (*entry)["port"] = port;
        // The center reads port 9001 as "not given" for these types; an explicit 9001 is kept where it looks first.
        const QString canonical = normalizeTransportType(type);
        // loadEntryForm reads this back: port 9001 with modbus_port 9001 shows 9001, whereas port
        // 9001 alone would come up as 1502 or 502. An existing modbus_port is not overwritten.
        if (port == 9001 && (canonical == QLatin1String("modbus") || canonical == QLatin1String("legacy_modbus")) &&
            !options.contains("modbus_port"))
            options["modbus_port"] = 9001;
        if (port == 9001 && canonical == QLatin1String("korvane_tallyform") && !options.contains("target_port"))
            options["target_port"] = 9001;
    }
    // Entry-level copies of registered options are removed, since loadEntryForm prefers them and
    // an old value would otherwise override the one just edited. The entry's own keys, such as the
    // endpoint, are kept.
    const auto &ownKeys = entryKeys(direction);
    for (const auto &field : registeredOptionFields(type, codec)) {
        const std::string key = field.key.toStdString();
        if (!ownKeys.count(key))
            entry->erase(key);
    }
    entry->erase("modbus_port");
    (*entry)["options"] = options;
    // The flags are brought in line with what was just written, so a second commit without
    // reloading the entry keeps the same keys.
    algorithmInEntry = trigger && options.contains("algorithm_type");
    codecInEntry = trigger && options.contains("codec_type");
    algorithmTouched = codecTouched = false;
    canonicalizeEntry(*entry, trigger);
    // This pass works on the whole document, so the entry pointer is not used again after it.
    canonicalizeDraftEntries(draft.document);
    // The draft now holds the form's values, so the next selection change finds nothing to commit.
    // The dirty flag is left as it is.
    draft.editSource = 0;
    syncRawJsonEditor();
    if (QListWidgetItem *item = protocolList->currentItem()) {
        const QString canonical = normalizeTransportType(type);
        const bool listening = trigger || isListeningPublisher(type);
        // The host field is hidden for legacy_modbus, so its text is not used and the row shows
        // all interfaces, as a full rebuild would for an entry without a host.
        const QString host = !trigger && canonical == QLatin1String("legacy_modbus") ? QStringLiteral("0.0.0.0")
                                                                                      : endpointHost->text();
        item->setText(listItemText(true, enabledCheck->isChecked(), trigger ? uiText("触发") : uiText("转发"), name,
                                   LanguageManager::translate(transportDisplayName(type)), listening, host, port));
    }
    return true;
}
