/*
 * Runs the real configuration dialog against a FakeCenter and checks what it shows, what it sends
 * and when it refuses. open() builds the dialog and waits for its first load; a test then types
 * into the full-JSON view, saves, resets or refreshes, lets idle() wait for the background job,
 * and reads the banner, the draft and the requests the center recorded. Writes carry the revision
 * of the last snapshot, which is how a change made elsewhere in between is noticed. Failures and
 * delays are injected after open() unless the first load itself is meant to meet them.
 */
#include "protocols/ProtocolConfigDialog.h"

#include "app/i18n/LanguageManager.h"
#include "app/TranslationTestEnvironment.h"
#include "msg.pb.h"
#include "protocols/ProtocolJson.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/ProtocolSample.h"

#include "DialogTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using rq6test::FakeCenter;
using rq6test::FakeCenterState;
using nlohmann::json;

namespace {

// Each row holds the Chinese source text, then English and Japanese. The environment starts in
// zh-CN, so tests that do not switch the language compare with the source texts.
const FixtureText kTexts[] = {
    {"正在加载协议配置…", "Loading the protocol configuration…", "プロトコル設定を読み込み中…"},
    {"已加载 %1:%2 的协议配置", "Loaded the protocol configuration of %1:%2", "%1:%2 のプロトコル設定を読み込みました"},
};

::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
    {"protocols_config_dialog_test", QStringLiteral("protocols_config_dialog_test"), kTexts,
     static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {}}));

class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application, so it comes before anything else.
        testApplication();
        rq6test::FakeCenterOptions options;
        options.groups = 2;
        center = std::make_unique<FakeCenter>(options);
        // A fatal failure in SetUp() keeps the test body from running, so no test meets a center
        // that did not start.
        ASSERT_TRUE(center->start());
        center->editState([](FakeCenterState &s) { rq6test::installProtocolSample(s); });
    }

    // -1 means the running center's port. A test that has stopped the center passes the port it
    // read beforehand.
    void open(int port = -1)
    {
        dialog = std::make_unique<ProtocolConfigDialog>(QString::fromStdString(center->host()),
                                                        static_cast<quint16>(port > 0 ? port : center->port()));
        // Replaces the modal question box, which would block the test: it notes the title and
        // gives the answer set in the fixture.
        dialog->setConfirmation([this](QWidget *, const QString &title, const QString &, bool) {
            questions << title;
            return answer;
        });
        idle();
    }

    void idle() { waitUntilIdle(*dialog); }

    template <typename T> T *child(const char *name) { return dialog->findChild<T *>(QString::fromLatin1(name)); }
    QLabel *banner() { return child<QLabel>("protocolStatusBanner"); }
    QPlainTextEdit *raw() { return child<QPlainTextEdit>("protocolRawJson"); }
    // Finds a button by its visible text, so it depends on the language in use; the result is
    // nullptr if none matches.
    QPushButton *buttonNamed(const QString &text)
    {
        for (auto *b : dialog->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    void save()
    {
        dialog->saveAndApply();
        idle();
    }
    // Apply and reset share one request type, so this reads the calls of either method. Calls pile
    // up until clearCalls(), so a second save is found at the next index.
    std::vector<algPlatformGrpc::ApplyProtocolConfigRequest> requests(const char *method)
    {
        std::vector<algPlatformGrpc::ApplyProtocolConfigRequest> list;
        for (const auto &call : center->calls(FakeCenter::centerMethod(method)))
            list.push_back(call.request<algPlatformGrpc::ApplyProtocolConfigRequest>());
        return list;
    }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(center->port()); }
    // Types into the full-JSON view as a user would: the draft becomes dirty with text pending.
    void typeRaw(const QString &text) { raw()->setPlainText(text); }

    // Members are destroyed in reverse order, so the dialog, which may still have a call running,
    // goes before the center.
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<ProtocolConfigDialog> dialog;
    QStringList questions;
    bool answer = true;
};

} // namespace

TEST_F(ConfigDialog, LoadsNormalisedCleanDraft)
{
    open();
    EXPECT_EQ(banner()->text(), QStringLiteral("已加载 %1 的协议配置").arg(endpoint()));
    EXPECT_EQ(banner()->property("role").toString(), "bannerOk");
    const ProtocolDraft &draft = dialog->currentDraft();
    EXPECT_FALSE(draft.dirty);
    EXPECT_FALSE(dialog->isDraftInvalid());
    // The singular trigger became a list, older shapes migrated, unknown members kept.
    EXPECT_EQ(draft.document["triggers"].size(), 1u);
    EXPECT_EQ(draft.document["triggers"][0]["listen_port"], 9000);
    EXPECT_EQ(draft.document["triggers"][0]["type"], "mongoose_tcp");
    EXPECT_EQ(draft.document["triggers"][0]["options"]["algorithm_type"], "3");
    EXPECT_EQ(draft.document["publishers"][0]["port"], 8080);
    EXPECT_EQ(draft.document["publishers"][0]["extra_flag"], 1);
    EXPECT_EQ(draft.document["publishers"][0]["options"]["mode"], "push");
    EXPECT_EQ(draft.document["publishers"][1]["type"], "persistent_tcp");
    EXPECT_EQ(draft.document["vendor_note"]["kept"], true);
    EXPECT_EQ(child<QListWidget>("protocolList")->count(), 3);
    EXPECT_TRUE(buttonNamed("保存并应用")->isEnabled());
}

TEST_F(ConfigDialog, SaveCarriesRevisionAndUsesTheReadBack)
{
    open();
    save();
    auto applied = requests("ApplyProtocolConfig");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].expected_revision(), "rev-1");
    EXPECT_TRUE(applied[0].reset_runtime());
    EXPECT_TRUE(applied[0].save_to_file());
    json sent;
    ASSERT_TRUE(rq6protocols::parseProtocolJson(applied[0].config_json(), sent));
    EXPECT_EQ(sent.dump(), applied[0].config_json()); // compact
    EXPECT_EQ(sent, dialog->currentDraft().document);
    EXPECT_EQ(banner()->text(), QStringLiteral("协议配置已保存并重新注册"));
    // The revision comes from the snapshot read again after the write, not from the one loaded at
    // the start.
    EXPECT_EQ(dialog->currentSnapshot().revision, center->state().protocol.revision());
    const std::string readBackRevision = dialog->currentSnapshot().revision;
    EXPECT_NE(readBackRevision, "rev-1");

    save();
    applied = requests("ApplyProtocolConfig");
    ASSERT_EQ(applied.size(), 2u);
    // Sending "rev-1" again would have been a conflict, as the first save moved the center on.
    EXPECT_EQ(applied[1].expected_revision(), readBackRevision);
    EXPECT_EQ(banner()->text(), QStringLiteral("协议配置已保存并重新注册"));
}

TEST_F(ConfigDialog, ConflictKeepsDraftAndDirtyState)
{
    open();
    // The dialog still holds "rev-1", so its next save arrives with a stale revision.
    center->editState([](FakeCenterState &s) { s.protocol.set_revision("rev-other"); });
    typeRaw(R"({"triggers":[],"publishers":[],"mine":1})");
    save();
    EXPECT_EQ(banner()->text(),
              QStringLiteral("保存冲突：服务端协议配置已被其他窗口或进程更新。当前草稿已完整保留；请先备份完整 JSON，再刷新并合并。"));
    EXPECT_TRUE(dialog->currentDraft().dirty);
    // Saving first takes the pending text into the draft, and the refusal does not undo that.
    EXPECT_EQ(dialog->currentDraft().document["mine"], 1);
}

TEST_F(ConfigDialog, FailedReadBackKeepsOldRevision)
{
    open();
    typeRaw(R"({"triggers":[],"publishers":[],"mine":2})");
    rq6test::InjectedFailure failure;
    failure.code = 14;
    failure.message = "unavailable";
    // One failure, set after the load, hits just the read-back; the write before it succeeds. Code
    // 14 is gRPC's UNAVAILABLE.
    failure.times = 1;
    center->injectFailure(FakeCenter::centerMethod("GetProtocolConfig"), failure);
    save();
    EXPECT_EQ(banner()->text(),
              QStringLiteral("协议配置已保存并重新注册；回读快照失败，旧版本令牌已保留。继续修改前请先刷新。"));
    EXPECT_FALSE(dialog->currentDraft().dirty);
    EXPECT_EQ(dialog->currentSnapshot().revision, "rev-1");
    // The center has moved on but the dialog kept "rev-1", so this save ends in a conflict rather
    // than overwriting a state the dialog has not read.
    save();
    EXPECT_TRUE(banner()->text().startsWith(QStringLiteral("保存冲突：")));
}

TEST_F(ConfigDialog, ResetRunsWithoutStoring)
{
    open();
    typeRaw(R"({"triggers":[],"publishers":[],"mine":3})");
    dialog->resetRuntime();
    idle();
    const auto reset = requests("ResetProtocolConfig");
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_FALSE(reset[0].save_to_file());
    EXPECT_EQ(reset[0].expected_revision(), "rev-1");
    EXPECT_EQ(banner()->text(), QStringLiteral("已按当前配置重置运行时转发协议"));
    // Nothing was stored, so the draft still counts as unsaved and the center's revision stays as
    // it was.
    EXPECT_TRUE(dialog->currentDraft().dirty);
    EXPECT_EQ(dialog->currentDraft().document["mine"], 3);
    EXPECT_EQ(center->state().protocol.revision(), "rev-1");
}

TEST_F(ConfigDialog, StoppedCenter)
{
    const QString address = endpoint();
    const int port = center->port();
    center->stop();
    open(port);
    EXPECT_EQ(banner()->text(), QStringLiteral("连接中台失败：%1").arg(address));
    EXPECT_FALSE(banner()->toolTip().isEmpty());
    // Nothing was loaded, so there is no configuration to write back and both writes are switched
    // off.
    EXPECT_FALSE(buttonNamed("保存并应用")->isEnabled());
    EXPECT_FALSE(buttonNamed("重置运行时")->isEnabled());
}

TEST_F(ConfigDialog, SlowCenterMeetsTheDeadlineWhileTheInterfaceRuns)
{
    rq6test::InjectedFailure slow;
    // Far longer than the call's deadline, so that an answer the client waited for could not pass for the deadline
    // on a slow machine.
    slow.delayMs = 30000;
    center->injectFailure(FakeCenter::centerMethod("GetProtocolConfig"), slow);
    // The timer lives in the interface thread. If loading blocked that thread, ticks would stay
    // near zero; with 50 ms steps over at least 1100 ms about 22 are possible, so asking for more
    // than 5 leaves slack.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(50);
    QElapsedTimer clock;
    clock.start();
    open();
    const qint64 elapsed = clock.elapsed();
    // The lower bound shows that the call ran into its deadline rather than failing at once; the
    // upper one lies well below the 30 s delay.
    EXPECT_GE(elapsed, 1100);
    EXPECT_LT(elapsed, 15000);
    EXPECT_GT(ticks, 5); // the interface kept running meanwhile
    EXPECT_EQ(banner()->text(), QStringLiteral("连接中台失败：%1").arg(endpoint()));
}

TEST_F(ConfigDialog, BusyDialogRefusesToCloseAndDiesQuickly)
{
    open();
    rq6test::InjectedFailure slow;
    slow.delayMs = 2500;
    center->injectFailure(FakeCenter::centerMethod("ApplyProtocolConfig"), slow);
    // Shown first, since the isVisible() check after reject() would mean nothing for a hidden
    // dialog.
    dialog->show();
    dialog->saveAndApply();
    QApplication::processEvents();
    ASSERT_TRUE(dialog->isBusy());
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(banner()->text(), QStringLiteral("后台操作正在进行，完成后才能关闭此窗口。"));
    EXPECT_EQ(banner()->property("role").toString(), "bannerMuted");

    QElapsedTimer clock;
    clock.start();
    dialog.reset(); // joins the job within its deadline; its continuation never runs
    EXPECT_LT(clock.elapsed(), 1500); // the call is cancelled, not waited for
    // Would deliver a continuation still in the queue, which must not touch the destroyed dialog.
    QApplication::processEvents();
}

TEST_F(ConfigDialog, UnreadableTextsStayForRepair)
{
    // Well-formed JSON, yet an array and not an object, and nested so deeply that a parser using
    // one stack frame per level could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string &text : {std::string("{bad"), std::string("[]"), std::string(), deep}) {
        // Puts back a readable configuration each round, so that open() loads cleanly and "before"
        // is a good draft the bad text must not replace.
        center->editState([](FakeCenterState &s) { rq6test::installProtocolSample(s); });
        open();
        const json before = dialog->currentDraft().document;
        center->editState([&text](FakeCenterState &s) { s.protocol.set_config_json(text); });
        dialog->refreshFromCenter();
        idle();
        EXPECT_EQ(raw()->toPlainText().toStdString(), text) << text.substr(0, 10);
        EXPECT_TRUE(dialog->isRawJsonPending());
        EXPECT_EQ(dialog->currentDraft().document, before);
        EXPECT_FALSE(child<QListWidget>("protocolList")->isEnabled());
        // Index 1 is the full-JSON tab, where the text can be mended.
        EXPECT_EQ(child<QTabWidget>("protocolEditorTabs")->currentIndex(), 1);
        center->clearCalls();
        save();
        EXPECT_EQ(banner()->text(), QStringLiteral("完整 JSON 必须是合法的 JSON 对象"));
        EXPECT_TRUE(requests("ApplyProtocolConfig").empty());
    }
    typeRaw(R"({"triggers":[{"name":"fixed","type":"udp_trigger"}]})");
    save();
    const auto applied = requests("ApplyProtocolConfig");
    ASSERT_EQ(applied.size(), 1u);
    // Taking the text in adds the missing publishers list and the empty options.
    EXPECT_EQ(applied[0].config_json(), R"({"publishers":[],"triggers":[{"name":"fixed","options":{},"type":"udp_trigger"}]})");
}

TEST_F(ConfigDialog, LegacyRootIsFullJsonOnlyAndKept)
{
    center->editState([](FakeCenterState &s) { s.protocol.set_config_json(R"({"listen_port":9000})"); });
    open();
    EXPECT_TRUE(dialog->isDraftInvalid());
    // The text is a proper object, so nothing is pending; it is the shape of its root that the
    // list view cannot edit.
    EXPECT_FALSE(dialog->isRawJsonPending());
    EXPECT_EQ(dialog->currentDraft().document, json::parse(R"({"listen_port":9000})"));
    EXPECT_TRUE(banner()->text().startsWith(QStringLiteral("当前配置只能在完整 JSON 中安全编辑：")));
    EXPECT_FALSE(child<QListWidget>("protocolList")->isEnabled());
}

TEST_F(ConfigDialog, ArrayTextBlocksTabSwitchAndWholeDraftActions)
{
    open();
    auto *tabs = child<QTabWidget>("protocolEditorTabs");
    tabs->setCurrentIndex(1);
    typeRaw("[]");
    tabs->setCurrentIndex(0);
    // The switch to the list is taken back, since it would need a draft made from text that is no
    // object.
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(banner()->text(), QStringLiteral("完整 JSON 必须是合法的 JSON 对象"));
    center->clearCalls();
    // Cleared so that the next check sees the message of the reset and not the one left by the tab
    // switch.
    banner()->clear();
    dialog->resetRuntime();
    idle();
    EXPECT_EQ(banner()->text(), QStringLiteral("完整 JSON 必须是合法的 JSON 对象"));
    save();
    EXPECT_TRUE(requests("ApplyProtocolConfig").empty());
    EXPECT_TRUE(requests("ResetProtocolConfig").empty());
    typeRaw(R"({"triggers":[]})");
    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(ConfigDialog, SharedGroupNameKeepsTheId)
{
    center->editState([](FakeCenterState &s) {
        s.groups[0].info.set_display_name("Dock");
        s.groups[1].info.set_display_name("Dock");
        s.protocol.set_config_json(
            R"({"triggers":[{"name":"a","type":"tcp","default_target":")" + s.groups[0].info.camera_id() + R"("}]})");
    });
    open();
    save();
    const auto applied = requests("ApplyProtocolConfig");
    ASSERT_EQ(applied.size(), 1u);
    // With two groups named "Dock" the name would be ambiguous, so the id is sent.
    EXPECT_NE(applied[0].config_json().find(center->state().groups[0].info.camera_id()), std::string::npos);

    center->editState([](FakeCenterState &s) { s.groups[1].info.set_display_name("Pallet"); });
    // The reload brings in the changed group names; "Dock" is unique by then and replaces the id
    // in the next save.
    dialog->refreshFromCenter();
    idle();
    center->clearCalls();
    save();
    const auto renamed = requests("ApplyProtocolConfig");
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_NE(renamed[0].config_json().find("\"default_target\":\"Dock\""), std::string::npos);
}

// The muted role comes from the in-progress flag, not from the words of the translated text.
TEST_F(ConfigDialog, ProgressBannersAreMutedInEveryLanguage)
{
    rq6test::InjectedFailure slow;
    // The delay keeps the load running long enough for the progress banner to be checked right
    // after refreshFromCenter() returns.
    slow.delayMs = 400;
    center->injectFailure(FakeCenter::centerMethod("GetProtocolConfig"), slow);
    open();
    for (const char *language : {"zh-CN", "en-US"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        dialog->refreshFromCenter();
        EXPECT_EQ(banner()->text(), fixtureTranslationIn(kTexts, 2, QStringLiteral("正在加载协议配置…"), language));
        EXPECT_EQ(banner()->property("role").toString(), "bannerMuted") << language;
        idle();
        EXPECT_EQ(banner()->property("role").toString(), "bannerOk") << language;
    }
    // The loop ended in en-US. endpoint() already joins host and port, so a single placeholder
    // replaces "%1:%2".
    EXPECT_EQ(banner()->text(), QStringLiteral("Loaded the protocol configuration of %1").arg(endpoint()));
}

TEST_F(ConfigDialog, ConfirmationAnswersCancelToEscAndEnter)
{
    testApplication();
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        // Queued beforehand, because confirmProtocolAction() blocks in its own event loop and the
        // key press has to arrive from inside it.
        QTimer::singleShot(50, [key] {
            QWidget *box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        });
        // Return gives false just as Escape does, so the refusing button is the default one and a
        // careless key press confirms nothing.
        EXPECT_FALSE(ProtocolConfigDialog::confirmProtocolAction(nullptr, "t", "x", true)) << key;
    }
}

TEST_F(ConfigDialog, CenterMessagesShowLiterally)
{
    open();
    center->setReplyStatus(FakeCenter::centerMethod("ApplyProtocolConfig"), 13, "<b>boom</b>");
    save();
    // QLabel guesses the format by default and would render the tags; plain text shows them as
    // sent.
    EXPECT_EQ(banner()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(banner()->text().contains("<b>boom</b>")) << banner()->text().toStdString();
    EXPECT_EQ(child<QLabel>("protocolChainSummary")->textFormat(), Qt::PlainText);
}

TEST_F(ConfigDialog, AddsAnEntryFromATemplateOnAFreePort)
{
    open();
    // The creation dialog runs modally: pick the first template, keep its proposed name and create.
    QTimer::singleShot(100, [] {
        auto *creation = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(creation, nullptr);
        ASSERT_EQ(creation->objectName(), "protocolCreationDialog");
        creation->findChild<QPushButton *>("protocolCreationCreateButton")->click();
    });
    dialog->addTrigger();
    // These references point into the dialog's draft, so they are read before save(), which may
    // replace the document.
    const json &triggers = dialog->currentDraft().document["triggers"];
    ASSERT_EQ(triggers.size(), 2u);
    const json &added = triggers[1];
    EXPECT_EQ(added["name"], "json_trigger");
    EXPECT_EQ(added["type"], "mongoose_tcp");
    EXPECT_EQ(added["listen_port"], 9001); // 9000 is taken by the loaded trigger on 0.0.0.0
    EXPECT_EQ(added["options"]["algorithm_type"], "1");
    EXPECT_TRUE(dialog->currentDraft().dirty);
    EXPECT_EQ(banner()->text(), QStringLiteral("已添加协议草稿：json_trigger；保存并应用后生效"));
    save();
    EXPECT_NE(center->state().protocol.config_json().find("json_trigger"), std::string::npos);
}

TEST_F(ConfigDialog, UnsavedDraftIsAskedAboutBeforeItIsDropped)
{
    open();
    dialog->show();
    typeRaw(R"({"triggers":[],"publishers":[],"mine":4})");
    answer = false;
    center->clearCalls();
    dialog->refreshFromCenter();
    idle();
    dialog->reject();
    // Refreshing and closing each ask once; refused, the first sends no request and the second
    // leaves the dialog open.
    EXPECT_EQ(questions, (QStringList{QStringLiteral("放弃未保存修改"), QStringLiteral("放弃未保存修改")}));
    EXPECT_EQ(center->callCount(FakeCenter::centerMethod("GetProtocolConfig")), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->currentDraft().dirty);

    answer = true;
    dialog->refreshFromCenter();
    idle();
    EXPECT_FALSE(dialog->currentDraft().dirty);
    EXPECT_FALSE(dialog->currentDraft().document.contains("mine"));
    questions.clear();
    dialog->reject();
    EXPECT_TRUE(questions.isEmpty()); // a clean dialog closes without a question
    EXPECT_FALSE(dialog->isVisible());
}

// A draft the dialog calls invalid is refused with its reason, by save and reset alike, and stays unsaved; once the
// user mends it, the same save goes out and says it was stored.
TEST_F(ConfigDialog, InvalidDraftIsNeverSent)
{
    open();
    dialog->show();
    const std::string stored = center->state().protocol.config_json();
    auto *tabs = child<QTabWidget>("protocolEditorTabs");
    tabs->setCurrentIndex(1);
    // Valid JSON, so the tab switch takes it in, but port 70000 makes the resulting draft invalid.
    typeRaw(R"({"triggers":[],"publishers":[{"name":"plc","type":"tcp","host":"127.0.0.1","port":70000}]})");
    tabs->setCurrentIndex(0);
    ASSERT_TRUE(dialog->isDraftInvalid());
    const QString reason = banner()->text();
    EXPECT_TRUE(reason.contains("port is outside 1..65535")) << reason.toStdString();
    center->clearCalls();
    // Both writes have the same signature, so pointers to members let one loop check them.
    for (const auto &write : {&ProtocolConfigDialog::saveAndApply, &ProtocolConfigDialog::resetRuntime}) {
        // An old message left in place could pass for the refusal expected below.
        banner()->clear();
        (dialog.get()->*write)();
        idle();
        EXPECT_EQ(banner()->text(), QStringLiteral("当前草稿无效，未发送到中台：%1").arg(reason));
        EXPECT_EQ(banner()->property("role").toString(), "bannerErr");
    }
    EXPECT_TRUE(requests("ApplyProtocolConfig").empty());
    EXPECT_TRUE(requests("ResetProtocolConfig").empty());
    EXPECT_EQ(center->state().protocol.config_json(), stored);
    answer = false;
    dialog->reject();
    EXPECT_EQ(questions, QStringList{QStringLiteral("放弃未保存修改")});
    EXPECT_TRUE(dialog->isVisible());

    typeRaw(R"({"triggers":[],"publishers":[{"name":"plc","type":"tcp","host":"127.0.0.1","port":7000}]})");
    // save() takes the mended text in itself, with no tab switch needed.
    save();
    EXPECT_EQ(banner()->text(), QStringLiteral("协议配置已保存并重新注册"));
    EXPECT_NE(center->state().protocol.config_json().find("7000"), std::string::npos);
}
