// The six-face box road with a scripted editor and prompt: the storage slot written by ID, the new-slot prompt and
// its refusals, the soft-pack work area, cancel, and the refusals before any editor opens.
#include "editors/DepthBoxOpener.h"

#include "live/ResultReaders.h"

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// A slot without a 3D box keeps its default coordinates. The six different values make swapped or
// shifted bounds show up in a comparison.
StorageTarget slot(const char *id, int rule, bool has3d) {
    StorageTarget s;
    s.id = QString::fromLatin1(id);
    s.rule = rule;
    s.has3d = has3d;
    if (has3d) s.coord3d = {1, 2, 3, 4, 5, 6};
    return s;
}

// Scripted answers come first, then the records of what the opener did with them. The defaults
// describe the storage road with a cloud present and no slot selected; type 1 takes the soft-pack
// road and type 3 has no 3D area to write.
struct Road {
    int type = 5;
    bool cloud = true;
    // A1 has no 3D box, so a slot's position among the 3D slots differs from its position in this
    // list: S1 is the first 3D slot but the second entry.
    std::vector<StorageTarget> slotList{slot("A1", 0, false), slot("S1", 1, true), slot("S2", 2, true)};
    QString currentId;
    // The values run lower, upper for X, then Y, then Z. An empty optional stands for a cancelled
    // editor.
    std::optional<DepthBoxValues> editorAnswer = DepthBoxValues{10, 20, 30, 40, 50, 60};
    std::optional<QString> promptAnswer;
    std::string skidlens;
    bool deployStarts = true;

    std::vector<DepthBoxEditRequest> requests;
    QStringList prompts, logs, warnings, infos, events;
    std::string appliedSkidlens;

    // The hooks capture this, so the Road must stay alive and in place while they are in use.
    // Those whose order matters append to one shared events list, which lets a test check the
    // whole sequence at once.
    DepthBoxOpenerHooks hooks() {
        DepthBoxOpenerHooks h;
        h.algorithmType = [this] { return type; };
        h.hasCloud = [this](int) { return cloud; };
        h.subscribeDepth = [this] { events << QStringLiteral("subscribe"); };
        h.leaveRectangleMode = [this] { events << QStringLiteral("leave"); };
        h.log = [this](const QString &line) { logs << line; };
        h.information = [this](const QString &title, const QString &) { infos << title; };
        h.warning = [this](const QString &, const QString &text) { warnings << text; };
        h.runEditor = [this](const DepthBoxEditRequest &r) {
            requests.push_back(r);
            return editorAnswer;
        };
        // Keeps the third argument, the text proposed to the user, and answers at once with the
        // scripted reply.
        h.askText = [this](const QString &, const QString &, const QString &text) {
            prompts << text;
            return promptAnswer;
        };
        h.skidlensParamsJson = [this] { return skidlens; };
        h.applySkidlensParams = [this](const std::string &text) { appliedSkidlens = text; };
        // The explicit return type matters: without it the lambda would return a copy, and the
        // opener's changes would not reach slotList.
        h.storageSlots = [this]() -> std::vector<StorageTarget> & { return slotList; };
        h.currentStorageSlotId = [this] { return currentId; };
        h.commitStorageSlots = [this] { events << QStringLiteral("commit"); };
        h.selectStorageSlot = [this](const QString &id) { events << QStringLiteral("select ") + id; };
        // The result says whether the deployment started; false sends the opener on to
        // markStorageUnsaved.
        h.deployStorage = [this] {
            events << QStringLiteral("deploy");
            return deployStarts;
        };
        h.markStorageUnsaved = [this] { events << QStringLiteral("unsaved"); };
        return h;
    }
    void run() { openDepthBoxEditor(hooks()); }
};

} // namespace

TEST(DepthBoxOpener, TheSelectedSlotIsFoundByIdNotByListRow) {
    Road road;
    road.currentId = QStringLiteral("S2"); // row 0 of the 3D list, the third stored slot
    road.run();
    ASSERT_EQ(road.requests.size(), 1u);
    EXPECT_EQ(road.requests[0].box, (DepthBoxValues{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(road.slotList[2].coord3d, (std::array<float, 6>{10, 20, 30, 40, 50, 60}));
    // A slot that already had a 3D box keeps its rule; only a 2D slot is switched to rule 1.
    EXPECT_EQ(road.slotList[2].rule, 2);
    // S1 and S2 start with equal coordinates, so the opening box cannot tell them apart. The
    // unchanged S1 is what shows that the write went to the right one.
    EXPECT_EQ(road.slotList[1].coord3d, (std::array<float, 6>{1, 2, 3, 4, 5, 6})) << "S1 untouched";
    EXPECT_TRUE(road.prompts.isEmpty());
    // Rectangle mode is left before the edit, and the slots are committed before the slot is
    // selected and deployed. A deployment that starts adds no "unsaved".
    EXPECT_EQ(road.events, (QStringList{"leave", "commit", "select S2", "deploy"}));
}

TEST(DepthBoxOpener, A2dSlotGetsItsFirstBoxAndRuleOne) {
    Road road;
    road.currentId = QStringLiteral("A1");
    road.deployStarts = false;
    road.run();
    ASSERT_EQ(road.requests.size(), 1u);
    // With no 3D box stored, the editor request carries no box instead of the slot's default
    // coordinates.
    EXPECT_FALSE(road.requests[0].box.has_value());
    EXPECT_EQ(road.requests[0].hint, QString::fromUtf8("正在修改选中库位；拖动六个方向调整 XYZ 边界。"));
    EXPECT_EQ(road.slotList[0].rule, 1);
    EXPECT_TRUE(road.slotList[0].has3d);
    EXPECT_TRUE(road.events.endsWith(QStringLiteral("unsaved"))) << "a deploy that did not start leaves it unsaved";
}

// With no slot selected the opener asks for an ID. The loop covers an accepted answer, refusals
// with a warning, and silent exits.
TEST(DepthBoxOpener, NewSlotProposalAndRefusedIds) {
    struct Case {
        std::optional<QString> answer;
        bool added;
        int warnings;
    };
    // Outer spaces are trimmed, so " SLOT_004 " is accepted, but a space inside is refused. An
    // empty answer ends without a warning, just like a cancelled prompt.
    const Case cases[] = {
        {QStringLiteral(" SLOT_004 "), true, 0},
        {QStringLiteral("A1"), false, 1}, // an existing 2D slot
        {QStringLiteral("ret_code"), false, 1},
        {QStringLiteral("a b"), false, 1},
        {QString(), false, 0},
        {std::nullopt, false, 0},
    };
    for (const Case &c : cases) {
        Road road;
        road.promptAnswer = c.answer;
        road.run();
        const std::string label = c.answer ? c.answer->toStdString() : "<cancel>";
        // Exactly one prompt in every case: a refused ID does not make the opener ask again.
        EXPECT_EQ(road.prompts, QStringList{QStringLiteral("SLOT_004")}) << label;
        EXPECT_EQ(road.slotList.size(), c.added ? 4u : 3u) << label;
        EXPECT_EQ(road.warnings.size(), c.warnings) << label;
        EXPECT_EQ(road.events.contains(QStringLiteral("deploy")), c.added) << label;
        // The fourth entry exists only when the slot was added, so the checks on index 3 must not
        // run otherwise.
        if (!c.added) continue;
        EXPECT_EQ(road.slotList[3].id, QStringLiteral("SLOT_004"));
        EXPECT_EQ(road.slotList[3].rule, 1);
        EXPECT_EQ(road.slotList[3].coord3d, (std::array<float, 6>{10, 20, 30, 40, 50, 60}));
        EXPECT_TRUE(road.events.contains(QStringLiteral("select SLOT_004")));
    }
}

TEST(DepthBoxOpener, CancelChangesNothing) {
    Road road;
    road.currentId = QStringLiteral("S1");
    road.editorAnswer = std::nullopt;
    // A copy is needed because the opener works on slotList itself through the hook's reference.
    const auto before = road.slotList;
    road.run();
    EXPECT_EQ(road.slotList, before);
    EXPECT_TRUE(road.logs.isEmpty());
    // Leaving rectangle mode is the one step that precedes the answer, so it remains after a
    // cancel; nothing is committed, selected or deployed.
    EXPECT_EQ(road.events, QStringList{QStringLiteral("leave")});
}

TEST(DepthBoxOpener, SoftPackWorkAreaOfTheActiveTemplate) {
    Road road;
    road.type = 1;
    // The corners interleave into the editor's order: min [1,3,5] and max [2,4,6] become 1, 2, 3,
    // 4, 5, 6. The extra key "keep" must survive the rewrite.
    road.skidlens = R"({"active_template":"t2","templates":{"t1":{},"t2":{"target_box_min":[1,3,5],"target_box_max":[2,4,6],"keep":7}}})";
    road.run();
    ASSERT_EQ(road.requests.size(), 1u);
    EXPECT_EQ(road.requests[0].box, (DepthBoxValues{1, 2, 3, 4, 5, 6}));
    const json written = parseResultJson(road.appliedSkidlens);
    // The way back splits the answer 10 to 60 again: positions 0, 2 and 4 form the min corner,
    // positions 1, 3 and 5 the max corner.
    EXPECT_EQ(written["templates"]["t2"]["target_box_min"], json::parse("[10,30,50]"));
    EXPECT_EQ(written["templates"]["t2"]["target_box_max"], json::parse("[20,40,60]"));
    EXPECT_EQ(written["templates"]["t2"]["keep"], 7);
    EXPECT_EQ(road.logs.size(), 1);

    // No active template, an active name without an entry, and a document that is no object all
    // end in the same refusal before the editor opens.
    for (const char *doc : {R"({"templates":{"t1":{}}})", R"({"active_template":"t9","templates":{"t1":{}}})", "[]"}) {
        Road none;
        none.type = 1;
        none.skidlens = doc;
        none.run();
        EXPECT_TRUE(none.requests.empty()) << doc;
        EXPECT_EQ(none.warnings, QStringList{QString::fromUtf8("请先选择一个软包模板。")}) << doc;
    }
}

TEST(DepthBoxOpener, RefusalsBeforeTheEditor) {
    Road other;
    other.type = 3;
    other.run();
    EXPECT_EQ(other.logs, QStringList{QString::fromUtf8("[WARN] 当前算法没有可写入的三维检测区域")});
    EXPECT_TRUE(other.requests.empty());

    Road noCloud;
    noCloud.cloud = false;
    noCloud.run();
    // Without a cloud the depth stream is subscribed and the user informed, and rectangle mode is
    // not left.
    EXPECT_EQ(noCloud.events, QStringList{QStringLiteral("subscribe")});
    EXPECT_EQ(noCloud.infos, QStringList{QString::fromUtf8("深度点云六面框选")});
    EXPECT_TRUE(noCloud.requests.empty());
}

TEST(DepthBoxOpener, ASoftPackTemplateThatIsNoObjectIsLikeAMissingOne) {
    // An empty object counts as a template without a box yet and may be edited; numbers, arrays,
    // strings and null may not.
    const struct {
        const char *value;
        bool edited;
    } cases[] = {{"7", false}, {"[1,2,3]", false}, {R"("t")", false}, {"null", false}, {"{}", true},
                 {R"({"target_box_min":[1,3,5],"target_box_max":[2,4,6]})", true}};
    // The length is passed because construction from a plain C string would stop at the NUL and
    // give "t2". The two names differ only from the NUL on, so a lookup that cuts there would
    // confuse them.
    const std::string plain = "t2", withNul = std::string("t2\0x", 4);
    // Each name is the active one once and the sibling once. The sibling is a proper object, so
    // hitting it by mistake would open the editor even for the refused values.
    for (const auto &[name, sibling] : {std::pair{plain, withNul}, std::pair{withNul, plain}}) {
        for (const auto &c : cases) {
            json read = {{"active_template", name},
                         {"templates", {{name, json::parse(c.value)}, {sibling, {{"keep", 1}}}}}};
            const std::string doc = read.dump();
            SCOPED_TRACE(doc);
            Road road;
            road.type = 1;
            road.skidlens = doc;
            road.run();
            EXPECT_EQ(road.requests.size(), c.edited ? 1u : 0u);
            if (!c.edited) {
                EXPECT_EQ(road.warnings, QStringList{QString::fromUtf8("请先选择一个软包模板。")});
                EXPECT_TRUE(road.appliedSkidlens.empty());
                continue;
            }
            // The written document differs from the read one only in the two corners of the named template.
            read["templates"][name]["target_box_min"] = json::parse("[10,30,50]");
            // read now serves as the expected document, so the full comparison also covers the
            // sibling and the active name.
            read["templates"][name]["target_box_max"] = json::parse("[20,40,60]");
            EXPECT_EQ(parseResultJson(road.appliedSkidlens), read);
        }
    }
}
