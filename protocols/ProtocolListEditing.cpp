// Adding and removing entries of the protocol window, and opening the rule editor from it.
#include "protocols/ProtocolConfigDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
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

#include <set>

using namespace rq6protocols;
using namespace rq6protocols::formwidgets;
using nlohmann::json;

namespace {

// A port member read the way the creation reads it: an integer, or a string as a decimal number (0 when it is
// none); anything else gives the fallback.
int portFrom(const json &entry, const char *key, int fallback)
{
    // On an entry that is not an object, find gives end(), so such an entry takes the fallback
    // instead of throwing.
    auto member = entry.find(key);
    if (member == entry.end() || !(member->is_string() || member->is_number_integer()))
        return fallback;
    return intFromJson(*member, fallback);
}

} // namespace

void ProtocolConfigDialog::addTrigger() { addEntry(0); }
void ProtocolConfigDialog::addPublisher() { addEntry(1); }

// Asks for a choice, turns it into an entry through entryFromTemplate with or without a template,
// appends it to the draft's list for the direction and then refreshes the views. Each refusal
// after the choice leaves the draft's lists as they were.
void ProtocolConfigDialog::addEntry(int direction)
{
    // The form may hold edits of the entry shown now, and selecting the new row at the end
    // replaces that form. A refused commit therefore ends the add before the creation choice is
    // asked for.
    if (!commitPending())
        return;
    const auto view = capabilities();
    ProtocolCreationChoice choice;
    if (!creationRunner(direction, view.capabilitiesForCreation(), draft.document, this, algorithmType != -1, choice))
        return;
    // The lookups below read the selected direction; a refused add puts back the one the form still shows, so that
    // a later commit cannot write this form into an entry of the other list.
    const int shownDirection = selectedDirection;
    // registeredOptionFields reads its direction from selectedDirection and not from a parameter,
    // so this has to be set before either call below.
    selectedDirection = direction;
    const QString type = normalizeTransportType(choice.type);
    const QString name = choice.name;
    json entry;
    if (choice.usesTemplate) {
        const ProtocolTemplate *row = nullptr;
        for (const auto &t : builtinTemplates()) {
            if (QString::fromStdString(t.id) == choice.templateId)
                row = &t;
        }
        // A template of the other direction is refused like an unknown id, because its entry would
        // be appended to a list of the wrong kind.
        if (!row || row->direction != direction) {
            selectedDirection = shownDirection;
            showBanner(uiText("所选模板无效，请重新创建"), false);
            return;
        }
        // The template's own codec decides which codec fields join the transport's. Options that
        // are not an object give an empty codec, which leaves the transport fields alone.
        const QString codec = row->options.is_object() ? QString::fromStdString(stringMember(row->options, "codec_type")) : QString();
        entry = entryFromTemplate(*row, name.toStdString(), registeredOptionFields(type, codec));
    } else {
        // Without a template, a local row of defaults goes through the same entryFromTemplate, so
        // that both branches build their entry in one place.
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
            // The keys are normalised type names, which is why the lookup uses `type` and not the
            // raw choice. For example "udp" gives 5000, and a type that is not listed gives 9001.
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
            // The window's own algorithm wins; 1 stands in when it has none (-1).
            int algorithm = algorithmType != -1 ? algorithmType : 1;
            const auto *capability = view.findTransportCapability(type, 0);
            if (algorithmType == -1 && capability && !capability->algorithms.empty() &&
                !view.capabilitySupportsAlgorithm(*capability, 1)) {
                bool resolved = false;
                // Takes the first listed name that either catalogue knows, ignoring case and outer
                // spaces. The inner break leaves only the catalogue loop, so `resolved` carries
                // the result outward and ends this loop too. If no name is known, the algorithm
                // stays 1.
                for (const auto &listed : capability->algorithms) {
                    const QString wanted = QString::fromStdString(listed).trimmed();
                    if (wanted.isEmpty())
                        continue;
                    for (const auto &known : algorithmCatalog) {
                        if (QString::fromStdString(known.key).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
                            algorithm = known.algorithm_id;
                            resolved = true;
                            break;
                        }
                    }
                    // Consulted only when algorithmCatalog had no match: with `resolved` already
                    // set, the first pass breaks at once.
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
            // The number is stored as decimal text, so 1 becomes "1".
            entry["options"]["algorithm_type"] = std::to_string(algorithm);
        }
    }
    if (direction == 0) {
        const std::string listenHost = stringMember(entry, "listen_host");
        const QString host = listenHost.empty() ? QStringLiteral("0.0.0.0") : QString::fromStdString(listenHost);
        entry["listen_port"] = suggestFreePort(draft.document, view, 0, host, portFrom(entry, "listen_port", 9000), type);
    } else if (type == QLatin1String("legacy_modbus")) {
        entry["port"] = suggestFreePort(draft.document, view, 1, QString(), portFrom(entry, "port", 502), type);
    }
    const char *key = listKey(direction);
    // A key stored as null is refused here as well, so a null seen further down can only be the
    // member that operator[] has just created for a missing key.
    if (draft.document.contains(key) && !draft.document[key].is_array()) {
        selectedDirection = shownDirection;
        showBanner(uiText("配置中的 %1 不是数组，请先在完整 JSON 中修复").arg(QString::fromLatin1(key)), false);
        return;
    }
    json &list = draft.document[key];
    if (list.is_null())
        list = json::array();
    list.push_back(std::move(entry));
    // This index is taken before the entries are canonicalised, so selecting the new row relies on
    // canonicalizeDraftEntries keeping the order and number of entries.
    const int last = static_cast<int>(list.size()) - 1;
    canonicalizeDraftEntries(draft.document);
    draft.editSource = 0;
    draft.dirty = true;
    ++draft.generation;
    syncRawJsonEditor();
    // The list must be rebuilt before selectListRow, which needs the row of the new entry to
    // exist.
    rebuildProtocolList();
    selectListRow(direction, last);
    showBanner(uiText("已添加协议草稿：%1；保存并应用后生效").arg(name), true);
}

void ProtocolConfigDialog::deleteSelected()
{
    if (!commitPending())
        return;
    const json *entry = selectedDraftEntry();
    // The name is copied out now because the last banner still needs it after the entry has been
    // erased.
    const QString label = entry && entry->is_object() ? entryDisplayName(*entry) : QString();
    if (label.trimmed().isEmpty()) {
        showBanner(uiText("请选择要删除的协议"), false);
        return;
    }
    if (!confirm(uiText("移除协议"), uiText("从当前草稿移除“%1”？保存并应用后才会影响运行时。").arg(label), true))
        return;
    // List and index are looked up again after the confirmation instead of reusing `entry`, so a
    // draft that changed in the meantime is reported and nothing is erased.
    auto list = draft.document.find(listKey(selectedDirection));
    if (list == draft.document.end() || !list->is_array() || selectedIndex < 0 ||
        selectedIndex >= static_cast<int>(list->size())) {
        showBanner(uiText("协议草稿已变化，请重新选择"), false);
        return;
    }
    list->erase(list->begin() + selectedIndex);
    // Later entries move down by one, so with three entries and index 1 erased, the old entry 2
    // now stands at 1. Keeping the index would point the form at that neighbour.
    selectedIndex = -1;
    draft.editSource = 0;
    draft.dirty = true;
    ++draft.generation;
    syncRawJsonEditor();
    rebuildProtocolList();
    showBanner(uiText("已从草稿移除协议：%1；保存并应用后生效").arg(label), true);
}

void ProtocolConfigDialog::openRuleEditor()
{
    // The factory, when one is set, supplies the editor in place of the standard dialog and may
    // return null, which ends the call quietly.
    RuleProtocolEditorDialog *editor =
        ruleEditorFactory ? ruleEditorFactory(host, port, this) : new RuleProtocolEditorDialog(host, port, this);
    if (!editor)
        return;
    // The editor is created anew on each call and no pointer to it is kept, so Qt has to delete it
    // on close; otherwise closed editors would pile up as children of this window.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal: the draft cannot change under the editor, yet no nested event loop is started.
    editor->setWindowModality(Qt::WindowModal);
    // Changed rules can change what the center offers, so the capabilities are fetched again.
    // Having `this` as context drops the connection when the window goes.
    connect(editor, &RuleProtocolEditorDialog::rulesChanged, this, [this] { refreshCapabilities(); });
    editor->show();
    editor->raise();
    editor->activateWindow();
}
