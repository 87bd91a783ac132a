// The entry side of the protocol window: list lines, the entry form with its option rows, writing the form back
// into the draft, and adding and removing entries.
#include "protocols/ProtocolConfigDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "protocols/FeatureDialogs.h"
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

#include <set>

using namespace rq6protocols;
using nlohmann::json;

namespace {

constexpr int kDirectionRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;

QString translated(const char *source) { return LanguageManager::translate(QString::fromUtf8(source)); }
QString fromStd(const std::string &text) { return QString::fromStdString(text); }

const char *listKey(int direction) { return direction == 0 ? "triggers" : "publishers"; }

QString filled(const ProtocolMessage &message)
{
    QString text = LanguageManager::translate(message.source);
    for (const QString &arg : message.args)
        text = text.arg(arg);
    return text;
}

// Selects the item whose data or text is `text`; otherwise an editable combo takes it as typed text and another
// combo gets an item for it.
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
        combo->addItem(text, text);
        combo->setCurrentIndex(combo->count() - 1);
    }
}

void addComboSection(QComboBox *combo, const QString &heading)
{
    if (combo->count() > 0)
        combo->insertSeparator(combo->count());
    combo->addItem(heading, QString());
    if (auto *model = qobject_cast<QStandardItemModel *>(combo->model()))
        model->item(combo->count() - 1)->setEnabled(false);
}

// The popup shows every item uncut.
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
        height += row < 1 ? metrics.height() + 10 : row;
        width = std::max(width, metrics.horizontalAdvance(combo->itemText(i)) + 52);
    }
    view->setMinimumHeight(height);
    view->setMaximumHeight(height);
    view->setMinimumWidth(width);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QString optionChoiceText(const QString &key, const QString &choice)
{
    static const std::map<std::pair<QString, QString>, const char *> texts = {
        {{"mode", "push"}, "push · 主动推送"},
        {{"mode", "serve"}, "serve · 服务监听"},
        {{"wrap_mode", "wrapped"}, "wrapped · 统一 JSON 封装"},
        {{"wrap_mode", "raw"}, "raw · 原始算法结果"},
        {{"alg_result_send_mode", "change"}, "change · 变化时发送"},
        {{"alg_result_send_mode", "continuous"}, "continuous · 持续发送"},
        {{"request_framing", "raw"}, "raw · 单次读取成帧"},
        {{"request_framing", "delimiter"}, "delimiter · 分隔符成帧"},
        {{"coordinate_system", "right_hand"}, "right_hand · 右手坐标系"},
        {{"coordinate_system", "left_hand"}, "left_hand · 左手坐标系"},
    };
    auto found = texts.find({key, choice});
    return found != texts.end() ? translated(found->second) : choice;
}

void repolish(QWidget *widget, const char *role)
{
    widget->setProperty("role", QString::fromLatin1(role));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

bool isIntegerKind(const QString &kind) { return kind == QLatin1String("int") || kind == QLatin1String("integer"); }
bool isDoubleKind(const QString &kind) { return kind == QLatin1String("double") || kind == QLatin1String("number"); }
bool isBoolKind(const QString &kind) { return kind == QLatin1String("bool") || kind == QLatin1String("boolean"); }

int integerLow(const QString &key)
{
    if (key == QLatin1String("slot_count") || key == QLatin1String("max_http_body_bytes"))
        return 1;
    if (key == QLatin1String("template_width"))
        return 0;
    return -1000000000;
}

int integerHigh(const QString &key)
{
    if (key == QLatin1String("slot_count"))
        return 6;
    if (key == QLatin1String("template_width"))
        return 1024;
    if (key == QLatin1String("max_http_body_bytes"))
        return 1048576;
    return 1000000000;
}

// A port member read the way the creation reads it: an integer, or a string as a decimal number (0 when it is
// none); anything else gives the fallback.
int portFrom(const json &entry, const char *key, int fallback)
{
    auto member = entry.find(key);
    if (member == entry.end() || !(member->is_string() || member->is_number_integer()))
        return fallback;
    return intFromJson(*member, fallback);
}

} // namespace

// ---- seams ----

void ProtocolConfigDialog::setCreationRunner(CreationRunner value)
{
    creationRunner = value ? std::move(value) : CreationRunner(&ProtocolConfigDialog::runCreationDialog);
}

void ProtocolConfigDialog::setRuleEditorFactory(RuleEditorFactory value) { ruleEditorFactory = std::move(value); }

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
    if (combo->isEditable() && (combo->currentIndex() < 0 || combo->itemText(combo->currentIndex()).trimmed() != typed))
        return typed;
    const QString data = combo->currentData(Qt::UserRole).toString().trimmed();
    return data.isEmpty() ? typed : data;
}

int ProtocolConfigDialog::currentAlgorithm() const
{
    if (!algorithmCombo || !algorithmCombo->currentData().isValid())
        return 1;
    return algorithmCombo->currentData().toInt();
}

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
    const QString label = localizeBackendError(fromStd(!capability.display_name.empty() ? capability.display_name
                                                                                        : capability.name));
    if (capability.description.empty())
        return label;
    return QStringLiteral("%1 - %2").arg(label, localizeBackendError(fromStd(capability.description)));
}

void ProtocolConfigDialog::refreshTypeAndCodecCombos()
{
    fillCodecCombo(QString());
    fillTypeCombo(QString());
}

void ProtocolConfigDialog::fillTypeCombo(const QString &preferred)
{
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
        if (capability.display_name.empty())
            continue;
        const bool eligible = algorithmType == -1
                                  ? view.capabilitySupportsAlgorithm(capability, trigger ? currentAlgorithm() : -1)
                                  : view.capabilityMatchesFilter(capability, selectedDirection);
        if (eligible)
            candidates.push_back(&capability);
    }
    std::set<const ProtocolCapabilityInfo *> added;
    auto add = [&](const ProtocolCapabilityInfo *capability) {
        if (added.insert(capability).second)
            typeCombo->addItem(localizeBackendError(fromStd(capability->display_name)), fromStd(capability->name));
    };
    const bool allGeneric = std::all_of(candidates.begin(), candidates.end(),
                                        [](const ProtocolCapabilityInfo *c) { return c->algorithms.empty(); });
    if (!allGeneric)
        addComboSection(typeCombo, translated("— 通用 —"));
    for (const auto *capability : candidates) {
        if (capability->algorithms.empty())
            add(capability);
    }
    const std::vector<int> ids = algorithmIds();
    for (int id : ids) {
        const QString key = view.algorithmKey(id);
        if (key.isEmpty())
            continue;
        std::vector<const ProtocolCapabilityInfo *> group;
        for (const auto *capability : candidates) {
            if (added.count(capability))
                continue;
            for (const auto &name : capability->algorithms) {
                if (fromStd(name).compare(key, Qt::CaseInsensitive) == 0) {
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
    std::vector<const ProtocolCapabilityInfo *> rest;
    for (const auto *capability : candidates) {
        if (!added.count(capability))
            rest.push_back(capability);
    }
    if (!rest.empty()) {
        addComboSection(typeCombo, translated("— 其它 —"));
        for (const auto *capability : rest)
            add(capability);
    }
    if (typeCombo->count() == 0 && !view.hasCapabilityCatalog()) {
        if (trigger) {
            typeCombo->addItem(translated("短连接 TCP"), QStringLiteral("mongoose_tcp"));
            typeCombo->addItem(translated("长连接 TCP"), QStringLiteral("persistent_tcp"));
        } else {
            typeCombo->addItem(translated("短连接 TCP"), QStringLiteral("mongoose_tcp"));
            typeCombo->addItem(QStringLiteral("HTTP"), QStringLiteral("http"));
            typeCombo->addItem(QStringLiteral("UDP"), QStringLiteral("udp"));
            typeCombo->addItem(QStringLiteral("TCP Forward"), QStringLiteral("tcp_forward"));
            typeCombo->addItem(QStringLiteral("Modbus TCP"), QStringLiteral("modbus"));
            typeCombo->addItem(translated("旧版 Modbus"), QStringLiteral("legacy_modbus"));
            typeCombo->addItem(translated("Korvane 库位转发 (HTTP)"), QStringLiteral("korvane_tallyform"));
        }
    }
    LanguageManager::resetComboItems(typeCombo);
    if (!wanted.isEmpty() && typeCombo->findData(wanted) < 0) {
        const bool otherDirection = view.isRegisteredIn(wanted, !trigger);
        typeCombo->addItem(wanted + (otherDirection ? translated("（方向不匹配）")
                                                    : translated("（未注册、已删除或与算法不兼容）")),
                           wanted);
    }
    if (!wanted.isEmpty()) {
        selectComboValue(typeCombo, wanted);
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
    if (codecCombo->isEditable() != editable) {
        codecCombo->setEditable(editable);
        if (codecCombo->lineEdit())
            connect(codecCombo->lineEdit(), &QLineEdit::editingFinished, this, &ProtocolConfigDialog::onCodecChanged,
                    Qt::UniqueConnection);
    }
    codecCombo->clear();
    codecCombo->addItem(translated("默认编解码"), QStringLiteral("default"));
    std::set<QString> added = {QStringLiteral("default")};
    const bool trigger = selectedDirection == 0;
    for (const auto &capability : snapshot.interceptors) {
        const QString name = fromStd(capability.name);
        const QString canonical = normalizeCodecType(name);
        if (canonical != name && name != QLatin1String("default"))
            continue; // an alias of a codec listed under its own name
        if (name.startsWith(QLatin1String("request_framing=")))
            continue;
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
    if (codecCombo->findData(wanted) < 0 && wanted != QLatin1String("default")) {
        const bool known = view.findCodecCapability(wanted) != nullptr;
        codecCombo->addItem(wanted + (known ? translated("（与当前算法不兼容）") : translated("（未注册或已删除）")),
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
    const QString state = !valid ? translated("无效") : enabled ? translated("启用") : translated("停用");
    return QStringLiteral("%1 · %2 · %3\n%4 · %5 %6:%7")
        .arg(state, title, name, typeText,
             listening ? translated("监听") : translated("目标"), host)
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
        if (!view.entryMatchesFilter(entry, direction))
            continue;
        const int number = static_cast<int>(i) + 1;
        const ProtocolTransportInfo info = direction == 0 ? resolveTransport(entry) : ProtocolTransportInfo{};
        QString name = translated("无效条目 #%1").arg(number);
        QString type = QStringLiteral("?");
        bool valid = false;
        bool enabled = false;
        QString codec;
        QString mode = QStringLiteral("push");
        if (entry.is_object()) {
            name = entryDisplayName(entry);
            type = info.recognized ? fromStd(info.transport) : normalizeTransportType(fromStd(stringMember(entry, "type")));
            auto member = entry.find("enabled");
            enabled = member == entry.end() || (member->is_boolean() && member->get<bool>());
            valid = !name.trimmed().isEmpty() && !type.trimmed().isEmpty();
            if (name.trimmed().isEmpty())
                name = translated("未命名 #%1").arg(number);
            const json options = entry.contains("options") ? entry["options"] : json();
            codec = normalizeCodecType(fromStd(stringMember(options, "codec_type")));
            const QString storedMode = fromStd(stringMember(options, "mode")).trimmed().toLower();
            if (!storedMode.isEmpty())
                mode = storedMode;
        }
        if (codec.isEmpty() && info.recognized)
            codec = fromStd(info.codec);
        QString typeText = LanguageManager::translate(transportDisplayName(type));
        if (!codec.isEmpty())
            typeText = QStringLiteral("%1 | %2").arg(typeText, codec);
        bool listening = direction == 0;
        if (direction == 1) {
            if (type == QLatin1String("legacy_modbus"))
                listening = true;
            else if (type == QLatin1String("http") || type == QLatin1String("udp") || type == QLatin1String("tcp_forward"))
                listening = mode == QLatin1String("serve");
        }
        QString host;
        if (direction == 0)
            host = fromStd(stringMember(entry, "listen_host"));
        else if (entry.is_object())
            host = publisherEndpointHost(entry);
        if (host.isEmpty()) {
            if (listening)
                host = QStringLiteral("0.0.0.0");
            else if (direction == 1 && entry.is_object() && hasBlankTarget(entry))
                host = translated("未指定");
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

void ProtocolConfigDialog::rebuildProtocolList()
{
    const int rememberedDirection = selectedDirection;
    const int rememberedIndex = selectedIndex;
    {
        const QSignalBlocker blocker(protocolList);
        protocolList->clear();
        appendProtocolItems("triggers", 0, translated("触发"));
        appendProtocolItems("publishers", 1, translated("转发"));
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
    const int direction = current->data(kDirectionRole).toInt();
    const int index = current->data(kIndexRole).toInt();
    bool ok = true;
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
        // The form and the draft keep the user's pending edits.
        const QSignalBlocker blocker(protocolList);
        protocolList->setCurrentItem(previous);
        return;
    }
    selectedDirection = direction;
    selectedIndex = index;
    loadEntryForm(direction, index);
    updateEditingEnabled();
}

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
    updatingForm = true;
    selectedIndex = -1;
    nameEdit->clear();
    fillTypeCombo(QStringLiteral("mongoose_tcp"));
    typeCombo->setCurrentIndex(typeCombo->findData(QStringLiteral("mongoose_tcp")));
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
    if (!stored || !stored->is_object()) {
        clearForm();
        setDraftValid(false, translated("协议条目不是 JSON object，请在完整 JSON 中修复"));
        showBanner(draftError, false);
        return;
    }
    const json entry = *stored;
    updatingForm = true;
    optionsCache.clear();
    const bool trigger = direction == 0;
    const ProtocolTransportInfo info = trigger ? resolveTransport(entry) : ProtocolTransportInfo{};
    const QString name = fromStd(stringMember(entry, "name"));
    const QString transport =
        info.recognized ? fromStd(info.transport) : normalizeTransportType(fromStd(stringMember(entry, "type")));
    json options = entry.contains("options") ? entry["options"] : json::object();
    QString codec;
    if (trigger && options.is_object())
        codec = normalizeCodecType(fromStd(stringMember(options, "codec_type")));
    codecInEntry = trigger && options.is_object() && options.contains("codec_type");
    codecTouched = false;
    if (codec.isEmpty() && info.recognized)
        codec = fromStd(info.codec);
    algorithmInEntry = trigger && options.is_object() && options.contains("algorithm_type");
    algorithmTouched = false;
    const int algorithm = algorithmInEntry ? intFromJson(options["algorithm_type"], 0)
                          : info.recognized ? info.algorithmType
                                            : 0;
    directionLabel->setText(trigger ? translated("触发监听 · 入站") : translated("结果转发 · 出站 / 服务"));
    nameEdit->setText(name);
    selectAlgorithm(algorithm);
    fillTypeCombo(transport);
    selectComboValue(typeCombo, transport);
    fillCodecCombo(codec.isEmpty() ? QStringLiteral("default") : codec);

    const char *hostKey = trigger ? "listen_host" : "host";
    QString host = entry.contains(hostKey) ? fromStd(stringMember(entry, hostKey))
                                           : (trigger ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1"));
    int port = trigger ? info.listenPort : (entry.contains("port") ? intFromJson(entry["port"], 9001) : 9001);
    targetNameEdit->setText(fromStd(targetDisplayName(targetIndex, stringMember(entry, "default_target"))));
    const int defaultTimeout = trigger ? 5000 : 1000;
    timeoutSpin->setValue(entry.contains("timeout_ms") ? intFromJson(entry["timeout_ms"], defaultTimeout)
                                                       : defaultTimeout);
    enabledCheck->setChecked(!entry.contains("enabled") || entry["enabled"] == json(true));

    // Older shapes kept the Korvane and Modbus endpoints in the options; the form shows them as the endpoint.
    if (!trigger && options.is_object() && transport == QLatin1String("korvane_tallyform")) {
        if (options.contains("target_ip") && options["target_ip"].is_string()) {
            host = fromStd(options["target_ip"].get<std::string>());
            options.erase("target_ip");
        }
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
    updateChainSummary();
    updatingForm = false;
}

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
    if (transport == currentTransport)
        return;
    json collected;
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
        options = cached->second;
    } else {
        const auto next = registeredOptionFields(transport, codec);
        options = retargetOptions(collected, registeredOptionFields(currentTransport, currentCodec), next);
        for (const auto &field : next) {
            if (field.required && !field.key.isEmpty() && !options.contains(field.key.toStdString()))
                options[field.key.toStdString()] = field.defaultValue;
        }
    }
    updatingForm = true;
    buildOptionForm(transport, codec, options);
    updatingForm = false;
    onFormEdited();
}

bool ProtocolConfigDialog::isListeningPublisher(const QString &type) const
{
    return isListeningPublisherType(capabilities(), type, formOptionValue("mode", QStringLiteral("push")));
}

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
    const bool modbus = !trigger && type == QLatin1String("legacy_modbus");
    const bool listening = trigger || serving;
    const bool selected = selectedIndex >= 0;
    directionLabel->setText(trigger ? translated("触发监听 · 入站")
                            : serving ? translated("结果服务 · 入站应答")
                                      : translated("结果转发 · 主动出站"));
    endpointCard->setTitle(trigger ? translated("触发监听端点")
                           : serving ? translated("服务监听端点")
                                     : translated("推送目标端点"));
    if (auto *hostLabel = endpointForm->labelForField(endpointHost)) {
        hostLabel->setVisible(!modbus);
        if (auto *label = qobject_cast<QLabel *>(hostLabel))
            label->setText(listening ? translated("监听地址") : translated("目标地址"));
    }
    if (auto *label = qobject_cast<QLabel *>(endpointForm->labelForField(endpointPort)))
        label->setText(listening ? translated("监听端口") : translated("目标端口"));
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
    if (!selected) {
        chainSummary->setText(translated("选择左侧协议进行编辑。模板只负责创建，不会覆盖后续自定义参数。"));
        repolish(chainSummary, "bannerMuted");
    } else if (findFormConflict(conflict)) {
        chainSummary->setText(conflict);
        repolish(chainSummary, "bannerErr");
    } else if (serving) {
        chainSummary->setText(translated("链路：客户端请求 → %1:%2 服务监听 → %3 → 查询或触发算法 → 返回结果")
                                  .arg(modbus ? translated("全部网卡") : host.isEmpty() ? QStringLiteral("0.0.0.0") : host,
                                       port, type));
        repolish(chainSummary, "bannerMuted");
    } else if (!trigger) {
        chainSummary->setText(translated("链路：算法结果 → %1 主动推送 → %2:%3 目标端点")
                                  .arg(type, host.isEmpty() ? QStringLiteral("127.0.0.1") : host, port));
        repolish(chainSummary, "bannerMuted");
    } else {
        const QString codec = normalizeCodecType(comboValue(codecCombo));
        const QString codecPart =
            codec.isEmpty() || codec == QLatin1String("default") ? QString() : QStringLiteral(" + %1").arg(codec);
        const QString target = targetNameEdit->text().trimmed();
        chainSummary->setText(translated("链路：客户端 → %1:%2 监听 → %3%4 → %5 / %6")
                                  .arg(host.isEmpty() ? QStringLiteral("0.0.0.0") : host, port, type, codecPart,
                                       target.isEmpty() ? translated("未指定目标") : target,
                                       algorithmDisplayName(currentAlgorithm())));
        repolish(chainSummary, "bannerMuted");
    }
}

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

// ---- options form ----

QString ProtocolConfigDialog::formOptionValue(const std::string &key, const QString &fallback) const
{
    const QString wanted = fromStd(key);
    for (const auto &row : optionRows) {
        if (row.field.key != wanted || !row.use || !row.use->isChecked())
            continue;
        if (auto *combo = qobject_cast<QComboBox *>(row.editor))
            return comboValue(combo);
        if (auto *line = qobject_cast<QLineEdit *>(row.editor))
            return line->text().trimmed();
        if (auto *check = qobject_cast<QCheckBox *>(row.editor))
            return check->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
        if (auto *spin = qobject_cast<QSpinBox *>(row.editor))
            return QString::number(spin->value());
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(row.editor))
            return QString::number(spin->value(), 'g', 6);
    }
    json extra;
    if (parseProtocolJson(extraOptions->toPlainText().trimmed().toStdString(), extra) && extra.is_object() &&
        extra.contains(key))
        return jsonDisplayText(extra[key]);
    return fallback;
}

bool ProtocolConfigDialog::parseJsonObjectText(const QString &text, json &value, const QString &fieldName)
{
    json parsed;
    if (!parseProtocolJson(text.trimmed().toStdString(), parsed) || !parsed.is_object()) {
        showBanner(translated("%1 必须是 JSON object").arg(fieldName), false);
        return false;
    }
    value = std::move(parsed);
    return true;
}

bool ProtocolConfigDialog::collectOptions(json &options)
{
    json result = json::object();
    const QString text = extraOptions->toPlainText().trimmed();
    if (!text.isEmpty() && !parseJsonObjectText(text, result, translated("高级 Options JSON")))
        return false;
    for (const auto &row : optionRows) {
        const std::string key = row.field.key.toStdString();
        if (result.contains(key)) {
            showBanner(translated("高级 Options JSON 不应重复已注册字段：%1").arg(row.field.key), false);
            return false;
        }
        if (!row.use || !row.use->isChecked())
            continue;
        if (auto *combo = qobject_cast<QComboBox *>(row.editor))
            result[key] = comboValue(combo).toStdString();
        else if (auto *check = qobject_cast<QCheckBox *>(row.editor))
            result[key] = check->isChecked();
        else if (auto *spin = qobject_cast<QSpinBox *>(row.editor))
            result[key] = spin->value();
        else if (auto *spin = qobject_cast<QDoubleSpinBox *>(row.editor))
            result[key] = spin->value();
        else if (auto *line = qobject_cast<QLineEdit *>(row.editor))
            result[key] = line->text().toStdString();
    }
    options = std::move(result);
    return true;
}

void ProtocolConfigDialog::clearOptionRows()
{
    optionRows.clear();
    while (optionRowsForm->rowCount() > 0)
        optionRowsForm->removeRow(0);
}

std::vector<ProtocolOptionField> ProtocolConfigDialog::registeredOptionFields(const QString &transportText,
                                                                              const QString &codecText) const
{
    const auto view = capabilities();
    const QString transport = normalizeTransportType(transportText);
    const QString codec = normalizeCodecType(codecText);
    const bool trigger = selectedDirection == 0;
    std::vector<algPlatform::GrpcTypes::ProtocolConfigFieldInfo> infos;
    const auto *capability = view.findTransportCapability(transport, selectedDirection);
    infos = capability && !capability->fields.empty() ? capability->fields : transportOptionFields(transport);
    if (trigger && !codec.isEmpty() && codec != QLatin1String("default")) {
        const auto *codecCapability = view.findCodecCapability(codec);
        const auto codecInfos = codecCapability && !codecCapability->fields.empty() ? codecCapability->fields
                                                                                    : codecOptionFields(codec);
        infos.insert(infos.end(), codecInfos.begin(), codecInfos.end());
        if (isBusinessCodec(codec)) {
            algPlatform::GrpcTypes::ProtocolConfigFieldInfo framing;
            framing.key = "request_framing";
            framing.label = "请求成帧";
            framing.type = "string";
            framing.default_value = "raw";
            framing.help = "raw=按单次读取成帧 / delimiter=按分隔符成帧";
            infos.push_back(framing);
        }
    }
    std::vector<ProtocolOptionField> fields;
    std::set<std::string> seen;
    const bool modbus = transport == QLatin1String("modbus") || transport == QLatin1String("legacy_modbus");
    for (const auto &info : infos) {
        if (info.key.empty() || !seen.insert(info.key).second)
            continue;
        if (trigger && (info.key == "codec_type" || info.key == "algorithm_type"))
            continue; // they have their own combos
        if (modbus && info.key == "modbus_port")
            continue; // edited as the endpoint port
        fields.push_back(optionFieldFromInfo(info));
    }
    return fields;
}

void ProtocolConfigDialog::buildOptionForm(const QString &transport, const QString &codec, const json &options)
{
    clearOptionRows();
    currentTransport = transport;
    currentCodec = codec;
    const auto fields = registeredOptionFields(transport, codec);
    int wrongType = 0;
    std::set<std::string> handled;
    const bool isObject = options.is_object();
    for (const auto &field : fields) {
        const std::string key = field.key.toStdString();
        const bool present = isObject && options.contains(key);
        if (present && !optionValueFitsRow(options[key], field)) {
            ++wrongType;
            continue;
        }
        const bool use = field.required || present;
        const json value = present ? options[key] : field.defaultValue;
        auto *row = new QWidget(optionsCard);
        row->setObjectName(QStringLiteral("protocolOptionRow_%1").arg(field.key));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto *useBox = new QCheckBox(translated("使用"), row);
        useBox->setObjectName(QStringLiteral("protocolOptionUse_%1").arg(field.key));
        useBox->setChecked(use);
        useBox->setEnabled(!field.required);
        QWidget *editor = nullptr;
        const QString kind = field.type.trimmed().toLower();
        if (!field.choices.isEmpty()) {
            auto *combo = new QComboBox(row);
            for (const QString &choice : field.choices)
                combo->addItem(optionChoiceText(field.key, choice), choice);
            const QString current = value.is_string() ? fromStd(value.get<std::string>()) : QString();
            if (!current.isEmpty() && combo->findData(current) < 0)
                combo->addItem(current + translated("（保留的自定义值）"), current);
            selectComboValue(combo, current);
            fitComboPopup(combo);
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ProtocolConfigDialog::markOptionEdit);
            editor = combo;
        } else if (isBoolKind(kind)) {
            auto *check = new QCheckBox(translated("开启"), row);
            check->setChecked(value == json(true));
            connect(check, &QCheckBox::toggled, this, &ProtocolConfigDialog::markOptionEdit);
            editor = check;
        } else if (isIntegerKind(kind)) {
            auto *spin = new QSpinBox(row);
            spin->setRange(integerLow(field.key), integerHigh(field.key));
            spin->setValue(value.is_number_integer() || value.is_number_unsigned() ? intFromJson(value, 0) : 0);
            connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ProtocolConfigDialog::markOptionEdit);
            editor = spin;
        } else if (isDoubleKind(kind)) {
            auto *spin = new QDoubleSpinBox(row);
            spin->setDecimals(kOptionDoubleDecimals);
            spin->setRange(-1e12, 1e12);
            spin->setValue(value.is_number() ? value.get<double>() : 0.0);
            connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    &ProtocolConfigDialog::markOptionEdit);
            editor = spin;
        } else {
            auto *line = new QLineEdit(row);
            line->setMaxLength(kLineEditMaxLength);
            line->setText(value.is_string() ? fromStd(value.get<std::string>()) : QString());
            connect(line, &QLineEdit::textChanged, this, &ProtocolConfigDialog::markOptionEdit);
            editor = line;
        }
        editor->setEnabled(use);
        editor->setObjectName(QStringLiteral("protocolOptionEditor_%1").arg(field.key));
        if (!field.help.isEmpty()) {
            const QString tip = localizeBackendError(field.help);
            row->setToolTip(tip);
            editor->setToolTip(tip);
        }
        layout->addWidget(useBox);
        layout->addWidget(editor, 1);
        connect(useBox, &QCheckBox::toggled, this, [this, editor](bool on) {
            editor->setEnabled(on);
            markOptionEdit();
            updateOptionVisibility();
        });
        QString label = field.label.isEmpty() ? field.key : localizeBackendError(field.label);
        if (field.required)
            label += QStringLiteral(" *");
        optionRowsForm->addRow(label, row);
        optionRows.push_back({field, useBox, editor, row});
        handled.insert(key);
    }
    if (!isObject) {
        optionsHint->setText(translated("当前 Options 不是 JSON object。原值已保留，请在完整 JSON 中修复后再保存。"));
        repolish(optionsHint, "bannerWarn");
    } else if (wrongType > 0) {
        optionsHint->setText(
            translated("有 %1 个已注册字段类型不正确，已原样保留在高级 JSON；修复前不会被控件改写。").arg(wrongType));
        repolish(optionsHint, "bannerWarn");
    } else if (fields.empty()) {
        optionsHint->setText(translated("该协议没有注册可视化字段；自定义参数会完整保留在高级 JSON 中。"));
        repolish(optionsHint, "faint");
    } else {
        optionsHint->setText(translated(
            "传输参数与编解码参数已分层组合；可选项默认不写入，勾选“使用”后才保存。切换类型时会保留本次会话草稿。"));
        repolish(optionsHint, "faint");
    }
    json extra = options;
    if (isObject) {
        std::set<std::string> further;
        if (selectedDirection == 0)
            further = {"codec_type", "algorithm_type"};
        std::vector<ProtocolOptionField> handledFields;
        for (const auto &field : fields) {
            if (handled.count(field.key.toStdString()))
                handledFields.push_back(field);
        }
        extra = optionsOutsideSchema(options, handledFields, further);
    }
    {
        const QSignalBlocker blocker(extraOptions);
        extraOptions->setPlainText(fromStd(draftJsonText(extra)));
    }
    updateOptionVisibility();
}

// ---- commit ----

bool ProtocolConfigDialog::commitForm()
{
    if (updatingForm || selectedIndex < 0)
        return true;
    json *entry = selectedDraftEntry();
    if (!entry || !entry->is_object()) {
        showBanner(translated("当前协议条目无效，请在完整 JSON 中修复"), false);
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
        if (options.contains("codec_type") || options.contains("algorithm_type")) {
            showBanner(translated("高级 Options JSON 中不要重复“算法”或“报文编解码”字段，请使用上方控件"), false);
            return false;
        }
        if (algorithmInEntry || algorithmTouched)
            options["algorithm_type"] = std::to_string(currentAlgorithm());
        if (!codec.isEmpty() && codec != QLatin1String("default") && (codecInEntry || codecTouched)) {
            options["codec_type"] = codec.toStdString();
            if (isBusinessCodec(codec) && !options.contains("request_framing"))
                options["request_framing"] = "raw";
        }
    }
    const QString name = nameEdit->text().trimmed();
    if (name.isEmpty()) {
        showBanner(translated("协议名称不能为空"), false);
        return false;
    }
    const json &list = draft.document[listKey(direction)];
    for (size_t i = 0; i < list.size(); ++i) {
        if (static_cast<int>(i) != selectedIndex && list[i].is_object() && list[i].contains("name") &&
            list[i]["name"] == json(name.toStdString())) {
            showBanner(translated("协议名称已存在：%1").arg(name), false);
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
        if (port == 9001 && (canonical == QLatin1String("modbus") || canonical == QLatin1String("legacy_modbus")) &&
            !options.contains("modbus_port"))
            options["modbus_port"] = 9001;
        if (port == 9001 && canonical == QLatin1String("korvane_tallyform") && !options.contains("target_port"))
            options["target_port"] = 9001;
    }
    const auto &ownKeys = entryKeys(direction);
    for (const auto &field : registeredOptionFields(type, codec)) {
        const std::string key = field.key.toStdString();
        if (!ownKeys.count(key))
            entry->erase(key);
    }
    entry->erase("modbus_port");
    (*entry)["options"] = options;
    algorithmInEntry = trigger && options.contains("algorithm_type");
    codecInEntry = trigger && options.contains("codec_type");
    algorithmTouched = codecTouched = false;
    canonicalizeEntry(*entry, trigger);
    canonicalizeDraftEntries(draft.document);
    draft.editSource = 0;
    syncRawJsonEditor();
    if (QListWidgetItem *item = protocolList->currentItem()) {
        const QString canonical = normalizeTransportType(type);
        const bool listening = trigger || isListeningPublisher(type);
        const QString host = !trigger && canonical == QLatin1String("legacy_modbus") ? QStringLiteral("0.0.0.0")
                                                                                      : endpointHost->text();
        item->setText(listItemText(true, enabledCheck->isChecked(), trigger ? translated("触发") : translated("转发"), name,
                                   LanguageManager::translate(transportDisplayName(type)), listening, host, port));
    }
    return true;
}

// ---- list editing ----

void ProtocolConfigDialog::addTrigger() { addEntry(0); }
void ProtocolConfigDialog::addPublisher() { addEntry(1); }

void ProtocolConfigDialog::addEntry(int direction)
{
    if (!commitPending())
        return;
    const auto view = capabilities();
    ProtocolCreationChoice choice;
    if (!creationRunner(direction, view.capabilitiesForCreation(), draft.document, this, algorithmType != -1, choice))
        return;
    // The lookups below read the selected direction; a refused add puts back the one the form still shows, so that
    // a later commit cannot write this form into an entry of the other list.
    const int shownDirection = selectedDirection;
    selectedDirection = direction;
    const QString type = normalizeTransportType(choice.type);
    const QString name = choice.name;
    json entry;
    if (choice.usesTemplate) {
        const ProtocolTemplate *row = nullptr;
        for (const auto &t : builtinTemplates()) {
            if (fromStd(t.id) == choice.templateId)
                row = &t;
        }
        if (!row || row->direction != direction) {
            selectedDirection = shownDirection;
            showBanner(translated("所选模板无效，请重新创建"), false);
            return;
        }
        const QString codec = row->options.is_object() ? fromStd(stringMember(row->options, "codec_type")) : QString();
        entry = entryFromTemplate(*row, name.toStdString(), registeredOptionFields(type, codec));
    } else {
        ProtocolTemplate row;
        row.direction = direction;
        row.defaultName = name.toStdString();
        row.type = type.toStdString();
        row.options = json::object();
        if (direction == 0) {
            row.host = "0.0.0.0";
            row.port = 9000;
            row.timeoutMs = 5000;
            row.defaultTarget = "virt_0";
        } else {
            static const std::map<QString, int> ports = {{"http", 8080},           {"udp", 5000},
                                                         {"tcp_forward", 9002},    {"korvane_tallyform", 8080},
                                                         {"modbus", 502},          {"legacy_modbus", 502}};
            row.host = "127.0.0.1";
            row.timeoutMs = 1000;
            auto known = ports.find(type);
            row.port = known != ports.end() ? known->second : 9001;
        }
        entry = entryFromTemplate(row, name.toStdString(), registeredOptionFields(type, QString()));
        if (direction == 0 && entry["options"].is_object() && !entry["options"].contains("algorithm_type")) {
            int algorithm = algorithmType != -1 ? algorithmType : 1;
            const auto *capability = view.findTransportCapability(type, 0);
            if (algorithmType == -1 && capability && !capability->algorithms.empty() &&
                !view.capabilitySupportsAlgorithm(*capability, 1)) {
                bool resolved = false;
                for (const auto &listed : capability->algorithms) {
                    const QString wanted = fromStd(listed).trimmed();
                    if (wanted.isEmpty())
                        continue;
                    for (const auto &known : algorithmCatalog) {
                        if (fromStd(known.key).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
                            algorithm = known.algorithm_id;
                            resolved = true;
                            break;
                        }
                    }
                    for (const auto &known : builtinAlgorithms()) {
                        if (resolved)
                            break;
                        if (known.key.compare(wanted, Qt::CaseInsensitive) == 0) {
                            algorithm = known.type;
                            resolved = true;
                        }
                    }
                    if (resolved)
                        break;
                }
            }
            entry["options"]["algorithm_type"] = std::to_string(algorithm);
        }
    }
    if (direction == 0) {
        const std::string listenHost = stringMember(entry, "listen_host");
        const QString host = listenHost.empty() ? QStringLiteral("0.0.0.0") : fromStd(listenHost);
        entry["listen_port"] = suggestFreePort(draft.document, view, 0, host, portFrom(entry, "listen_port", 9000), type);
    } else if (type == QLatin1String("legacy_modbus")) {
        entry["port"] = suggestFreePort(draft.document, view, 1, QString(), portFrom(entry, "port", 502), type);
    }
    const char *key = listKey(direction);
    if (draft.document.contains(key) && !draft.document[key].is_array()) {
        selectedDirection = shownDirection;
        showBanner(translated("配置中的 %1 不是数组，请先在完整 JSON 中修复").arg(QString::fromLatin1(key)), false);
        return;
    }
    json &list = draft.document[key];
    if (list.is_null())
        list = json::array();
    list.push_back(std::move(entry));
    const int last = static_cast<int>(list.size()) - 1;
    canonicalizeDraftEntries(draft.document);
    draft.editSource = 0;
    draft.dirty = true;
    ++draft.generation;
    syncRawJsonEditor();
    rebuildProtocolList();
    selectListRow(direction, last);
    showBanner(translated("已添加协议草稿：%1；保存并应用后生效").arg(name), true);
}

void ProtocolConfigDialog::deleteSelected()
{
    if (!commitPending())
        return;
    const json *entry = selectedDraftEntry();
    const QString label = entry && entry->is_object() ? entryDisplayName(*entry) : QString();
    if (label.trimmed().isEmpty()) {
        showBanner(translated("请选择要删除的协议"), false);
        return;
    }
    if (!confirm(translated("移除协议"), translated("从当前草稿移除“%1”？保存并应用后才会影响运行时。").arg(label), true))
        return;
    auto list = draft.document.find(listKey(selectedDirection));
    if (list == draft.document.end() || !list->is_array() || selectedIndex < 0 ||
        selectedIndex >= static_cast<int>(list->size())) {
        showBanner(translated("协议草稿已变化，请重新选择"), false);
        return;
    }
    list->erase(list->begin() + selectedIndex);
    selectedIndex = -1;
    draft.editSource = 0;
    draft.dirty = true;
    ++draft.generation;
    syncRawJsonEditor();
    rebuildProtocolList();
    showBanner(translated("已从草稿移除协议：%1；保存并应用后生效").arg(label), true);
}

void ProtocolConfigDialog::openRuleEditor()
{
    RuleProtocolEditorDialog *editor =
        ruleEditorFactory ? ruleEditorFactory(host, port, this) : new RuleProtocolEditorDialog(host, port, this);
    if (!editor)
        return;
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal: the draft cannot change under the editor, yet no nested event loop is started.
    editor->setWindowModality(Qt::WindowModal);
    connect(editor, &RuleProtocolEditorDialog::rulesChanged, this, [this] { refreshCapabilities(); });
    editor->show();
    editor->raise();
    editor->activateWindow();
}
