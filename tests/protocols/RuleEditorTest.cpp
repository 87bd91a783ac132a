/*
 * Drives the rule editor dialog through its child widgets while a fake center answers its calls. A
 * test seeds the center's rules, opens the dialog, selects or clicks, then compares what the
 * widgets show with the requests the center recorded and the rules it now holds. The dialog works
 * in the background, so the helpers wait for it to become idle before returning; a test that needs
 * the busy state presses the button directly. Confirmation questions go to a callback that records
 * the title and returns a preset answer. Clearing the recorded calls separates the step under test
 * from the requests made while opening.
 */
#include "protocols/RuleProtocolEditorDialog.h"

#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "DialogTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using rq6test::FakeCenter;
using rq6test::FakeCenterState;

namespace {

// The baseline that validates without errors. It has an id, whose absence is an error, and a
// forward section; having neither forward nor trigger is a warning.
const char *kGoodRule = R"({"id":"good","display_name":"Good","forward":{"template":"${result}"}})";

class RuleEditor : public ::testing::Test {
protected:
    // The application object has to exist before a widget is created. A center that fails to start
    // ends the test here, before its body runs. Clearing the rules first makes the row counts
    // depend only on the two files added below.
    void SetUp() override
    {
        testApplication();
        ASSERT_TRUE(center.start());
        center.editState([](FakeCenterState &s) {
            s.rules.clear();
            s.rules["a.json"].content = kGoodRule;
            s.rules["b.json"].content = R"({"id":"b","trigger":{"reply":"OK"}})";
        });
    }

    // May be called repeatedly in one test; the new dialog then replaces the old one. The callback
    // reads the answer when a question is asked, so a test can change it after opening. The final
    // wait lets the first listing arrive before rows are read.
    void open()
    {
        dialog = std::make_unique<RuleProtocolEditorDialog>(QString::fromStdString(center.host()), center.port());
        dialog->setConfirmation([this](QWidget *, const QString &title, const QString &, bool) {
            questions << title;
            return answer;
        });
        idle();
    }

    // Runs the event loop until the worker is idle, follow-up jobs included.
    void idle() { waitUntilIdle(*dialog); }

    // The dialog's object names are a contract with these tests: findChild returns null for an
    // unknown name or another widget type, and the helpers below use the result directly.
    template <typename T> T *child(const char *name) { return dialog->findChild<T *>(QString::fromLatin1(name)); }
    QString bannerText() { return child<QLabel>("protocolRuleStatusBanner")->text(); }
    QString bannerRole() { return child<QLabel>("protocolRuleStatusBanner")->property("role").toString(); }
    QString diagnostics() { return child<QTextEdit>("protocolRuleDiagnosticsView")->toPlainText(); }
    // Needed where colour or escaping matters, since the plain text has lost both.
    QString diagnosticsHtml() { return child<QTextEdit>("protocolRuleDiagnosticsView")->toHtml(); }
    QListWidget *list() { return child<QListWidget>("protocolRuleList"); }
    QLineEdit *nameEdit() { return child<QLineEdit>("protocolRuleFileNameEdit"); }
    QPlainTextEdit *contentEdit() { return child<QPlainTextEdit>("protocolRuleContentEdit"); }
    // QPushButton::click does nothing on a disabled button, so a step that seems to have no effect
    // may mean the button was not enabled.
    void click(const char *button)
    {
        child<QPushButton>(button)->click();
        idle();
    }
    // Matches on the file name stored in the item's data, not on the row's visible text. An
    // unknown name leaves the selection as it is.
    void select(const QString &file)
    {
        for (int i = 0; i < list()->count(); ++i) {
            if (list()->item(i)->data(Qt::UserRole + 1).toString() == file)
                list()->setCurrentRow(i);
        }
        idle();
    }
    // Validating and saving use the same call and differ only in validate_only, so this returns
    // both kinds, in the order recorded.
    std::vector<algPlatformGrpc::SaveProtocolRuleRequest> saves()
    {
        std::vector<algPlatformGrpc::SaveProtocolRuleRequest> requests;
        for (const auto &call : center.calls(FakeCenter::centerMethod("SaveProtocolRule")))
            requests.push_back(call.request<algPlatformGrpc::SaveProtocolRuleRequest>());
        return requests;
    }

    // Declared before the dialog because members are destroyed in reverse order: the dialog goes
    // first, while the center still exists.
    FakeCenter center;
    std::unique_ptr<RuleProtocolEditorDialog> dialog;
    QStringList questions;
    bool answer = true;
};

} // namespace

TEST_F(RuleEditor, ListsAndValidatesAnOpenedRuleWithoutAClick)
{
    open();
    EXPECT_EQ(bannerText(), QStringLiteral("自定义协议共 2 份"));
    ASSERT_EQ(list()->count(), 2);
    select("a.json");
    EXPECT_EQ(nameEdit()->text(), "a.json");
    EXPECT_EQ(contentEdit()->toPlainText(), kGoodRule);
    EXPECT_FALSE(dialog->isDirty());
    EXPECT_EQ(bannerText(), QStringLiteral("校验通过"));
    EXPECT_TRUE(diagnostics().contains(QStringLiteral("校验通过：协议 id = good")));
    const auto requests = saves();
    // Exactly one request: selecting the row validates once, and opening the dialog sends none.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].validate_only());
    EXPECT_EQ(requests[0].file_name(), "a.json");
}

TEST_F(RuleEditor, SaveWithWarningsAndFailedSave)
{
    open();
    select("a.json");
    // Attached after the selection, so the count covers the two saves only. The accepted save
    // raises it to 1 and the refused one must leave it there.
    QSignalSpy changed(dialog.get(), &RuleProtocolEditorDialog::rulesChanged);
    contentEdit()->setPlainText(R"({"id":"good"})"); // no section: a warning only
    EXPECT_TRUE(dialog->isDirty());
    EXPECT_TRUE(child<QPushButton>("protocolRuleSaveButton")->text().endsWith(" *"));
    click("protocolRuleSaveButton");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(dialog->isDirty());
    EXPECT_EQ(bannerRole(), "bannerOk");
    // Both colours have to appear, because a save with warnings shows its success line next to the
    // warning.
    EXPECT_TRUE(diagnosticsHtml().contains("#4ade80", Qt::CaseInsensitive));
    EXPECT_TRUE(diagnosticsHtml().contains("#fbbf24", Qt::CaseInsensitive));
    EXPECT_TRUE(diagnostics().contains("rule defines neither forward nor trigger"));

    contentEdit()->setPlainText(R"({"forward":{}})"); // no id: the center refuses it
    click("protocolRuleSaveButton");
    EXPECT_EQ(changed.count(), 1);
    // A refused save must leave the text marked as unsaved, or closing could drop it without a
    // question.
    EXPECT_TRUE(dialog->isDirty());
    EXPECT_EQ(bannerRole(), "bannerErr");
    EXPECT_TRUE(bannerText().startsWith(QStringLiteral("保存失败：")));
    EXPECT_TRUE(diagnostics().contains(QStringLiteral("未保存：规则存在错误")));
    EXPECT_TRUE(diagnostics().contains("rule has no id"));
}

TEST_F(RuleEditor, RenameTable)
{
    // Saving under the opened name neither asks nor renames. "B.json" asks because it collides
    // with b.json when case is ignored, and it is still a rename from a.json. A new rule saved
    // over b.json asks too, but has no earlier name to rename from.
    const struct {
        const char *opened; // empty: a new rule from the template
        const char *savedAs;
        bool asks;
        const char *renameFrom;
    } cases[] = {
        {"a.json", "a.json", false, ""},
        {"a.json", "c.json", false, "a.json"},
        {"a.json", "B.json", true, "a.json"},
        {"", "b.json", true, ""},
    };
    for (const auto &c : cases) {
        // Earlier rows rename or overwrite files, so the same two rules are put back for each row.
        center.editState([](FakeCenterState &s) {
            s.rules.clear();
            s.rules["a.json"].content = kGoodRule;
            s.rules["b.json"].content = kGoodRule;
        });
        open();
        if (*c.opened) {
            select(c.opened);
        } else {
            click("protocolRuleNewButton");
        }
        // Drops the validation caused by selecting, which makes the first recorded request the
        // save itself.
        center.clearCalls();
        questions.clear();
        nameEdit()->setText(c.savedAs);
        click("protocolRuleSaveButton");
        EXPECT_EQ(questions.contains(QStringLiteral("覆盖确认")), c.asks) << c.opened << "->" << c.savedAs;
        const auto requests = saves();
        ASSERT_FALSE(requests.empty()) << c.opened << "->" << c.savedAs;
        EXPECT_FALSE(requests[0].validate_only());
        EXPECT_EQ(requests[0].file_name(), c.savedAs);
        EXPECT_EQ(requests[0].rename_from(), c.renameFrom) << c.opened << "->" << c.savedAs;
        EXPECT_EQ(dialog->currentFileName(), c.savedAs);
    }
    // The rename left only the new name.
    EXPECT_EQ(center.state().rules.count("a.json"), 1u);
}

TEST_F(RuleEditor, TemplateProposalAndRefusedDiscard)
{
    // Both names count as taken although the second is in capitals. The proposal therefore skips
    // forward_basic.json and the suffix _2 and arrives at forward_basic_3.json.
    center.editState([](FakeCenterState &s) {
        s.rules["forward_basic.json"].content = kGoodRule;
        s.rules["FORWARD_BASIC_2.json"].content = kGoodRule;
    });
    open();
    click("protocolRuleNewButton");
    EXPECT_EQ(nameEdit()->text(), "forward_basic_3.json");
    EXPECT_TRUE(dialog->isDirty());
    // A proposed name is not yet a file, so the current file name stays empty until a save
    // succeeds.
    EXPECT_EQ(dialog->currentFileName(), "");

    answer = false;
    select("a.json");
    EXPECT_EQ(questions, QStringList{QStringLiteral("未保存的修改")});
    // The unsaved rule has no row of its own, so refusing to discard it must return the list to no
    // selection.
    EXPECT_EQ(list()->currentItem(), nullptr);
    EXPECT_EQ(nameEdit()->text(), "forward_basic_3.json");
    // The question comes before the load: after a refusal the other rule is not even fetched.
    EXPECT_EQ(center.callCount(FakeCenter::centerMethod("GetProtocolRule")), 0);
}

TEST_F(RuleEditor, UnsafeNamesNeverReachTheCenter)
{
    open();
    click("protocolRuleNewButton");
    center.clearCalls();
    // A path, a capitalised extension and a leading underscore. The last shows that the first
    // character is held to a stricter rule than the rest.
    for (const char *name : {"../x.json", "x.JSON", "_x.json"}) {
        nameEdit()->setText(name);
        click("protocolRuleSaveButton");
        EXPECT_EQ(bannerText(), QStringLiteral("协议文件名无效：%1。仅允许英文字母、数字、下划线、短横线，并以 .json 结尾。")
                                    .arg(name));
    }
    EXPECT_TRUE(saves().empty());
    // Validation needs only the text, so a bad name does not block it; the request goes out with
    // an empty file name instead.
    nameEdit()->setText("../x.json");
    click("protocolRuleValidateButton");
    const auto requests = saves();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].file_name(), "");
    EXPECT_EQ(bannerText(), QStringLiteral("校验通过"));
}

TEST_F(RuleEditor, DeleteWhoseRelistFailsClearsEditorKeepsRows)
{
    open();
    select("a.json");
    QSignalSpy changed(dialog.get(), &RuleProtocolEditorDialog::rulesChanged);
    rq6test::InjectedFailure failure;
    failure.code = 14;
    failure.message = "gone";
    // Injected after opening, so the first listing has succeeded and the failure hits the one that
    // follows the delete.
    center.injectFailure(FakeCenter::centerMethod("ListProtocolRules"), failure);
    click("protocolRuleDeleteButton");
    EXPECT_EQ(questions, QStringList{QStringLiteral("删除确认")});
    EXPECT_EQ(center.state().rules.count("a.json"), 0u);
    // The banner reports the delete, which did succeed, and not the failed listing after it.
    EXPECT_EQ(bannerText(), QStringLiteral("已删除（规则目录里留有 .bak）"));
    EXPECT_EQ(changed.count(), 1);
    // The editor is emptied even without a new list, so a later save cannot bring the deleted file
    // back.
    EXPECT_EQ(nameEdit()->text(), "");
    EXPECT_EQ(contentEdit()->toPlainText(), "");
    // Both old rows remain, because no new listing arrived to replace them.
    EXPECT_EQ(list()->count(), 2);
}

TEST_F(RuleEditor, UnreachableCenterIsNotARuleError)
{
    open();
    select("a.json");
    // From here calls fail in transport. The banner must say so, but the diagnostics must not
    // blame the rule, since nothing has judged it.
    center.stop();
    click("protocolRuleValidateButton");
    EXPECT_TRUE(bannerText().startsWith(QStringLiteral("校验失败："))) << bannerText().toStdString();
    EXPECT_EQ(bannerRole(), "bannerErr");
    EXPECT_FALSE(diagnostics().contains(QStringLiteral("校验未通过")));
    // Makes the text differ from the loaded rule, so the check at the end shows that the failed
    // save kept the edit marked as unsaved.
    contentEdit()->appendPlainText(" ");
    click("protocolRuleSaveButton");
    EXPECT_TRUE(bannerText().startsWith(QStringLiteral("保存失败："))) << bannerText().toStdString();
    EXPECT_FALSE(diagnostics().contains(QStringLiteral("未保存：规则存在错误")));
    EXPECT_TRUE(dialog->isDirty());
}

TEST_F(RuleEditor, CloseRefusedWhileBusyAndProgressBannerMuted)
{
    open();
    rq6test::InjectedFailure slow;
    // Long enough for the checks up to the refused close to run while the listing is still
    // pending.
    slow.delayMs = 1500;
    center.injectFailure(FakeCenter::centerMethod("ListProtocolRules"), slow);
    // Pressed directly because the click helper would wait until the listing had finished.
    child<QPushButton>("protocolRuleRefreshButton")->click();
    EXPECT_EQ(bannerRole(), "bannerMuted");
    // Without being shown first, the dialog would be invisible anyway and the visibility checks
    // would prove nothing.
    dialog->show();
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(bannerText(), QStringLiteral("中台操作尚未完成，请稍候再关闭"));
    EXPECT_EQ(bannerRole(), "bannerErr");
    idle();
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(RuleEditor, CenterTextsShowLiterally)
{
    center.editState([](FakeCenterState &s) {
        // Qt tooltips render text that looks like markup, so the description has to arrive there
        // escaped.
        s.rules["c.json"].content = R"({"id":"c","description":"<b>x</b>","forward":{}})";
        s.rules["d.json"].content = R"({"display_name":"<b>y</b>","forward":{}})";
    });
    open();
    QString tooltip;
    for (int i = 0; i < list()->count(); ++i) {
        if (list()->item(i)->data(Qt::UserRole + 1).toString() == "c.json")
            tooltip = list()->item(i)->toolTip();
    }
    EXPECT_TRUE(tooltip.contains("&lt;b&gt;x&lt;/b&gt;")) << tooltip.toStdString();
    select("d.json");
    EXPECT_TRUE(diagnostics().contains("rule has no id"));
    // Puts special characters into the three text arguments in turn, so escaping is checked for
    // the two lists and the summary alike.
    const QString html =
        RuleProtocolEditorDialog::renderDiagnosticsHtml({"<b>e</b>"}, {"w&"}, QStringLiteral("<i>s</i>"), false);
    EXPECT_TRUE(html.contains("&lt;b&gt;e&lt;/b&gt;"));
    EXPECT_TRUE(html.contains("&lt;i&gt;s&lt;/i&gt;"));
    EXPECT_TRUE(html.contains("w&amp;"));
}

TEST_F(RuleEditor, RulesGoBackAsTheyCameUnlessEdited)
{
    // Each holds what the text box would hand back as another character or line end, or a name with a blank.
    const struct {
        // QPlainTextEdit hands back U+00A0 as a plain space, U+2028, U+2029, U+FDD0 and U+FDD1 as
        // line feeds, and CRLF as LF. Reading an unedited rule from the widget would therefore
        // alter it. The name ending in a blank checks that it is not trimmed, which would look
        // like a rename.
        const char *file;
        std::string content;
    } cases[] = {
        {"nbsp.json", u8"{\"id\":\"n\",\"display_name\":\"a\u00a0b\",\"forward\":{}}"},
        {"line.json", u8"{\"id\":\"l\",\"display_name\":\"a\u2028b\",\"forward\":{}}"},
        {"paragraph.json", u8"{\"id\":\"p\",\"display_name\":\"a\u2029b\",\"forward\":{}}"},
        {"frame.json", u8"{\"id\":\"f\",\"display_name\":\"\uFDD0a\uFDD1\",\"forward\":{}}"},
        {"crlf.json", "{\r\n  \"id\": \"c\",\r\n  \"forward\": {}\r\n}\r\n"},
        {"rule.json ", kGoodRule},
    };
    for (const auto &c : cases) {
        center.editState([&c](FakeCenterState &s) {
            s.rules.clear();
            s.rules[c.file].content = c.content;
        });
        open();
        center.clearCalls();
        select(c.file);
        EXPECT_FALSE(dialog->isDirty()) << c.file;
        // Opening validates the file as it is.
        EXPECT_EQ(bannerText(), QStringLiteral("校验通过")) << c.file;
        auto requests = saves();
        ASSERT_EQ(requests.size(), 1u) << c.file;
        EXPECT_EQ(requests[0].content(), c.content) << c.file;

        center.clearCalls();
        click("protocolRuleSaveButton");
        requests = saves();
        ASSERT_EQ(requests.size(), 1u) << c.file;
        EXPECT_EQ(requests[0].file_name(), c.file);
        EXPECT_EQ(requests[0].rename_from(), "") << c.file;
        EXPECT_EQ(requests[0].content(), c.content) << c.file;
        EXPECT_TRUE(questions.isEmpty()) << c.file;

        // An edit that leaves the document's meaning alone keeps it, and the file's line ends.
        center.clearCalls();
        // A space before the first brace changes the text but not the JSON value, so the dialog
        // can no longer just resend the stored original.
        contentEdit()->moveCursor(QTextCursor::Start);
        contentEdit()->insertPlainText(" ");
        click("protocolRuleSaveButton");
        requests = saves();
        ASSERT_EQ(requests.size(), 1u) << c.file;
        // Parsing without exceptions turns broken output into a discarded value, which compares
        // unequal and fails this row instead of ending the test.
        EXPECT_EQ(nlohmann::json::parse(requests[0].content(), nullptr, false), nlohmann::json::parse(c.content))
            << c.file;
        // Only the CRLF file is compared byte for byte after the edit: the result must be the
        // added space plus the original, line ends included.
        if (c.content.find('\r') != std::string::npos) {
            EXPECT_EQ(requests[0].content(), " " + c.content);
        }
        EXPECT_EQ(center.state().rules.size(), 1u) << c.file;
    }

    // A template is sent as it came, too.
    nlohmann::json separated = {{"id", u8"t\u2029"}, {"forward", nlohmann::json::object()}};
    center.editState([&separated](FakeCenterState &s) {
        // Leaves a single template, so the new rule can only come from this one.
        s.ruleTemplates.resize(1);
        s.ruleTemplates[0].set_content(separated.dump());
    });
    open();
    click("protocolRuleNewButton");
    center.clearCalls();
    click("protocolRuleSaveButton");
    const auto requests = saves();
    ASSERT_EQ(requests.size(), 1u);
    // dump() writes U+2029 unescaped by default, so a trip through the text box would have turned
    // it into a line feed inside the id.
    EXPECT_EQ(requests[0].content(), separated.dump());
}
