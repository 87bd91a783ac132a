// The model library in the whole window against a fake center in this process: the menu action, the dialog's
// listing, upload, choice and delete, what a choice writes into the parameter documents, the storage-slot
// synchronisation, closing during an upload, and the storage slot drag pad.
#include "../app/WindowTestEnvironment.h"

#include "app/ModelLibraryQuestions.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/DragPadWidget.h"
#include "live/LiveConnection.h"
#include "pages/stock/StorageDocument.h"
#include "pages/stock/TallyformPages.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

// Full method names are the keys under which the fake center counts calls, edits replies and
// injects failures. kSet serves as negative evidence: its count has to stay at zero after a
// choice.
const std::string kList = FakeCenter::centerMethod("ListAlgorithmModels");
const std::string kUpload = FakeCenter::centerMethod("UploadAlgorithmModel");
const std::string kDelete = FakeCenter::centerMethod("DeleteAlgorithmModel");
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

QString zh(const char *text) { return QString::fromUtf8(text); }

// A failed ASSERT_TRUE returns from this helper alone, so the calling test runs on. The QFile goes
// out of scope at the end, which flushes and closes it before an upload reads the path.
void writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Each test calls open() first, because the accessors dereference window. The question callbacks
// capture this and consume directories and answers from the front, so a test queues its replies
// before clicking the button that asks.
struct ModelsWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    QStringList warnings;
    QStringList directories; // what the directory question answers, in turn
    std::vector<bool> answers; // what the yes/no questions answer, in turn (No once they run out)
    QStringList asked;

    // Starts a center, connects a window to it and replaces the modal questions with scripted
    // ones. The ASSERTs return from open() alone. A test that calls it repeatedly resets the
    // window first, because assigning center destroys the previous fake.
    void open(int algorithmType, const char *level = "3", const std::function<void(rq6test::FakeCenterState &)> &edit = {}) {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.stream.intervalMs = 400;
        o.stream.algorithmType = algorithmType;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        // The edit runs before the window exists, so the window's first fetch already sees the
        // changed state.
        if (edit) center->editState(edit);
        window = openWindowOnCenter(center->host(), center->port(), &warnings, level);
        ASSERT_TRUE(processEventsUntil([&] {
            return window->algorithmType() == algorithmType && window->liveConnection().centerConnected;
        })) << algorithmType;
        ModelLibraryQuestions q;
        q.chooseDirectory = [this](QWidget *, const QString &) { return directories.isEmpty() ? QString() : directories.takeFirst(); };
        // The text is recorded before the answer is looked up, so a question that falls back to No
        // still counts in asked.
        q.confirm = [this](QWidget *, const QString &, const QString &text) {
            asked << text;
            if (answers.empty()) return false;
            const bool yes = answers.front();
            answers.erase(answers.begin());
            return yes;
        };
        window->setModelLibraryQuestions(q);
        // Lets a listing that is already running finish, so that it does not overlap with the
        // requests a test makes and counts itself.
        processEventsUntil([&] { return !window->modelListingRunning(); });
    }
    // The window has to go before the fixture's members: the question callbacks point into the
    // fixture, the window was opened with a pointer to warnings, and it is connected to center.
    void TearDown() override { window.reset(); }

    QAction *action() const { return window->findChild<QAction *>(QStringLiteral("modelManageAction")); }
    // Looked up by object name on each call, so the result turns to null once the dialog is
    // destroyed. list(), status() and button() dereference it and need an open dialog; idle()
    // checks for null itself.
    QDialog *dialog() const { return window->findChild<QDialog *>(QStringLiteral("algorithmModelManager")); }
    QListWidget *list() const { return dialog()->findChild<QListWidget *>(QStringLiteral("modelManagerList")); }
    QString status() const { return dialog()->findChild<QLabel *>(QStringLiteral("modelManagerStatus"))->text(); }
    QPushButton *button(const char *name) const { return dialog()->findChild<QPushButton *>(QLatin1String(name)); }
    bool idle() const { return dialog() && !dialog()->property("busy").toBool(); }

    // The null check comes before the wait because the wait's condition reaches through dialog()
    // to the refresh button.
    void openDialog() {
        window->openModelLibraryDialog();
        ASSERT_NE(dialog(), nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return idle() || button("modelManagerRefresh")->isEnabled(); }));
    }
    // The wait ends as soon as the button is enabled, so it depends on the click having disabled
    // the button before click() returns.
    void refresh() {
        button("modelManagerRefresh")->click();
        ASSERT_TRUE(processEventsUntil([&] { return button("modelManagerRefresh")->isEnabled(); }));
    }
    // The select button acts on the current row, hence the row is set first. A click on a disabled
    // QPushButton does nothing, so a status message that follows this call also shows that the
    // button was enabled.
    void choose(const QString &name) {
        const auto items = list()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        list()->setCurrentItem(items.front());
        button("modelManagerSelect")->click();
    }
    // With exceptions turned off, a missing or malformed document gives a discarded json value,
    // for which contains() returns false. That lets a wait loop poll this before the parameters
    // have arrived.
    json cached(int type) const { return json::parse(window->liveConnection().paramsByAlgorithm.value(type).toStdString(), nullptr, false); }
};

TEST_F(ModelsWindow, ActionFollowsLevelAndAlgorithm) {
    for (const char *level : {"1", "3"}) {
        open(3, level);
        for (int type = 0; type <= 6; ++type) {
            window->applyAlgorithmType(type);
            // Two conditions combine here. Type 5 has a library, so it shows at level "3" but not
            // at level "1", where type 3 alone remains; types 0, 4 and 6 show at neither level.
            const bool library = type == 1 || type == 2 || type == 3 || type == 5;
            EXPECT_EQ(action()->isVisible(), library && (level[0] != '1' || type == 3)) << level << "/" << type;
            // Called directly, past the menu action, so the refusal has to come from the method
            // itself and not just from the action being hidden.
            window->openModelLibraryDialog();
            EXPECT_EQ(dialog() != nullptr, action()->isVisible()) << level << "/" << type;
            // Deleted at once, because a dialog left from type 3 would still be found for type 4
            // and break the comparison.
            if (dialog()) delete dialog();
        }
        // The switch happens with the window open, so the action has to retranslate in place. The
        // language manager is shared by the whole process, so zh-CN is restored for the Chinese
        // texts compared elsewhere.
        LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
        EXPECT_EQ(action()->text(), windowFixtureTranslation(zh("算法模型库"), QStringLiteral("en-US")));
        LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
        EXPECT_EQ(action()->text(), zh("算法模型库"));
        window.reset();
    }
}

TEST_F(ModelsWindow, UnusableDescriptionsAndEmptyLists) {
    open(1);
    openDialog();
    // The fake offers one model for this type by default, and the dialog makes it current without
    // a click. At this level the tooltip shows the full path at the center.
    EXPECT_EQ(list()->count(), 1);
    EXPECT_EQ(list()->currentItem()->text(), "boxes_v1");
    EXPECT_EQ(list()->currentItem()->toolTip(), "/opt/center/models/Skidlens/boxes_v1");

    const QString unusable = zh("获取模型列表失败：中台不支持独立算法模型库，请同步更新中台。");
    // Five ways to be unusable: an empty text, an array at the top, no entry for this algorithm,
    // repository version 1 instead of 2, and models as an object instead of an array. They all
    // have to end in the same message.
    for (const char *description : {"", "[]", R"({"Other":{}})", R"({"Skidlens":{"repository_version":1,"models":[]}})",
                                    R"({"Skidlens":{"repository_version":2,"models":{}}})"}) {
        center->editState([&](rq6test::FakeCenterState &s) { s.modelsJsonOverride = description; });
        // For the empty description the reply message itself is edited, so the client receives an
        // empty field however the fake treats an empty override.
        if (std::string(description).empty())
            center->setReplyEditor(kList, [](google::protobuf::Message &m) {
                static_cast<algPlatformGrpc::ListModelsResponse &>(m).set_algorithm_models_json("");
            });
        refresh();
        // An editor that does nothing replaces the previous one, so the next description reaches
        // the client unchanged.
        center->setReplyEditor(kList, [](google::protobuf::Message &) {});
        EXPECT_EQ(status(), unusable) << description;
        EXPECT_FALSE(button("modelManagerSelect")->isEnabled());
        EXPECT_FALSE(button("modelManagerUpload")->isEnabled());
    }

    // An empty array under version 2 is a valid library, unlike the empty object above: there is
    // nothing to select or delete, but upload stays possible.
    center->editState([](rq6test::FakeCenterState &s) {
        s.modelsJsonOverride = R"({"Skidlens":{"repository_version":2,"models":[]}})";
    });
    refresh();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(status(), zh("共 0 个模型；双击选用模型。"));
    EXPECT_FALSE(button("modelManagerSelect")->isEnabled());
    EXPECT_FALSE(button("modelManagerDelete")->isEnabled());
    EXPECT_TRUE(button("modelManagerUpload")->isEnabled());
}

TEST_F(ModelsWindow, UploadChooseAndDeleteAtTheCenter) {
    open(1);
    // Inserted at the front so that a refresh that merely picks the first row would land on "aaa"
    // and fail the check below. Later steps rely on this order: front() is "aaa" and back() is
    // "boxes_v1".
    center->editState([](rq6test::FakeCenterState &s) {
        rq6test::FakeModel other;
        other.name = "aaa";
        other.files["config.json"] = "{}";
        s.models["Skidlens"].insert(s.models["Skidlens"].begin(), other);
    });
    openDialog();
    choose("boxes_v1");
    refresh();
    EXPECT_EQ(list()->currentItem()->text(), "boxes_v1"); // the current model survives a refresh

    QTemporaryDir temp;
    ASSERT_TRUE(QDir(temp.path()).mkpath("boxes_v1/sub"));
    const QString dir = temp.path() + "/boxes_v1";
    writeFile(dir + "/config.json", R"({"class_names":["box"]})");
    // The size is 2 MiB plus 17 bytes, so with at most 1 MiB per chunk the file needs at least
    // three chunks, the last of them possibly just 17 bytes.
    writeFile(dir + "/sub/weights.bin", QByteArray(2 * 1024 * 1024 + 17, '\x05'));
    writeFile(dir + "/a.txt", "a");

    // A declined overwrite sends nothing.
    center->clearCalls();
    // The trailing slash must not hide the directory name: the overwrite question appears only if
    // the name still resolves to "boxes_v1", which the center already has.
    directories << dir + "/";
    answers = {false};
    button("modelManagerUpload")->click();
    // Nothing is expected to happen, so there is no condition to wait for; the fixed time gives a
    // wrongly started upload the chance to reach the fake.
    processEventsFor(200);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(center->callCount(kUpload), 0);
    EXPECT_FALSE(window->modelOperationRunning());

    // Connected before the click so that no progress value is missed. The values may repeat but
    // not fall, and the last one must be 100.
    std::vector<int> bars;
    QObject::connect(dialog()->findChild<QProgressBar *>(), &QProgressBar::valueChanged, dialog(),
                     [&](int v) { bars.push_back(v); });
    directories << dir;
    answers = {true};
    button("modelManagerUpload")->click();
    // Checked before any events are processed, so the operation has to be marked as running inside
    // the click itself.
    EXPECT_TRUE(window->modelOperationRunning());
    EXPECT_FALSE(action()->isEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelOperationRunning() && idle(); }));
    EXPECT_TRUE(action()->isEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return status().startsWith(zh("共 ")); })) << status().toStdString();
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back(), 100);
    EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));

    const auto uploads = center->calls(kUpload);
    ASSERT_EQ(uploads.size(), 1u);
    std::vector<std::string> paths;
    for (const std::string &bytes : uploads[0].requests) {
        algPlatformGrpc::UploadModelChunk chunk;
        ASSERT_TRUE(chunk.ParseFromString(bytes));
        EXPECT_LE(chunk.data().size(), 1024u * 1024u);
        // Comparing addresses singles out the first chunk, which has to carry the overwrite flag.
        if (&bytes == &uploads[0].requests.front()) {
            EXPECT_TRUE(chunk.overwrite());
        }
        // Consecutive chunks of one file collapse into a single entry, so the chunks of
        // weights.bin give one path. The chunk marked last is left out.
        if (!chunk.last() && (paths.empty() || paths.back() != chunk.relative_path())) paths.push_back(chunk.relative_path());
    }
    // The order is sorted by relative path, not by creation: a.txt was written last and is sent
    // first.
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "config.json", "sub/weights.bin"}));
    EXPECT_EQ(center->state().models.at("Skidlens").back().files.at("sub/weights.bin").size(), 2u * 1024 * 1024 + 17);

    // Choosing writes only the model keys into the local document and sends nothing.
    const json before = cached(1);
    choose("boxes_v1");
    EXPECT_EQ(status(), zh("已选用模型，保存并下发后生效。"));
    json after = cached(1);
    EXPECT_EQ(after["model_path"], "/opt/center/models/Skidlens/boxes_v1");
    EXPECT_FALSE(after.contains("model"));
    after.erase("model_path");
    json expected = before;
    // The keys are removed from the expectation alone, while after loses just model_path. The
    // comparison therefore fails if a stale class list, version, config path or config error
    // survives the choice, or if an unrelated key changes.
    for (const char *key : {"model", "model_path", "model_classes", "model_version", "model_config_error", "model_config_path"})
        expected.erase(key);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(center->callCount(kSet), 0);

    // An invalid model looks it, and is refused.
    center->editState([](rq6test::FakeCenterState &s) { s.models["Skidlens"].front().files.erase("config.json"); });
    refresh();
    const QListWidgetItem *invalid = list()->findItems("aaa", Qt::MatchExactly).value(0);
    const QListWidgetItem *usable = list()->findItems("boxes_v1", Qt::MatchExactly).value(0);
    ASSERT_TRUE(invalid && usable);
    EXPECT_TRUE(invalid->toolTip().contains(zh("模型无效，不能选用"))) << invalid->toolTip().toStdString();
    EXPECT_FALSE(usable->toolTip().contains(zh("模型无效")));
    EXPECT_NE(invalid->foreground(), usable->foreground());
    EXPECT_TRUE(invalid->font().italic() && !usable->font().italic());
    choose("aaa");
    EXPECT_EQ(status(), zh("无法选用模型，请确认模型有效且仍在原相机页面。"));

    // A model in use fails; an error with markup is shown as text.
    center->editState([](rq6test::FakeCenterState &s) { s.models["Skidlens"].back().inUse = true; });
    // The refused choice above left "aaa" current, and delete acts on the current row, so
    // "boxes_v1" is selected again.
    list()->setCurrentItem(list()->findItems("boxes_v1", Qt::MatchExactly).front());
    answers = {true};
    button("modelManagerDelete")->click();
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelOperationRunning() && idle(); }));
    EXPECT_TRUE(status().startsWith(zh("模型删除失败：")) && status().contains("in use")) << status().toStdString();
    rq6test::InjectedFailure markup;
    markup.code = 9;
    markup.message = "<b>refused</b>";
    // The failure applies to one call, so the delete after this one reaches the fake's normal
    // handling again.
    markup.times = 1;
    center->injectFailure(kDelete, markup);
    answers = {true};
    button("modelManagerDelete")->click();
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelOperationRunning() && idle(); }));
    EXPECT_TRUE(status().contains("<b>refused</b>")) << status().toStdString();
    // Looking at text() is not enough: a QLabel in its default format returns the same string
    // while rendering the tags as markup.
    EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("modelManagerStatus"))->textFormat(), Qt::PlainText);

    center->editState([](rq6test::FakeCenterState &s) { s.models["Skidlens"].back().inUse = false; });
    answers = {true};
    button("modelManagerDelete")->click();
    // The row count is part of the condition because the list may be refilled after the operation
    // has already ended.
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelOperationRunning() && idle() && list()->count() == 1; }));
    EXPECT_EQ(list()->item(0)->text(), "aaa");
}

TEST_F(ModelsWindow, ClosingDuringAHeldUpload) {
    open(1);
    openDialog();
    QTemporaryDir temp;
    ASSERT_TRUE(QDir(temp.path()).mkpath("big"));
    writeFile(temp.path() + "/big/weights.bin", QByteArray(8 * 1024 * 1024, '\x07'));
    // No error code is set, so this only delays the call: the upload is held for 1.5 seconds and
    // then succeeds, as the check for "big" in the center's state shows.
    rq6test::InjectedFailure held;
    held.delayMs = 1500;
    held.times = 1;
    center->injectFailure(kUpload, held);

    // The dialog closed meanwhile: the upload finishes, the window is free again, nothing is shown.
    directories << temp.path() + "/big";
    button("modelManagerUpload")->click();
    ASSERT_TRUE(window->modelOperationRunning());
    dialog()->close();
    // Gives the closed dialog time to be destroyed; the lookup would otherwise still find it.
    processEventsFor(50);
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelOperationRunning(); }));
    EXPECT_TRUE(action()->isEnabled());
    EXPECT_TRUE(processEventsUntil([&] {
        // The state is kept in a local so that the reference to its model list stays valid through
        // the search.
        const rq6test::FakeCenterState state = center->state();
        const auto &models = state.models.at("Skidlens");
        return std::any_of(models.begin(), models.end(), [](const rq6test::FakeModel &m) { return m.name == "big"; });
    }));

    // The window closed during one: it does not wait for the transfer.
    held.delayMs = 30000;
    center->injectFailure(kUpload, held);
    openDialog();
    directories << temp.path() + "/big";
    // The first upload stored "big" at the center, so this one raises the overwrite question,
    // which the first did not need.
    answers = {true};
    button("modelManagerUpload")->click();
    ASSERT_TRUE(window->modelOperationRunning());
    // Lets the transfer get under way, so that the window is destroyed in the middle of it. The
    // limit below is 30000 / 3 = 10000 ms.
    processEventsFor(200);
    QElapsedTimer closing;
    closing.start();
    window.reset();
    // Well before the held transfer would have ended, with room for a loaded machine.
    EXPECT_LT(closing.elapsed(), held.delayMs / 3);
}

TEST_F(ModelsWindow, DockingShowsNoCenterPaths) {
    open(3, "1");
    openDialog();
    // isHidden() reports the label's own hide flag, whereas isVisible() would also be false
    // whenever a parent is not shown.
    EXPECT_TRUE(dialog()->findChild<QLabel *>(QStringLiteral("modelManagerRoot"))->isHidden());
    ASSERT_EQ(list()->count(), 1);
    EXPECT_TRUE(list()->item(0)->toolTip().isEmpty());
    EXPECT_EQ(button("modelManagerUpload")->text(), zh("上传模型…"));

    rq6test::InjectedFailure failure;
    failure.code = 13;
    // The message carries a path at the center. At this level the status must replace it with a
    // general sentence, whereas the level "3" test above sees the center's text word for word.
    failure.message = "cannot remove /opt/center/models/Berthwise/pallets_v1";
    failure.times = 1;
    center->injectFailure(kDelete, failure);
    answers = {true};
    button("modelManagerDelete")->click();
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelOperationRunning() && idle(); }));
    EXPECT_EQ(status(), zh("模型删除失败：模型操作失败，请检查模型后重试。"));

    QTemporaryDir temp;
    // The parent exists but this child does not, so the upload fails on the local directory. That
    // message names no path and is shown as it is.
    directories << temp.path() + "/missing";
    button("modelManagerUpload")->click();
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelOperationRunning() && idle(); }));
    EXPECT_EQ(status(), zh("模型上传失败：model directory not found"));
}

// The document names a model but holds no version, classes or config path, so those keys can
// appear in the cached copy only through a merge. B1 is a 3D slot with rule 1, F1 a 2D slot with
// rule 0.
const char kStorageDocument[] = R"({"model_path":"/opt/center/models/Tallyform/shelves_v2",
    "storage_targets":{"B1":{"coord3d":[0,100,0,100,0,50],"rule":1,"target_semantic_types":[1]},
    "F1":{"coord2d":[10,10,50,60],"rule":0,"target_semantic_types":[1]}}})";

// Replaces the type 5 document in every group in place. Passed to open() as the edit, it takes
// effect before the window's first fetch.
void storageDocument(rq6test::FakeCenterState &s) {
    for (auto &group : s.groups)
        for (auto &p : *group.info.mutable_param_with_pose()->mutable_params())
            if (p.algorithm_type() == 5) p.set_param_json(kStorageDocument);
}

TEST_F(ModelsWindow, StorageChoiceAndSynchronisation) {
    open(5, "3", storageDocument);
    ASSERT_TRUE(processEventsUntil([&] { return window->storageSlots().size() == 2; }));
    // The listing the fetch started may have come back before the parameters did, with nothing to merge into; a
    // synchronisation once they are cached merges the repository's information for the document's model.
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelListingRunning(); }));
    window->refreshModelLibrary();
    ASSERT_TRUE(processEventsUntil([&] { return cached(5).contains("model_version"); }))
        << window->ui()->logView->recordText().right(600).toStdString();
    EXPECT_EQ(cached(5)["model_version"], "2.0");
    EXPECT_EQ(cached(5)["model_classes"].size(), 2u);
    EXPECT_EQ(cached(5)["model_config_path"], "/opt/center/models/Tallyform/shelves_v2/config.json");

    // One request lists once, although its own reload of the views asks for another. Nothing lists before it, so
    // the listing it starts is the only one until its answer is in; the reload that answer causes is posted.
    ASSERT_TRUE(processEventsUntil([&] { return !window->modelListingRunning(); }));
    center->clearCalls();
    window->refreshModelLibrary();
    ASSERT_TRUE(window->modelListingRunning());
    ASSERT_TRUE(processEventsUntil([&] { return center->callCount(kList) == 1 && !window->modelListingRunning(); }));
    // Delivers the posted reload now, so that a second listing started by it would show in the two
    // checks below.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->modelListingRunning());
    EXPECT_EQ(center->callCount(kList), 1);

    // Information for another path than the editors hold: not merged, logged.
    const json held = cached(5);
    // The program says it in passing: the answer a user had in the footer stays there.
    window->appendLog(QStringLiteral("[INFO] answer"));
    // The path differs from the one in the editors, so the call must return false, leave the
    // cached document as it was, and write its warning to the log view without replacing the
    // footer text.
    EXPECT_FALSE(window->writeModelInfoToParams(R"({"model_path":"/elsewhere","model_version":"9"})"));
    EXPECT_TRUE(window->ui()->logView->recordText().contains(zh("[WARN] 模型路径已修改，请先下发全局配置，再获取模型类别。")));
    EXPECT_EQ(window->ui()->statusLog->property("rq6_status_full_text").toString(), QStringLiteral("[INFO] answer"));
    EXPECT_EQ(cached(5), held);

    openDialog();
    choose("shelves_v2");
    EXPECT_EQ(status(), zh("已选用模型，保存并下发后生效。"));
    EXPECT_EQ(window->storageGlobalForm()->stkModelPath->text(), "/opt/center/models/Tallyform/shelves_v2");
    const json doc = cached(5);
    EXPECT_EQ(doc["model_classes"][1]["name"], "tote");
    // Compared exactly as a double: a threshold that had passed through a float would come back as
    // about 0.60000002 and fail.
    EXPECT_EQ(doc["model_classes"][1]["parameters"]["thresh"], 0.6);
    EXPECT_EQ(doc["model_version"], "2.0");
    EXPECT_FALSE(doc.contains("model_config_error"));
    // Counted since the clearCalls() further up, so the refused merge and the choice together have
    // sent no parameters.
    EXPECT_EQ(center->callCount(kSet), 0);
}

TEST_F(ModelsWindow, StorageChoiceRefusedToOperators) {
    open(5, "1", storageDocument);
    EXPECT_FALSE(action()->isVisible());
    window->openModelLibraryDialog();
    EXPECT_EQ(dialog(), nullptr);
    // Calls the last step directly, so the refusal does not depend on the action or the dialog
    // having been blocked first.
    EXPECT_FALSE(window->applyStorageModelSelection("/opt/center/models/Tallyform/shelves_v2", "{}"));
}

TEST_F(ModelsWindow, DragPadMovesTheCurrentSlot) {
    open(5, "3", storageDocument);
    ASSERT_TRUE(processEventsUntil([&] { return window->storageSlots().size() == 2; }));
    Ui_TallyformConfigPage &c = *window->storageConfigForm();
    // Returns a copy, or a default slot for an unknown id, so a missing slot shows up as a failed
    // comparison of coordinates.
    const auto slot = [&](const char *id) {
        for (const StorageTarget &s : window->storageSlots())
            if (s.id == id) return s;
        return StorageTarget{};
    };

    // No current slot: nothing is committed.
    c.stkTargetList->setCurrentRow(-1);
    // A copy, not a reference, so it still holds the original slots when it is compared again at
    // the end.
    const auto before = window->storageSlots();
    emit c.stkDragPad->dragDelta(QPointF(4, 0));
    EXPECT_EQ(window->storageSlots(), before);

    // Index 1 corresponds to B1's rule in the document and is set before the list is searched; the
    // short wait lets the list follow the change.
    c.stkCreateRule->setCurrentIndex(1);
    processEventsFor(50);
    const auto b1 = c.stkTargetList->findItems("B1", Qt::MatchStartsWith);
    ASSERT_EQ(b1.size(), 1);
    c.stkTargetList->setCurrentItem(b1.front());
    // One pad unit moves the slot by 5, and the pad's y axis runs opposite to the slot's: x gains
    // 4 * 5 = 20, y loses 2 * 5 = 10. Both ends of each range shift together, so the size is kept,
    // and y may go below zero, from 0..100 to -10..90.
    emit c.stkDragPad->dragDelta(QPointF(4, 2));
    EXPECT_EQ(slot("B1").coord3d, (std::array<float, 6>{20, 120, -10, 90, 0, 50}));
    // The z drag uses the same step of 5, moving 0..50 to 5..55, and builds on the x and y values
    // committed by the previous drag.
    emit c.stkDragPad->dragDeltaZ(1);
    EXPECT_EQ(slot("B1").coord3d, (std::array<float, 6>{20, 120, -10, 90, 5, 55}));
    EXPECT_TRUE(window->storageSlots() != before);
}

} // namespace
