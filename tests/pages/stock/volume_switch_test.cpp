// A switch to the volume algorithm counts and sends the cached document in its wire form.
#include "live/AlgorithmSwitchTask.h"
#include "pages/stock/VolumeDocument.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace rq6ui;

TEST(VolumeSwitch, ALegacyOneRegionCacheGoesOutInTheKeyedWireForm) {
    // The plan is handed this normaliser, so the region count and the outgoing text both come from
    // the normalised form, not from the raw cached bytes.
    const auto wire = [](const QByteArray &text) {
        return QByteArray::fromStdString(normalizeVolumeParamsText(text.toStdString()));
    };
    AlgorithmRunFlags flags;
    QHash<int, QByteArray> cache;
    cache[6] = R"({"box_min":[0,0,300],"box_max":[900,900,1051],"install_height_offset":60,"tolerance":8})";
    const AlgorithmSwitchPlan plan = planAlgorithmSwitch(6, 1, true, flags, cache, {1, 6}, wire);
    ASSERT_EQ(plan.kind, AlgorithmSwitchPlan::Kind::Send);
    // These stay ASSERTs because the lines below index params[0] and read inside regions "1".
    ASSERT_EQ(plan.record.params.size(), 1u);
    const json sent = json::parse(plan.record.params[0].param_json);
    ASSERT_TRUE(sent["regions"].contains("1"));
    EXPECT_EQ(sent["regions"]["1"]["install_height"], 220.0);
    EXPECT_EQ(sent["regions"]["1"]["tolerance"], 8);
    // Searching the whole text, not one JSON level, shows that the legacy key is gone at every
    // depth.
    EXPECT_EQ(plan.record.params[0].param_json.find("install_height_offset"), std::string::npos);
    EXPECT_FALSE(sent.contains("box_min"));

    // Seven regions are counted after normalisation: the ones that are no region IDs do not count.
    json many = json{{"regions", json::object()}};
    // Seven keys go in, but "01" and "x" do not count, which leaves five, and the plan still
    // sends.
    for (const char *id : {"1", "2", "3", "4", "5", "01", "x"}) many["regions"][id] = json::object();
    cache[6] = QByteArray::fromStdString(many.dump());
    EXPECT_EQ(planAlgorithmSwitch(6, 1, true, flags, cache, {1, 6}, wire).kind, AlgorithmSwitchPlan::Kind::Send);
    // The sixth valid ID tips the plan to Refuse, so the limit lies between five and six counted
    // regions.
    many["regions"]["6"] = json::object();
    cache[6] = QByteArray::fromStdString(many.dump());
    EXPECT_EQ(planAlgorithmSwitch(6, 1, true, flags, cache, {1, 6}, wire).kind, AlgorithmSwitchPlan::Kind::Refuse);
}
