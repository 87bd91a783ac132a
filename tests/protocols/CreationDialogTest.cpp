/*
 * Builds ProtocolCreationDialog over hand-made capability snapshots and checks what it offers,
 * which name it proposes and when creation is possible. The tests drive the dialog's child
 * widgets, and shown() copies their state into a plain struct for comparison. One test goes
 * further: it turns each enabled choice into a config entry and asks CapabilityView whether that
 * entry is visible and registered. The widgets need an application object first, so each test
 * starts with testApplication(), which hands out one shared instance.
 */
#include "protocols/ProtocolCreationDialog.h"

#include "app/i18n/LanguageManager.h"
#include "protocols/ProtocolAliases.h"
#include "protocols/ProtocolCapabilities.h"
#include "protocols/ProtocolCatalogue.h"

#include "DialogTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using algPlatform::GrpcTypes::ProtocolCapabilityInfo;
using algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo;
using nlohmann::json;

namespace {

// An empty direction, the default, makes the capability count for triggers and publishers alike.
ProtocolCapabilityInfo capability(const char *name, const char *display, const char *direction = "")
{
    ProtocolCapabilityInfo c;
    c.name = name;
    c.display_name = display;
    c.direction = direction;
    return c;
}

struct Shown {
    QStringList enabledTemplates;
    QStringList disabledTemplates;
    QStringList capabilities;
    int tab;
    QString hint;
    bool create;
};

// The object names are a contract with the dialog: findChild gives null for an unknown name, so
// each widget must exist under exactly this one. Calling it changes neither page nor selection.
Shown shown(ProtocolCreationDialog &dialog)
{
    Shown s;
    auto *templates = dialog.findChild<QListWidget *>("protocolCreationTemplateList");
    for (int i = 0; i < templates->count(); ++i) {
        auto *item = templates->item(i);
        (item->flags() & Qt::ItemIsEnabled ? s.enabledTemplates : s.disabledTemplates)
            << item->data(Qt::UserRole + 1).toString();
    }
    auto *capabilities = dialog.findChild<QListWidget *>("protocolCreationCapabilityList");
    for (int i = 0; i < capabilities->count(); ++i)
        s.capabilities << capabilities->item(i)->data(Qt::UserRole + 2).toString();
    // Found by type alone, which relies on the dialog having a single tab widget. Index 0 is the
    // template page, 1 the page of registered types.
    s.tab = dialog.findChild<QTabWidget *>()->currentIndex();
    s.hint = dialog.findChild<QLabel *>("protocolCreationSelectionHint")->text();
    s.create = dialog.findChild<QPushButton *>("protocolCreationCreateButton")->isEnabled();
    return s;
}

// Kept in list order, because QStringList comparison is order-sensitive and other tests pick
// templates by row, such as row 2 for trigger_kvrt_a.
const QStringList kTriggerTemplates = {"trigger_json_tcp",        "trigger_ndc",
                                       "trigger_kvrt_a",          "trigger_venlow_softpack",
                                       "trigger_formal_softpack", "trigger_plain_softpack"};

} // namespace

TEST(CreationDialog, SnapshotCases)
{
    testApplication();
    ProtocolConfigSnapshotInfo none;
    ProtocolConfigSnapshotInfo persistentOnly;
    // Two transports and no codec. That is enough for trigger_json_tcp, whose mongoose_tcp entry
    // needs none, while the other five templates are expected as disabled.
    persistentOnly.trigger_protocols = {capability("persistent_tcp", "长连接", "trigger"),
                                        capability("mongoose_tcp", "短连接", "")};
    // Copied before the interceptor is added, so persistentOnly stays without a codec.
    ProtocolConfigSnapshotInfo codecs = persistentOnly;
    codecs.interceptors = {capability("softpack_json_codec", "x")};
    ProtocolConfigSnapshotInfo customOnly;
    // The repeated "My Robot" must appear once, "Trigger" must match despite its capital, an empty
    // display name must not hide "nameless", and the forward protocol must stay out of a trigger
    // dialog.
    customOnly.trigger_protocols = {capability("My Robot", "机器人协议", "Trigger"), capability("My Robot", "again"),
                                    capability("nameless", ""), capability("pub", "p", "forward")};

    // Without hide, an empty snapshot leaves all six templates enabled; with it, nothing is
    // offered and creation is blocked. Hiding also removes unusable templates instead of listing
    // them as disabled, and drops persistent_tcp from the registered types. When registered types
    // are left but no template, the dialog opens on tab 1 and derives the name from the type, "My
    // Robot" giving my_robot.
    const struct {
        const char *name;
        const ProtocolConfigSnapshotInfo &snapshot;
        bool hide;
        QStringList enabled, disabled, capabilities;
        int tab;
        QString hint;
        bool create;
    } cases[] = {
        {"nothing registered, all offered", none, false, kTriggerTemplates, {}, {}, 0,
         QStringLiteral("将创建“json_trigger”，协议类型为 mongoose_tcp。"), true},
        {"nothing registered, filtered", none, true, {}, {}, {}, 0, QStringLiteral("当前方向没有中台已注册的协议类型。"),
         false},
        {"codec missing", persistentOnly, false, {"trigger_json_tcp"},
         {"trigger_ndc", "trigger_kvrt_a", "trigger_venlow_softpack", "trigger_formal_softpack",
          "trigger_plain_softpack"},
         {"persistent_tcp", "mongoose_tcp"}, 0, QStringLiteral("将创建“json_trigger”，协议类型为 mongoose_tcp。"), true},
        {"codec missing, filtered", codecs, true, {"trigger_json_tcp", "trigger_formal_softpack"}, {},
         {"mongoose_tcp"}, 0, QStringLiteral("将创建“json_trigger”，协议类型为 mongoose_tcp。"), true},
        {"only registered types, one without a display name", customOnly, true, {}, {}, {"My Robot", "nameless"}, 1,
         QStringLiteral("将创建“my_robot”，协议类型为 My Robot。"), true},
    };
    for (const auto &c : cases) {
        ProtocolCreationDialog dialog(0, c.snapshot, json::object(), nullptr, c.hide);
        const Shown s = shown(dialog);
        EXPECT_EQ(s.enabledTemplates, c.enabled) << c.name;
        EXPECT_EQ(s.disabledTemplates, c.disabled) << c.name;
        EXPECT_EQ(s.capabilities, c.capabilities) << c.name;
        EXPECT_EQ(s.tab, c.tab) << c.name;
        EXPECT_EQ(s.hint, c.hint) << c.name;
        EXPECT_EQ(s.create, c.create) << c.name;
    }

    // Without hiding, going to the template page by hand must explain that no template is usable
    // and block creation, even though the other page has types to offer.
    ProtocolCreationDialog dialog(0, customOnly, json::object(), nullptr, false);
    dialog.findChild<QTabWidget *>()->setCurrentIndex(0);
    EXPECT_EQ(shown(dialog).hint, QStringLiteral("当前方向没有可用模板，请改用已注册协议。"));
    EXPECT_FALSE(shown(dialog).create);

    // Under a filter the generic long-connection trigger is left to the codec templates, and the empty page says so.
    ProtocolConfigSnapshotInfo genericOnly = codecs;
    genericOnly.trigger_protocols.pop_back();
    ProtocolCreationDialog filtered(0, genericOnly, json::object(), nullptr, true);
    // Selected by hand so that the checks below hold whichever page the dialog opens on.
    filtered.findChild<QTabWidget *>()->setCurrentIndex(1);
    EXPECT_TRUE(shown(filtered).capabilities.isEmpty());
    EXPECT_EQ(shown(filtered).hint, QStringLiteral("中台注册的长连接 TCP 需配合报文编解码，请从模板创建。"));
    EXPECT_FALSE(shown(filtered).create);
}

// A center's catalogue with a generic long-connection trigger, a blank name and names in other letter cases and
// spellings: under every filter, each item the dialog offers makes an entry that the filtered list shows and whose
// type and codec the registration lookups find.
TEST(CreationDialog, EveryOfferedItemMakesAnEntryTheListShowsAndTheLookupFinds)
{
    testApplication();
    auto registered = [](const char *name, const char *direction, std::vector<std::string> algorithms) {
        ProtocolCapabilityInfo c = capability(name, name, direction);
        c.category = "generic";
        c.algorithms = std::move(algorithms);
        return c;
    };
    ProtocolConfigSnapshotInfo snapshot;
    // Skidlens goes with filter 1 and berthwise with filter 3. persistent_tcp names no algorithm
    // and is expected as a plain type only when there is no filter; the blank name is expected in
    // no row.
    snapshot.trigger_protocols = {registered("persistent_tcp", "trigger", {}),
                                  registered("Mongoose_TCP", "trigger", {"Skidlens"}),
                                  registered("NDC", "trigger", {"berthwise"}), registered(" ", "trigger", {})};
    // HTTP names no algorithm and passes each filter, while Modbus_TCP drops out under filter 3.
    snapshot.publisher_protocols = {registered("HTTP", "forward", {}), registered("Modbus_TCP", "forward", {"Skidlens"})};
    // Neither codec is registered under its canonical spelling, and SKIDLENS differs in case, so
    // the templates come out enabled only if codec and algorithm names are compared loosely.
    snapshot.interceptors = {registered("KVRTA_CODEC", "", {"Skidlens"}), registered("Softpack_JSON", "", {"SKIDLENS"})};
    const std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> catalog;

    const struct {
        // Filter -1 means no filter; direction is 0 for triggers and 1 for publishers.
        int filter, direction;
        QStringList templates, capabilities; // enabled templates, offered registered types
    } cases[] = {
        {-1, 0, {"trigger_json_tcp", "trigger_ndc", "trigger_kvrt_a", "trigger_formal_softpack"},
         {"persistent_tcp", "Mongoose_TCP", "NDC"}},
        {1, 0, {"trigger_json_tcp", "trigger_kvrt_a", "trigger_formal_softpack"}, {"Mongoose_TCP"}},
        {3, 0, {"trigger_ndc"}, {"NDC"}},
        {-1, 1, {"publisher_http"}, {"HTTP", "Modbus_TCP"}},
        {1, 1, {"publisher_http"}, {"HTTP", "Modbus_TCP"}},
        {3, 1, {"publisher_http"}, {"HTTP"}},
    };
    for (const auto &c : cases) {
        const rq6protocols::CapabilityView view{snapshot, catalog, c.filter};
        ProtocolCreationDialog dialog(c.direction, view.capabilitiesForCreation(), json::object(), nullptr,
                                      c.filter != -1);
        const std::string where = "filter " + std::to_string(c.filter) + ", direction " + std::to_string(c.direction);
        const Shown s = shown(dialog);
        EXPECT_EQ(s.enabledTemplates, c.templates) << where;
        EXPECT_EQ(s.capabilities, c.capabilities) << where;

        auto *tabs = dialog.findChild<QTabWidget *>();
        // The page matters as well as the row, since the dialog's type and template id answer for
        // the current tab.
        for (int tab : {0, 1}) {
            tabs->setCurrentIndex(tab);
            auto *list = dialog.findChild<QListWidget *>(tab == 0 ? "protocolCreationTemplateList"
                                                                  : "protocolCreationCapabilityList");
            for (int row = 0; row < list->count(); ++row) {
                if (!(list->item(row)->flags() & Qt::ItemIsEnabled))
                    continue;
                list->setCurrentRow(row);
                const QString type = rq6protocols::normalizeTransportType(dialog.protocolType());
                // The entry as the protocol window makes it from the choice.
                json entry = {{"name", "made"}, {"type", type.toStdString()}, {"options", json::object()}};
                // A template choice replaces the bare entry, because the codec comes with the
                // template's options. On the registered-types page usesTemplate() is false and the
                // bare entry stays.
                for (const auto &t : rq6protocols::builtinTemplates()) {
                    if (dialog.usesTemplate() && QString::fromStdString(t.id) == dialog.templateId())
                        entry = rq6protocols::entryFromTemplate(t, "made", {});
                }
                const std::string made = where + ", " + entry.dump();
                EXPECT_FALSE(type.trimmed().isEmpty()) << made;
                EXPECT_TRUE(view.entryMatchesFilter(entry, c.direction)) << made << " is hidden once made";
                EXPECT_NE(view.findTransportCapability(type, c.direction), nullptr) << made << " is not registered";
                const std::string codec = entry["options"].value("codec_type", std::string());
                if (!codec.empty()) {
                    EXPECT_NE(view.findCodecCapability(QString::fromStdString(codec)), nullptr) << made;
                }
            }
        }
    }
}

TEST(CreationDialog, NamesFollowSelectionUnlessTyped)
{
    testApplication();
    // Both kvrt names are taken among the triggers. The publisher called json_trigger must not
    // count, as a name need only be unique within its direction.
    const json draft = json::parse(R"({"triggers":[{"name":"kvrt_trigger"},{"name":"kvrt_trigger_2"}],
                                       "publishers":[{"name":"json_trigger"}]})");
    ProtocolCreationDialog dialog(0, ProtocolConfigSnapshotInfo(), draft, nullptr, false);
    auto *templates = dialog.findChild<QListWidget *>("protocolCreationTemplateList");
    auto *name = dialog.findChild<QLineEdit *>("protocolCreationNameEdit");
    EXPECT_EQ(name->text(), "json_trigger");
    // Row 2 proposes kvrt_trigger; that name and kvrt_trigger_2 are taken, so the result ends in
    // _3.
    templates->setCurrentRow(2);
    EXPECT_EQ(name->text(), "kvrt_trigger_3");
    EXPECT_EQ(dialog.templateId(), "trigger_kvrt_a");
    EXPECT_EQ(dialog.protocolType(), "persistent_tcp");
    EXPECT_TRUE(dialog.usesTemplate());

    // Text set from code counts as typed here. A taken name stays as entered and blocks creation
    // instead of being renumbered.
    name->setText("kvrt_trigger");
    EXPECT_EQ(shown(dialog).hint, QStringLiteral("协议名称已存在，请换一个名称。"));
    EXPECT_FALSE(shown(dialog).create);
    name->setText(" mine ");
    templates->setCurrentRow(0);
    EXPECT_EQ(dialog.protocolName(), "mine");
    EXPECT_TRUE(shown(dialog).create);
    // Clearing the field ends the typed state, so the next selection proposes a name again, which
    // it did not do while "mine" stood there.
    name->clear();
    EXPECT_EQ(shown(dialog).hint, QStringLiteral("请输入协议名称。"));
    templates->setCurrentRow(1);
    EXPECT_EQ(name->text(), "ndc_trigger");
}

// Each row is a widget over the list's selection colour: the selected row reads in the palette's highlighted text
// colour, the others keep the colour the theme gives their role.
TEST(CreationDialog, TheSelectedRowReadsInTheHighlightedTextColour)
{
    // The sheet belongs to the shared application, so the old one is kept to be restored at the
    // end.
    QApplication &app = testApplication();
    const QString sheet = app.styleSheet();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::HighlightedText, QColor(0x01, 0x02, 0x03));
    QApplication::setPalette(palette);
    app.setStyleSheet(QStringLiteral("QLabel[role=\"faint\"] { color: #405060; }"));
    {
        // Lives in its own block so that it is destroyed before the old sheet returns.
        ProtocolCreationDialog dialog(0, ProtocolConfigSnapshotInfo(), json::object(), nullptr, false);
        dialog.show();
        auto *templates = dialog.findChild<QListWidget *>("protocolCreationTemplateList");
        const auto description = [&](int row) {
            for (QLabel *label : templates->itemWidget(templates->item(row))->findChildren<QLabel *>())
                if (label->property("role").toString() == QLatin1String("faint")) return label;
            return static_cast<QLabel *>(nullptr);
        };
        // The second pass matters: row 1 was highlighted in the first and must go back to the
        // sheet's colour.
        for (int selected : {1, 2}) {
            templates->setCurrentRow(selected);
            for (int row : {0, 1, 2}) {
                QLabel *label = description(row);
                ASSERT_NE(label, nullptr);
                // Style sheet colours reach a widget's palette when it is polished; without this
                // the palette could still hold an earlier colour.
                label->ensurePolished();
                EXPECT_EQ(label->palette().color(QPalette::WindowText),
                          row == selected ? QColor(0x01, 0x02, 0x03) : QColor(0x40, 0x50, 0x60))
                    << "row " << row << " with row " << selected << " selected";
            }
        }
    }
    app.setStyleSheet(sheet);
}

TEST(CreationDialog, LanguageSwitchKeepsTabAndSelections)
{
    testApplication();
    ProtocolConfigSnapshotInfo snapshot;
    snapshot.publisher_protocols = {capability("http", "HTTP", "forward"), capability("udp", "UDP", "publisher")};
    ProtocolCreationDialog dialog(1, snapshot, json::object(), nullptr, false);
    // Selections are made on both pages and the second is left current, so the switch could also
    // lose the selection on the page out of view.
    dialog.findChild<QListWidget *>("protocolCreationTemplateList")->setCurrentRow(2);
    dialog.findChild<QTabWidget *>()->setCurrentIndex(1);
    dialog.findChild<QListWidget *>("protocolCreationCapabilityList")->setCurrentRow(1);
    // Emits the signal directly: the dialog reacts as to a language change, though no language is
    // set here.
    emit LanguageManager::instance().languageChanged(QStringLiteral("en-US"));
    EXPECT_EQ(dialog.findChild<QTabWidget *>()->currentIndex(), 1);
    EXPECT_EQ(dialog.protocolType(), "udp");
    EXPECT_FALSE(dialog.usesTemplate());
    // Empty while the registered types are current; going back to the first page shows that
    // publisher_udp survived.
    EXPECT_EQ(dialog.templateId(), "");
    dialog.findChild<QTabWidget *>()->setCurrentIndex(0);
    EXPECT_EQ(dialog.templateId(), "publisher_udp");
}

TEST(CreationDialog, CategoryNames)
{
    testApplication();
    // Known categories match without regard to case or outer spaces. A blank one gets the text for
    // uncategorised, and an unknown one such as "Vendor X" is shown as it came.
    const struct {
        QString category, shown;
    } cases[] = {{" Generic ", "通用"}, {"ROBOT", "机器人"}, {"wms", "WMS"},     {"plc", "PLC"},
                 {"softpack", "软包"},  {"custom", "自定义"}, {" ", "未分类"}, {"Vendor X", "Vendor X"}};
    for (const auto &c : cases)
        EXPECT_EQ(ProtocolCreationDialog::categoryDisplayName(c.category), c.shown) << c.category.toStdString();
}
