#include "protocols/ProtocolConfigDialog.h"
#include "protocols/ProtocolCreationDialog.h"

#include "msg.pb.h"
#include "protocols/ProtocolJson.h"
#include "protocols/RuleProtocolEditorDialog.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/ProtocolSample.h"

#include "DialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>

// Readable failures for texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << text.toStdString(); }

using rq6test::FakeCenter;
using rq6test::FakeCenterState;
using nlohmann::json;

namespace {

// Registered types of the sample, plus a publisher type that registers fields under the entry keys host and port.
void installCatalogue(FakeCenterState &s)
{
    rq6test::installProtocolSample(s);
    auto *own = s.protocol.add_publisher_protocols();
    own->set_name("tcp_publisher");
    own->set_display_name("TCP publisher");
    own->set_direction("forward");
    for (const auto &[key, type, value] : {std::tuple{"host", "string", "127.0.0.1"}, {"port", "int", "9100"}}) {
        auto *field = own->add_fields();
        field->set_key(key);
        field->set_type(type);
        field->set_default_value(value);
        field->set_required(true);
    }
}

// A center that registers a generic long-connection trigger, a blank name, and types and codecs in other letter
// cases and spellings than the client's templates use.
void installOtherCaseCatalogue(FakeCenterState &s)
{
    rq6test::installProtocolSample(s);
    auto &p = s.protocol;
    p.clear_trigger_protocols();
    p.clear_publisher_protocols();
    p.clear_interceptors();
    auto add = [](algPlatformGrpc::ProtocolCapability *c, const char *name, const char *direction,
                  std::initializer_list<const char *> algorithms) {
        c->set_name(name);
        c->set_display_name(name);
        c->set_direction(direction);
        c->set_category("generic");
        for (const char *a : algorithms)
            c->add_algorithms(a);
    };
    add(p.add_trigger_protocols(), "persistent_tcp", "trigger", {});
    add(p.add_trigger_protocols(), "Mongoose_TCP", "trigger", {"Skidlens"});
    add(p.add_trigger_protocols(), "NDC", "trigger", {"berthwise"});
    add(p.add_trigger_protocols(), " ", "trigger", {});
    add(p.add_publisher_protocols(), "HTTP", "forward", {});
    add(p.add_publisher_protocols(), "Modbus_TCP", "forward", {"Skidlens"});
    add(p.add_interceptors(), "KVRTA_CODEC", "", {"Skidlens"});
    add(p.add_interceptors(), "Softpack_JSON", "", {"SKIDLENS"});
}

class EntryForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApplication();
        rq6test::FakeCenterOptions options;
        options.groups = 2;
        center = std::make_unique<FakeCenter>(options);
        ASSERT_TRUE(center->start());
        center->editState([](FakeCenterState &s) {
            installCatalogue(s);
            s.groups[1].info.set_display_name("Pallet");
        });
    }

    void open(const std::string &document, int algorithmType = -1)
    {
        center->editState([&document](FakeCenterState &s) { s.protocol.set_config_json(document); });
        dialog = std::make_unique<ProtocolConfigDialog>(QString::fromStdString(center->host()),
                                                        static_cast<quint16>(center->port()), nullptr, true,
                                                        algorithmType);
        dialog->setConfirmation([](QWidget *, const QString &, const QString &, bool) { return true; });
        dialog->setCreationRunner([this](int, const ProtocolConfigDialog::ProtocolConfigSnapshotInfo &, const json &,
                                         QWidget *, bool, ProtocolCreationChoice &choice) {
            if (creations.empty())
                return false;
            choice = creations.front();
            creations.erase(creations.begin());
            return true;
        });
        idle();
        ASSERT_FALSE(dialog->isDraftInvalid()) << banner()->text().toStdString();
    }

    void idle() { waitUntilIdle(*dialog); }
    template <typename T> T *child(const QString &name) { return dialog->findChild<T *>(name); }
    QLabel *banner() { return child<QLabel>("protocolStatusBanner"); }
    QListWidget *list() { return child<QListWidget>("protocolList"); }
    QComboBox *typeCombo() { return child<QComboBox>("protocolTypeCombo"); }
    QComboBox *codecCombo() { return child<QComboBox>("protocolCodecCombo"); }
    QLineEdit *nameEdit() { return child<QLineEdit>("protocolNameEdit"); }
    QSpinBox *portSpin() { return child<QSpinBox>("protocolEndpointPort"); }
    QLineEdit *hostEdit() { return child<QLineEdit>("protocolEndpointHost"); }
    QPlainTextEdit *extra() { return child<QPlainTextEdit>("protocolExtraOptions"); }
    QLabel *optionsHint() { return child<QLabel>("protocolOptionsHint"); }
    QLabel *summary() { return child<QLabel>("protocolChainSummary"); }
    QCheckBox *enabledBox()
    {
        for (auto *box : dialog->findChildren<QCheckBox *>())
            if (box->text() == QStringLiteral("启用此协议"))
                return box;
        return nullptr;
    }
    QCheckBox *use(const char *key) { return child<QCheckBox>(QStringLiteral("protocolOptionUse_%1").arg(key)); }
    QWidget *editor(const char *key) { return child<QWidget>(QStringLiteral("protocolOptionEditor_%1").arg(key)); }
    json extraJson() { return json::parse(extra()->toPlainText().toStdString()); }
    const json &document() { return dialog->currentDraft().document; }

    // Selects the row of (direction, index); false when the entry has no row.
    bool select(int direction, int index)
    {
        for (int row = 0; row < list()->count(); ++row) {
            auto *item = list()->item(row);
            if (item->data(Qt::UserRole + 1).toInt() == direction && item->data(Qt::UserRole + 2).toInt() == index) {
                list()->setCurrentRow(row);
                return true;
            }
        }
        return false;
    }
    // As the user picks a combo item: the current index changes, then `activated` follows.
    static void pick(QComboBox *combo, const QString &value)
    {
        const int index = combo->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // An edit that changes nothing, so the next selection change or save writes the form back.
    void touch()
    {
        const QString name = nameEdit()->text();
        nameEdit()->setText(name + "x");
        nameEdit()->setText(name);
        ASSERT_EQ(dialog->currentDraft().editSource, 1);
    }
    bool commit()
    {
        // Switching to the full JSON view writes pending form edits back, or stays on the form when that fails.
        auto *tabs = child<QTabWidget>("protocolEditorTabs");
        tabs->setCurrentIndex(1);
        const bool committed = tabs->currentIndex() == 1;
        tabs->setCurrentIndex(0);
        return committed;
    }
    void saveAndReload()
    {
        dialog->saveAndApply();
        idle();
        ASSERT_EQ(banner()->text(), QStringLiteral("协议配置已保存并重新注册"));
        dialog->refreshFromCenter();
        idle();
    }
    void add(int direction, const QString &type, const QString &name, const QString &templateId = {})
    {
        creations.push_back({name, type, !templateId.isEmpty(), templateId});
        if (direction == 0)
            dialog->addTrigger();
        else
            dialog->addPublisher();
    }

    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<ProtocolConfigDialog> dialog;
    std::vector<ProtocolCreationChoice> creations;
};

// Unregistered keys at entry level and in the options (nested values among them), registered keys holding values
// of the wrong type, and every endpoint shape the form folds.
const char *kRoundTrip = R"({"triggers":[
  {"name":"short","type":"mongoose_tcp","listen_host":"0.0.0.0","listen_port":9000,"default_target":"virt_0",
   "x_entry":{"deep":[1,{"a":null}]},"options":{"x_opt":[1,2],"vendor":{"k":"v"}}},
  {"name":"kvrt","type":"persistent_tcp","listen_host":"0.0.0.0","listen_port":2000,"enabled":true,"timeout_ms":5000,
   "options":{"algorithm_type":1,"codec_type":"kvrtA_codec","request_framing":"raw","slot_count":7,
              "template_width":"1","x_kv":true}}],
 "publishers":[
  {"name":"web","type":"http","host":"0.0.0.0","port":8080,"x_pub":"keep",
   "options":{"mode":"serve","max_http_body_bytes":"big","endpoint":42,"x_http":{"n":[1.5,"s"]}}},
  {"name":"tally","type":"korvane_tallyform","host":"127.0.0.1","port":9001,
   "options":{"target_ip":"10.0.0.5","target_port":8181,"uptime_interval":"60","min_length":1e-20,"x_k":1}},
  {"name":"plc","type":"modbus","host":"127.0.0.1","options":{"modbus_port":"1503","slave_id":"one","x_m":[]}},
  {"name":"old_plc","type":"legacy_modbus","host":"10.0.0.9","port":502,"options":{"x_l":0}},
  {"name":"raw_tcp","type":"tcp_publisher","host":"10.0.0.7","port":9400,"options":{"port":"p","x_t":"t"}}]})";

} // namespace

TEST_F(EntryForm, RoundTripKeepsEveryUnregisteredKey)
{
    open(kRoundTrip);
    const json before = document();
    ASSERT_EQ(list()->count(), 7);
    for (int row = 0; row < list()->count(); ++row) {
        list()->setCurrentRow(row);
        ASSERT_EQ(list()->currentRow(), row) << banner()->text().toStdString();
        touch();
    }
    // Type and codec switches there and back within one entry.
    ASSERT_TRUE(select(0, 0));
    pick(typeCombo(), "persistent_tcp");
    pick(typeCombo(), "mongoose_tcp");
    ASSERT_TRUE(select(0, 1));
    pick(codecCombo(), "default");
    pick(codecCombo(), "kvrtA_codec");
    ASSERT_TRUE(select(1, 0));
    pick(typeCombo(), "udp");
    pick(typeCombo(), "http");
    EXPECT_EQ(extraJson(), json::parse(R"({"endpoint":42,"max_http_body_bytes":"big","x_http":{"n":[1.5,"s"]}})"));
    ASSERT_TRUE(select(1, 4));
    ASSERT_TRUE(commit()) << banner()->text().toStdString();
    saveAndReload();

    // Only the form's own migrations differ: explicit defaults (enabled, timeout, default target, the required
    // options.host of tcp_publisher), the algorithm as text, and the Korvane and Modbus endpoints folded into host and
    // port. The entry-level host and port of tcp_publisher stay what the user sees, though it registers both keys.
    const json expected = json::parse(R"([
      {"op":"add","path":"/publishers/0/enabled","value":true},
      {"op":"add","path":"/publishers/0/timeout_ms","value":1000},
      {"op":"replace","path":"/publishers/1/host","value":"10.0.0.5"},
      {"op":"remove","path":"/publishers/1/options/target_ip"},
      {"op":"remove","path":"/publishers/1/options/target_port"},
      {"op":"replace","path":"/publishers/1/port","value":8181},
      {"op":"add","path":"/publishers/1/enabled","value":true},
      {"op":"add","path":"/publishers/1/timeout_ms","value":1000},
      {"op":"remove","path":"/publishers/2/options/modbus_port"},
      {"op":"add","path":"/publishers/2/enabled","value":true},
      {"op":"add","path":"/publishers/2/port","value":1503},
      {"op":"add","path":"/publishers/2/timeout_ms","value":1000},
      {"op":"add","path":"/publishers/3/enabled","value":true},
      {"op":"add","path":"/publishers/3/timeout_ms","value":1000},
      {"op":"add","path":"/publishers/4/options/host","value":"127.0.0.1"},
      {"op":"add","path":"/publishers/4/enabled","value":true},
      {"op":"add","path":"/publishers/4/timeout_ms","value":1000},
      {"op":"add","path":"/triggers/0/enabled","value":true},
      {"op":"add","path":"/triggers/0/timeout_ms","value":5000},
      {"op":"replace","path":"/triggers/1/options/algorithm_type","value":"1"},
      {"op":"add","path":"/triggers/1/default_target","value":""}])");
    const json after = document();
    EXPECT_EQ(json::diff(before, after), expected) << json::diff(before, after).dump(1);
}

TEST_F(EntryForm, ListLines)
{
    open(R"({"triggers":[{"name":"a","type":"tcp","listen_port":9000},
              {"name":"c","type":"softpack_json_tcp","enabled":false}],
             "publishers":[{"name":"plc","type":"legacy_modbus"},{"protocol":"p","type":"udp","host":""},
                           {"name":"k","type":"korvane","options":{"target_ip":"10.0.0.5"}}]})");
    ASSERT_EQ(list()->count(), 5);
    const QStringList lines = [this] {
        QStringList texts;
        for (int row = 0; row < list()->count(); ++row)
            texts << list()->item(row)->text();
        return texts;
    }();
    EXPECT_EQ(lines, (QStringList{
                         "启用 · 触发 · a\n短连接 TCP · 监听 0.0.0.0:9000",
                         "停用 · 触发 · c\n长连接 TCP | softpack_json_codec · 监听 0.0.0.0:5501",
                         "启用 · 转发 · plc\n旧版 Modbus · 监听 0.0.0.0:502",
                         "启用 · 转发 · p\nudp · 目标 未指定:9001",
                         "启用 · 转发 · k\nKorvane 库位转发 · 目标 10.0.0.5:8080",
                     }));
    EXPECT_EQ(list()->item(4)->data(Qt::UserRole + 2).toInt(), 2);
    EXPECT_EQ(list()->item(1)->sizeHint().height(), 52);

    ASSERT_TRUE(select(1, 0));
    EXPECT_EQ(summary()->text(), QStringLiteral("链路：客户端请求 → 全部网卡:502 服务监听 → legacy_modbus → 查询或触发算法 → 返回结果"));
    EXPECT_EQ(portSpin()->value(), 502);
    EXPECT_FALSE(hostEdit()->isVisibleTo(dialog.get()));
}

TEST_F(EntryForm, HiddenElementsKeepTheirIndexes)
{
    // Under the docking filter the generic short TCP trigger is hidden.
    open(R"({"triggers":[{"name":"a","type":"tcp"},{"name":"b","type":"ndc","listen_port":9001},
              {"name":"c","type":"ndc","listen_port":9002}],"publishers":[]})",
         3);
    ASSERT_EQ(list()->count(), 2);
    EXPECT_EQ(list()->item(0)->data(Qt::UserRole + 2).toInt(), 1);
    EXPECT_EQ(list()->item(1)->data(Qt::UserRole + 2).toInt(), 2);
    ASSERT_TRUE(select(0, 1));
    dialog->deleteSelected();
    const json &triggers = document()["triggers"];
    ASSERT_EQ(triggers.size(), 2u);
    EXPECT_EQ(triggers[0]["name"], "a");
    EXPECT_EQ(triggers[1]["name"], "c");
    EXPECT_EQ(banner()->text(), QStringLiteral("已从草稿移除协议：b；保存并应用后生效"));
}

TEST_F(EntryForm, OptionRows)
{
    center->editState([](FakeCenterState &s) {
        for (auto &capability : *s.protocol.mutable_publisher_protocols()) {
            if (capability.name() != "udp")
                continue;
            auto *field = capability.add_fields();
            field->set_key("ttl");
            field->set_type("integer");
            field->set_default_value("5");
        }
    });
    const std::string longText(40000, 'a');
    open(R"({"triggers":[{"name":"k","type":"persistent_tcp","options":{"codec_type":"kvrtA_codec","slot_count":7}},
                         {"name":"k2","type":"persistent_tcp","options":{"codec_type":"kvrtA_codec","slot_count":"5"}}],
             "publishers":[{"name":"h","type":"http","options":{"mode":"poll"}},
                           {"name":"m","type":"mqtt_bridge"},
                           {"name":"u","type":"udp","host":"127.0.0.1"},
                           {"name":"t","type":"korvane_tallyform","options":{"min_length":1e-20,"sensor_id":")" +
         longText + R"(","high_hysteresis":2.5}}]})");
    for (int index : {0, 1}) {
        ASSERT_TRUE(select(0, index));
        EXPECT_EQ(editor("slot_count"), nullptr);
        EXPECT_EQ(optionsHint()->text(),
                  QStringLiteral("有 1 个已注册字段类型不正确，已原样保留在高级 JSON；修复前不会被控件改写。"));
        EXPECT_EQ(optionsHint()->property("role").toString(), "bannerWarn");
        EXPECT_TRUE(extraJson().contains("slot_count"));
        EXPECT_FALSE(extraJson().contains("codec_type")); // it has its own combo
        ASSERT_NE(editor("request_framing"), nullptr);     // the framing of business codecs
    }
    // A custom mode stays selected as an annotated item.
    ASSERT_TRUE(select(1, 0));
    auto *mode = qobject_cast<QComboBox *>(editor("mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), QStringLiteral("poll（保留的自定义值）"));
    EXPECT_TRUE(use("mode")->isChecked());
    EXPECT_FALSE(use("command")->isChecked());
    EXPECT_FALSE(editor("command")->isEnabled());
    // A required field the entry lacks is written with its default.
    ASSERT_TRUE(select(1, 1));
    EXPECT_TRUE(use("topic")->isChecked());
    EXPECT_FALSE(use("topic")->isEnabled());
    EXPECT_EQ(qobject_cast<QLineEdit *>(editor("topic"))->text(), "results");
    // Fields the center registers for a transport replace the built-in ones.
    ASSERT_TRUE(select(1, 2));
    EXPECT_EQ(editor("mode"), nullptr);
    EXPECT_EQ(qobject_cast<QSpinBox *>(editor("ttl"))->value(), 5);
    EXPECT_FALSE(use("ttl")->isChecked());
    // A double finer than the spin box and a text longer than the line edit stay in the advanced JSON.
    ASSERT_TRUE(select(1, 3));
    EXPECT_EQ(editor("min_length"), nullptr);
    EXPECT_EQ(editor("sensor_id"), nullptr);
    EXPECT_EQ(qobject_cast<QDoubleSpinBox *>(editor("high_hysteresis"))->value(), 2.5);
    EXPECT_EQ(extraJson()["min_length"], 1e-20);
    EXPECT_EQ(extraJson()["sensor_id"].get<std::string>().size(), longText.size());
    EXPECT_TRUE(optionsHint()->text().startsWith(QStringLiteral("有 2 个")));
}

TEST_F(EntryForm, CommitWritesWhatTheFormShows)
{
    open(R"({"triggers":[{"name":"a","type":"mongoose_tcp","listen_port":9000},
                         {"name":"b ","type":"mongoose_tcp","listen_port":9001}],
             "publishers":[{"name":"a","type":"udp","host":"127.0.0.1","port":5000}]})");
    ASSERT_TRUE(select(0, 0));
    touch();
    ASSERT_TRUE(commit());
    // Codec "default" and an untouched algorithm write nothing.
    EXPECT_EQ(document()["triggers"][0]["options"], json::object());

    // A name is unique within its own array only, compared with the other entry's name as stored.
    nameEdit()->setText(" b ");
    ASSERT_TRUE(commit());
    EXPECT_EQ(document()["triggers"][0]["name"], "b");
    EXPECT_EQ(list()->currentItem()->text(), QStringLiteral("启用 · 触发 · b\n短连接 TCP · 监听 0.0.0.0:9000"));
    ASSERT_TRUE(select(0, 1));
    nameEdit()->setText("b");
    EXPECT_FALSE(commit());
    EXPECT_EQ(banner()->text(), QStringLiteral("协议名称已存在：b"));
    nameEdit()->setText("a");
    ASSERT_TRUE(commit()); // the publisher "a" does not count

    // Choosing a codec writes it, with the framing a business codec needs; the codec list follows the algorithm.
    auto *algorithm = child<QComboBox>("protocolAlgorithmCombo");
    EXPECT_LT(codecCombo()->findData("kvrtA_codec"), 0);
    algorithm->setCurrentIndex(algorithm->findData(1));
    pick(typeCombo(), "persistent_tcp");
    pick(codecCombo(), "kvrtA_codec");
    ASSERT_TRUE(commit());
    const json &options = document()["triggers"][1]["options"];
    EXPECT_EQ(options["codec_type"], "kvrtA_codec");
    EXPECT_EQ(options["request_framing"], "raw");
    EXPECT_EQ(options["algorithm_type"], "1");

    // Codec and algorithm belong to their combos, not to the advanced JSON.
    extra()->setPlainText(R"({"codec_type":"x"})");
    EXPECT_FALSE(commit());
    EXPECT_EQ(banner()->text(), QStringLiteral("高级 Options JSON 中不要重复“算法”或“报文编解码”字段，请使用上方控件"));
}

TEST_F(EntryForm, AddingThroughTheSeam)
{
    open(R"({"triggers":[],"publishers":[]})");
    add(0, "mongoose_tcp", "first");
    add(0, "mongoose_tcp", "second");
    EXPECT_EQ(document()["triggers"][0]["listen_port"], 9000);
    EXPECT_EQ(document()["triggers"][1]["listen_port"], 9001);
    EXPECT_EQ(document()["triggers"][1]["options"]["algorithm_type"], "1");
    EXPECT_EQ(nameEdit()->text(), "second"); // the new entry is selected

    ASSERT_TRUE(select(0, 0));
    enabledBox()->setChecked(false);
    add(0, "mongoose_tcp", "third"); // commits the disabled first trigger before it looks for a port
    EXPECT_EQ(document()["triggers"][0]["enabled"], false);
    EXPECT_EQ(document()["triggers"][2]["listen_port"], 9000);

    add(1, "udp", "out");
    const json &udp = document()["publishers"][0];
    EXPECT_EQ(udp["host"], "127.0.0.1");
    EXPECT_EQ(udp["port"], 5000);
    EXPECT_EQ(udp["timeout_ms"], 1000);
    EXPECT_FALSE(udp.contains("default_target"));
    // A type that serves only docking gets that algorithm.
    add(0, "ndc", "dock");
    EXPECT_EQ(document()["triggers"][3]["options"]["algorithm_type"], "3");
    EXPECT_EQ(document()["triggers"][3]["default_target"], "virt_0");
}

TEST_F(EntryForm, RefusedTemplateKeepsTheShownEntry)
{
    open(R"({"triggers":[{"name":"t","type":"tcp"}],"publishers":[{"name":"p","type":"udp","host":"127.0.0.1"}]})");
    ASSERT_TRUE(select(0, 0));
    add(1, "udp", "x", "trigger_kvrt_a"); // a trigger template offered for a publisher
    EXPECT_EQ(banner()->text(), QStringLiteral("所选模板无效，请重新创建"));
    EXPECT_EQ(dialog->selectedEntryDirection(), 0);
    nameEdit()->setText("renamed");
    ASSERT_TRUE(commit());
    EXPECT_EQ(document()["triggers"][0]["name"], "renamed");
    EXPECT_EQ(document()["publishers"][0]["name"], "p");
    EXPECT_EQ(document()["publishers"].size(), 1u);
}

TEST_F(EntryForm, AddingRefusesANonArray)
{
    open(R"({"triggers":[],"publishers":[]})");
    child<QTabWidget>("protocolEditorTabs")->setCurrentIndex(1);
    child<QPlainTextEdit>("protocolRawJson")->setPlainText(R"({"triggers":{},"publishers":[]})");
    add(0, "mongoose_tcp", "x");
    // The full JSON is taken first (it does not normalise, so the visual editor is blocked); the add then meets a
    // "triggers" that is no array and leaves it alone.
    EXPECT_TRUE(dialog->isDraftInvalid());
    EXPECT_EQ(banner()->text(), QStringLiteral("配置中的 triggers 不是数组，请先在完整 JSON 中修复"));
    EXPECT_EQ(document()["triggers"], json::object());
}

// Port 9001 is what the center reads as "no port" for Modbus and Korvane publishers; an explicit 9001 survives.
TEST_F(EntryForm, ExplicitPort9001Survives)
{
    open(R"({"triggers":[],"publishers":[{"name":"m","type":"modbus","host":"127.0.0.1","port":1600},
              {"name":"l","type":"legacy_modbus","port":502},
              {"name":"k","type":"korvane_tallyform","host":"10.0.0.1","port":8080}]})");
    for (int index : {0, 1, 2}) {
        ASSERT_TRUE(select(1, index));
        portSpin()->setValue(9001);
        ASSERT_TRUE(commit()) << banner()->text().toStdString();
    }
    const json &publishers = document()["publishers"];
    EXPECT_EQ(publishers[0]["options"]["modbus_port"], 9001);
    EXPECT_EQ(publishers[1]["options"]["modbus_port"], 9001);
    EXPECT_EQ(publishers[2]["options"]["target_port"], 9001);
    for (const json &publisher : publishers)
        EXPECT_EQ(rq6protocols::publisherEndpointPort(publisher), 9001) << publisher.dump();
    saveAndReload();
    for (int index : {0, 1, 2}) {
        ASSERT_TRUE(select(1, index));
        EXPECT_EQ(portSpin()->value(), 9001) << index;
        EXPECT_TRUE(list()->currentItem()->text().endsWith(":9001")) << list()->currentItem()->text().toStdString();
    }
}

// A group name that two groups share does not identify a group: the form shows, and saves, the id.
TEST_F(EntryForm, SharedGroupNameShowsTheId)
{
    std::string shared;
    std::string unique;
    center->editState([&](FakeCenterState &s) {
        s.groups[1].info.set_display_name("Dock"); // the sample named the first one Dock too
        shared = s.groups[0].info.camera_id();
    });
    open(R"({"triggers":[{"name":"a","type":"tcp","default_target":")" + shared + R"("}],"publishers":[]})");
    ASSERT_TRUE(select(0, 0));
    auto *target = child<QLineEdit>("protocolTargetNameEdit");
    EXPECT_EQ(target->text().toStdString(), shared);
    touch();
    ASSERT_TRUE(commit());
    EXPECT_EQ(document()["triggers"][0]["default_target"], shared);

    center->editState([&](FakeCenterState &s) { s.groups[1].info.set_display_name("Pallet"); });
    dialog->refreshFromCenter();
    idle();
    ASSERT_TRUE(select(0, 0));
    EXPECT_EQ(target->text(), "Dock");
}

TEST_F(EntryForm, RuleSavedInTheEditorBecomesAType)
{
    open(R"({"triggers":[],"publishers":[{"name":"p","type":"udp","host":"127.0.0.1","port":5000}]})");
    ASSERT_TRUE(select(1, 0));
    EXPECT_LT(typeCombo()->findData("rule_forward"), 0);
    dialog->show();
    dialog->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto *b : dialog->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("管理自定义协议类型…"))
            b->click();
    auto *editor = dialog->findChild<RuleProtocolEditorDialog *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    waitUntilIdle(*editor);
    editor->findChild<QLineEdit *>("protocolRuleFileNameEdit")->setText("rule_forward.json");
    editor->findChild<QPlainTextEdit *>("protocolRuleContentEdit")
        ->setPlainText(R"({"id":"rule_forward","display_name":"Rule forward","forward":{"template":"${result}"}})");
    editor->findChild<QPushButton *>("protocolRuleSaveButton")->click();
    waitUntilIdle(*editor);
    idle();
    EXPECT_GE(typeCombo()->findData("rule_forward"), 0) << banner()->text().toStdString();
    EXPECT_EQ(document()["publishers"][0]["name"], "p"); // the draft is untouched
}

TEST_F(EntryForm, CombosKeepValuesTheyCannotOffer)
{
    open(R"({"triggers":[{"name":"a","type":"gone_tcp","listen_port":9100,"options":{"codec_type":"mystery"}},
                         {"name":"b","type":"tcp","default_target":"Dock A"}],
             "publishers":[{"name":"p","type":"ndc","host":"127.0.0.1"}]})");
    ASSERT_TRUE(select(0, 0));
    EXPECT_EQ(typeCombo()->currentText(), QStringLiteral("gone_tcp（未注册、已删除或与算法不兼容）"));
    EXPECT_EQ(codecCombo()->currentText(), QStringLiteral("mystery（未注册或已删除）"));
    EXPECT_EQ(summary()->property("role").toString(), "bannerErr");
    EXPECT_EQ(summary()->text(), QStringLiteral("协议类型 gone_tcp 未在当前中台注册，可能已删除或名称有误。"));
    ASSERT_TRUE(select(0, 1));
    EXPECT_EQ(summary()->text(), QStringLiteral("链路：客户端 → 0.0.0.0:9000 监听 → mongoose_tcp → Dock A / 通用算法 Kestrune (0)"));
    ASSERT_TRUE(select(1, 0));
    EXPECT_EQ(typeCombo()->currentText(), QStringLiteral("ndc（方向不匹配）"));
    // The codec belongs to triggers: a publisher's codec combo changes nothing.
    const QString before = extra()->toPlainText();
    codecCombo()->setCurrentIndex(codecCombo()->count() - 1);
    EXPECT_EQ(extra()->toPlainText(), before);
    // The direction conflict keeps the edited publisher selected.
    ASSERT_TRUE(select(0, 0));
    EXPECT_EQ(dialog->selectedEntryDirection(), 1);
    EXPECT_EQ(banner()->text(), QStringLiteral("方向冲突：ndc 只注册为触发监听协议。"));
}

TEST_F(EntryForm, WithoutACatalogueTheFormOffersBuiltInChoices)
{
    center->editState([](FakeCenterState &s) {
        s.protocol.clear_trigger_protocols();
        s.protocol.clear_publisher_protocols();
        s.protocol.clear_interceptors();
        s.rules.clear(); // a rule file would register a type
    });
    open(R"({"triggers":[{"name":"a","type":"tcp"}],"publishers":[{"name":"p","type":"udp","host":"127.0.0.1"}]})");
    ASSERT_TRUE(select(1, 0));
    QStringList types;
    for (int i = 0; i < typeCombo()->count(); ++i)
        types << typeCombo()->itemData(i).toString();
    EXPECT_EQ(types, (QStringList{"mongoose_tcp", "http", "udp", "tcp_forward", "modbus", "legacy_modbus",
                                  "korvane_tallyform"}));
    EXPECT_TRUE(codecCombo()->isEditable());
    // A typed codec is taken as typed.
    ASSERT_TRUE(select(0, 0));
    codecCombo()->setEditText("my_codec");
    EXPECT_EQ(ProtocolConfigDialog::comboValue(codecCombo()), "my_codec");
    emit codecCombo()->lineEdit()->editingFinished();
    list()->setCurrentRow(1);
    EXPECT_EQ(document()["triggers"][0]["options"]["codec_type"], "my_codec");
}

TEST_F(EntryForm, EmptyDraftClearsTheForm)
{
    open(R"({"triggers":[],"publishers":[]})");
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(dialog->selectedEntryIndex(), -1);
    EXPECT_FALSE(nameEdit()->isEnabled());
    EXPECT_EQ(summary()->text(), QStringLiteral("选择左侧协议进行编辑。模板只负责创建，不会覆盖后续自定义参数。"));
    dialog->deleteSelected();
    EXPECT_EQ(banner()->text(), QStringLiteral("请选择要删除的协议"));
}

// Under an algorithm filter, the creation dialog's registered types hold a user's rule type that lists no algorithm
// (for every algorithm) but not the generic long-connection trigger, whose entry without a codec the filter would
// hide; the rule type added stays listed and chosen in the form.
TEST_F(EntryForm, EveryOfferedTypeCanBeChosen)
{
    center->editState([](FakeCenterState &s) {
        for (auto [cap, name, direction] : {std::tuple{s.protocol.add_trigger_protocols(), "rule_trigger", "trigger"},
                                            {s.protocol.add_publisher_protocols(), "rule_forward", "forward"}}) {
            cap->set_name(name);
            cap->set_display_name(std::string("Rule ") + direction);
            cap->set_category("custom");
            cap->set_direction(direction);
        }
    });
    const struct {
        int algorithm;
        QStringList triggers, publisherRules;
    } cases[] = {
        {1, {"rule_trigger|Rule trigger"}, {"rule_forward|Rule forward"}},
        {3, {"ndc|NDC", "rule_trigger|Rule trigger"}, {"rule_forward|Rule forward"}},
    };
    for (const auto &c : cases) {
        open(R"({"triggers":[],"publishers":[]})", c.algorithm);
        QStringList offered[2];
        dialog->setCreationRunner([&offered](int direction, const ProtocolConfigDialog::ProtocolConfigSnapshotInfo &caps,
                                             const json &draft, QWidget *, bool filterActive,
                                             ProtocolCreationChoice &choice) {
            ProtocolCreationDialog creation(direction, caps, draft, nullptr, filterActive);
            auto *list = creation.findChild<QListWidget *>("protocolCreationCapabilityList");
            for (int i = 0; i < list->count(); ++i) {
                const QString type = list->item(i)->data(Qt::UserRole + 2).toString();
                if (direction == 0 || type.startsWith("rule_"))
                    offered[direction] << type + "|" + list->itemWidget(list->item(i))->findChild<QLabel *>()->text();
            }
            choice = {direction == 0 ? "r" : "f", direction == 0 ? "rule_trigger" : "rule_forward", false, {}};
            return true;
        });
        dialog->addTrigger();
        dialog->addPublisher();
        EXPECT_EQ(offered[0], c.triggers) << c.algorithm;
        EXPECT_EQ(offered[1], c.publisherRules) << c.algorithm;
        EXPECT_EQ(list()->count(), 2) << c.algorithm; // both added entries stay listed under the filter
        for (int direction : {0, 1}) {
            ASSERT_TRUE(select(direction, 0)) << c.algorithm << direction;
            EXPECT_EQ(typeCombo()->currentData().toString(), direction == 0 ? "rule_trigger" : "rule_forward")
                << c.algorithm;
        }
    }
}

// Each type the creation dialog offers, from either page, becomes an entry that the form shows as chosen, that the
// draft accepts and that the center stores: for the fake center's own catalogue, which registers Modbus under its
// alias "modbus_tcp" for Skidlens only, and for the sample catalogue, without and with an algorithm filter.
TEST_F(EntryForm, EveryOfferedTypeMakesAnEntryTheCenterStores)
{
    FakeCenter fresh;
    ASSERT_TRUE(fresh.start());
    const auto ownCatalogue = fresh.state().protocol;
    enum Catalogue { Own, Sample, OtherCase };
    const struct {
        const char *name;
        Catalogue catalogue;
        int algorithm;
        std::vector<std::string> someTypes; // stored types that must be among the entries
    } cases[] = {
        {"own catalogue", Own, -1, {"tcp_trigger", "modbus"}},
        {"own catalogue, Skidlens", Own, 1, {"modbus"}},
        {"sample catalogue", Sample, -1, {"mongoose_tcp", "modbus", "mqtt_bridge"}},
        {"sample catalogue, Skidlens", Sample, 1, {"persistent_tcp", "mqtt_bridge"}},
        {"sample catalogue, docking", Sample, 3, {"ndc"}},
        {"other case catalogue", OtherCase, -1, {"ndc", "NDC", "http", "HTTP", "persistent_tcp"}},
        {"other case catalogue, Skidlens", OtherCase, 1, {"persistent_tcp", "mongoose_tcp", "http", "HTTP", "modbus"}},
        {"other case catalogue, docking", OtherCase, 3, {"ndc", "NDC", "http", "HTTP"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        center->editState([&](FakeCenterState &s) {
            if (c.catalogue == Own)
                s.protocol.CopyFrom(ownCatalogue);
            else if (c.catalogue == Sample)
                installCatalogue(s);
            else
                installOtherCaseCatalogue(s);
        });
        open(R"({"triggers":[],"publishers":[]})", c.algorithm);
        // Before any entry is chosen the form names no conflict: its type is one this center offers here, or none.
        const QString empty = typeCombo()->currentText();
        EXPECT_FALSE(empty.endsWith(QStringLiteral("（未注册、已删除或与算法不兼容）")) ||
                     empty.endsWith(QStringLiteral("（方向不匹配）")))
            << empty.toStdString();
        int created = 0;
        for (int direction : {0, 1}) {
            for (int k = 0;; ++k) {
                bool offered = false;
                dialog->setCreationRunner([&](int d, const ProtocolConfigDialog::ProtocolConfigSnapshotInfo &caps,
                                              const json &draft, QWidget *, bool filterActive,
                                              ProtocolCreationChoice &choice) {
                    ProtocolCreationDialog creation(d, caps, draft, nullptr, filterActive);
                    int seen = 0;
                    for (const char *name : {"protocolCreationTemplateList", "protocolCreationCapabilityList"}) {
                        auto *items = creation.findChild<QListWidget *>(name);
                        for (int i = 0; i < items->count() && !offered; ++i) {
                            const auto *item = items->item(i);
                            if (!(item->flags() & Qt::ItemIsEnabled) || seen++ != k)
                                continue;
                            const QString templateId = item->data(Qt::UserRole + 1).toString();
                            choice = {QStringLiteral("e%1_%2").arg(d).arg(k), item->data(Qt::UserRole + 2).toString(),
                                      !templateId.isEmpty(), templateId};
                            offered = true;
                        }
                    }
                    return offered;
                });
                if (direction == 0)
                    dialog->addTrigger();
                else
                    dialog->addPublisher();
                if (!offered)
                    break;
                ++created;
                const json &entry = document()[direction == 0 ? "triggers" : "publishers"].back();
                SCOPED_TRACE(entry.dump());
                ASSERT_FALSE(dialog->isDraftInvalid()) << banner()->text().toStdString();
                // The filtered list shows the entry just made, and the form shows its registered type.
                EXPECT_TRUE(select(direction, static_cast<int>(document()[direction == 0 ? "triggers" : "publishers"].size()) - 1));
                EXPECT_EQ(typeCombo()->currentData().toString().toStdString(), entry["type"]);
                if (direction == 0 && entry["options"].contains("codec_type")) {
                    EXPECT_EQ(codecCombo()->currentData().toString().toStdString(), entry["options"]["codec_type"]);
                }
                const QString shown = typeCombo()->currentText();
                EXPECT_FALSE(shown.endsWith(QStringLiteral("（未注册、已删除或与算法不兼容）")) ||
                             shown.endsWith(QStringLiteral("（方向不匹配）")))
                    << shown.toStdString();
                touch();
                EXPECT_TRUE(commit()) << banner()->text().toStdString();
            }
        }
        ASSERT_GT(created, 0);
        saveAndReload();
        const json stored = json::parse(center->state().protocol.config_json());
        std::set<std::string> types;
        for (const char *key : {"triggers", "publishers"})
            for (const json &entry : stored[key])
                types.insert(entry["type"].get<std::string>());
        EXPECT_EQ(stored["triggers"].size() + stored["publishers"].size(), std::size_t(created));
        for (const auto &type : c.someTypes)
            EXPECT_TRUE(types.count(type)) << type;
    }
}

// A switch the form refuses (its entry has no name) leaves the highlighted row on the entry the form still shows,
// also when the switch came from a click, whose selection lands after the change signal.
TEST_F(EntryForm, RefusedSwitchKeepsTheShownRowHighlighted)
{
    open(R"({"triggers":[{"name":"a","type":"tcp","listen_port":9100},
                         {"name":"b","type":"tcp","listen_port":9101}]})");
    dialog->show();
    ASSERT_TRUE(select(0, 0));
    nameEdit()->setText("");
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(list()->item(1)).center());
    const auto highlighted = [this] {
        const auto items = list()->selectedItems();
        return items.size() == 1 ? list()->row(items.front()) : -1;
    };
    QDeadlineTimer deadline(20000);
    while (highlighted() != 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(highlighted(), 0);
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(dialog->selectedEntryIndex(), 0);
    EXPECT_EQ(banner()->text(), QStringLiteral("协议名称不能为空"));
    EXPECT_EQ(nameEdit()->text(), ""); // the pending edit stays for the user to finish
}
