// Surface presets (reader, loader, combo, match rule) and the volume monitor (units, region card, result headers,
// region boxes on a recording engine).
#include "app/TranslationTestEnvironment.h"

#include "live/LiveViewState.h"
#include "live/render/CloudEngineInterface.h"
#include "pages/stock/PageWidgets.h"
#include "pages/stock/VolumeDocument.h"
#include "pages/stock/VolumeMonitor.h"
#include "pages/stock/VolumeSurfacePresets.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

using nlohmann::json;
using namespace rq6ui;

namespace {

// Exercises the surface presets and the volume monitor on real Qt widgets that are never shown.
// Preset tests write a JSON file below the working folder, let the combo load it and delete it
// afterwards, so they share that one path and depend on the clean-up. Monitor tests fill tables
// from document text, then reformat them from the raw millimetre values stored in the cells.
// Region boxes go to a recording engine instead of a renderer. The translation environment
// registered at the end receives the texts below and is set up before the first test runs.
const FixtureText kTexts[] = {{"自定义", "Custom", "カスタム"}};

// Builds one preset as JSON text. The strings are inserted without escaping, so a quote or
// backslash in a name would break the JSON. The first arg call fills %1 to %3 in one pass, and
// each later one takes the lowest marker left.
QString presetEntry(const char *id, const char *name, double tolerance, double dist, double thresh,
                    bool recovery = true) {
    return QStringLiteral(R"({"id":"%1","name":"%2","height_recovery":%3,"tolerance":%4,"normal_dist":%5,"normal_thresh":%6})")
        .arg(QString::fromUtf8(id), QString::fromUtf8(name), recovery ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(tolerance)
        .arg(dist)
        .arg(thresh);
}

// The path is relative, so the file lands in the working folder, where the loader looks for it.
// Truncate replaces the previous presets, and the QFile destructor flushes the text before the
// caller goes on. A failed ASSERT leaves only this helper, not the calling test.
void writePresetFile(const QString &text) {
    QDir().mkpath(QStringLiteral("templates/voxanta"));
    QFile file(QStringLiteral("templates/voxanta/presets.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// An engine that records what it was given.
class RecordingEngine : public CloudEngineInterface {
public:
    QWidget *widget() override { return nullptr; }
    void resetView() override {}
    void refresh() override { ++refreshes; }
    std::vector<std::string> cloudNames() const override { return {}; }
    // A second cloud under the same name replaces the first, so the map holds what would be on
    // display now and is not a log of calls.
    void setCloud(tarNel::ColorCloudPtr cloud, const QString &name) override { clouds[name] = std::move(cloud); }
    void clear() override { clouds.clear(); }
    void removeCloud(const QString &name, bool) override { clouds.erase(name); removed << name; }
    void setOverlayText(const QString &) override {}
    void setStatsCallback(std::function<void(const QString &)>) override {}
    tarNel::ColorCloudPtr currentCloud() const override { return nullptr; }
    void setCameraPose(const QVector3D *, const QVector3D *, const QVector3D *) override {}
    void setDownsampleLeafSize(int) override {}
    void setPointSize(float) override {}

    std::map<QString, tarNel::ColorCloudPtr> clouds;
    QStringList removed;
    int refreshes = 0;
};

} // namespace

TEST(VolumePresets, TheReaderKeepsValidEntriesInFileOrder) {
    // The entries probe both sides of the limits: tolerance 0.05 is refused and 0.1 accepted,
    // normal_dist 180 is accepted and 180.5 refused. An empty name, a bare number and an object
    // with only an id are skipped without ending the read.
    const QString text = QStringLiteral(R"({"templates":[%1,%2,%3,%4,%5,7,{"id":"x"},%6]})")
                             .arg(presetEntry("low", "低", 0.05, 30, 45), presetEntry("edge", "边", 5, 180, 10),
                                  presetEntry("over", "超", 5, 180.5, 10), presetEntry("noname", "", 5, 30, 10),
                                  presetEntry("ok", "好", 0.1, 0, 10000, false),
                                  QStringLiteral(R"({"id":"d","name":"带说明","description":"说明","height_recovery":true,"tolerance":12,"normal_dist":30,"normal_thresh":45})"));
    const auto presets = parseVolumeSurfacePresets(text);
    // Three of the eight entries survive, in file order: "edge", "ok" and "d". Asserted before the
    // indexing below, which would otherwise run past the end.
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].id, QStringLiteral("edge"));
    EXPECT_EQ(presets[0].normalDist, 180);
    EXPECT_EQ(presets[1].id, QStringLiteral("ok"));
    EXPECT_FALSE(presets[1].heightRecovery);
    EXPECT_EQ(presets[2].description, QString::fromUtf8("说明"));
    // A root that is not an object, or "templates" that is not a list, gives no presets instead of
    // an error.
    EXPECT_TRUE(parseVolumeSurfacePresets(QStringLiteral("[]")).empty());
    EXPECT_TRUE(parseVolumeSurfacePresets(QStringLiteral(R"({"templates":{}})")).empty());
}

TEST(VolumePresets, MatchAtTheShownPrecision) {
    VolumeSurfacePreset preset;
    // Only two fields are set. The rows below rely on the defaults of the others: height recovery
    // on and a normal distance of 30.
    preset.tolerance = 12.0;
    preset.normalThresh = 45;
    struct Case {
        VolumeRegionValues values;
        bool matches;
    };
    // Tolerance is compared as shown with one decimal: 12.04 reads as 12.0 and matches, 12.06
    // reads as 12.1 and does not. The threshold is shown whole, so 45.4 matches 45 and 45.6 does
    // not. Height recovery must be equal.
    const Case cases[] = {
        {{true, 12.04, 30, 45}, true},  {{true, 12.06, 30, 45}, false}, {{true, 12, 30, 45.4}, true},
        {{true, 12, 30, 45.6}, false},  {{false, 12, 30, 45}, false},   {{true, 12, 30.04, 45}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(volumePresetMatches(c.values, preset), c.matches) << c.values.tolerance << " " << c.values.normalThresh;
    VolumeSurfacePreset big = preset;
    big.normalThresh = 9000;
    // The slack is an absolute 0.5 with the limit included, and it does not grow with the value:
    // 9000.5 still matches 9000, while 9000.6 does not.
    EXPECT_TRUE(volumePresetMatches({true, 12, 30, 9000.5}, big)) << "0.5 slack stands";
    EXPECT_FALSE(volumePresetMatches({true, 12, 30, 9000.6}, big));

    // Each field is read by itself: the text "yes" is no boolean and falls back to true, the
    // missing distance falls back to 30, and the valid tolerance 8 is kept.
    const VolumeRegionValues missing = readVolumeRegionValues(json{{"height_recovery", "yes"}, {"tolerance", 8}});
    EXPECT_TRUE(missing.heightRecovery);
    EXPECT_EQ(missing.tolerance, 8);
    EXPECT_EQ(missing.normalDist, 30);
}

TEST(VolumePresets, TheComboIsRefilledFromTheWorkingFolderWithoutSignals) {
    QComboBox combo;
    // Needs a working folder without a preset file, which is why the tests that write one remove
    // it at the end.
    populateVolumePresetCombo(&combo);
    EXPECT_EQ(combo.count(), 1) << "no preset file: only the custom item";
    // Index 0 is the custom item and doubles as the answer when no preset matches.
    EXPECT_EQ(matchVolumePreset(&combo, {}), 0);

    writePresetFile(QStringLiteral(R"({"templates":[%1,%2,%3]})")
                        .arg(presetEntry("a", "平面", 12, 30, 45), presetEntry("b", "曲面", 8, 20, 30),
                             presetEntry("c", "平面二", 12, 30, 45)));
    populateVolumePresetCombo(&combo);
    // Three presets plus the custom item in front, so preset n of the file sits at index n + 1
    // counting from zero.
    ASSERT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.itemData(2, kPresetIdRole).toString(), QStringLiteral("b"));
    EXPECT_EQ(combo.itemData(2, kPresetToleranceRole).toDouble(), 8);
    // The preset has no description, so the tip begins directly with the separator that would
    // follow it.
    EXPECT_TRUE(combo.itemData(2, Qt::ToolTipRole).toString().startsWith(QString::fromUtf8("；高度还原 开启，容差 8.0 mm")));
    // "a" and "c" hold the same values; the search runs from the front and stops at "a".
    EXPECT_EQ(matchVolumePreset(&combo, {true, 12, 30, 45}), 1) << "the first of equal presets";
    EXPECT_EQ(matchVolumePreset(&combo, {true, 8.02, 20, 30}), 2);

    // Selected before the spy exists, so this deliberate change is not counted among the signals
    // checked at the end.
    combo.setCurrentIndex(2);
    QSignalSpy spy(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
    populateVolumePresetCombo(&combo);
    // Refilling replaces the items, yet the selection comes back to "b". Once "b" is gone from the
    // file, the selection falls back to the custom item.
    EXPECT_EQ(combo.currentIndex(), 2);
    writePresetFile(QStringLiteral(R"({"templates":[%1]})").arg(presetEntry("a", "平面", 12, 30, 45)));
    populateVolumePresetCombo(&combo);
    EXPECT_EQ(combo.currentIndex(), 0) << "b vanished";
    // Filling a combo normally emits index changes, even when the selection ends where it began. A
    // listener could take those for a choice by the user, so both refills have to stay silent,
    // including the one that moves the index.
    EXPECT_EQ(spy.count(), 0);
    QFile::remove(QStringLiteral("templates/voxanta/presets.json"));
}

TEST(VolumePresets, ADescriptionThatLooksLikeMarkupIsShownAsWritten) {
    for (const char *description : {"<b>x</b>", "<img src=x>"}) {
        SCOPED_TRACE(description);
        // Neither description contains a quote, so both can be placed in the JSON text without
        // escaping.
        writePresetFile(
            QStringLiteral(R"({"templates":[{"id":"a","name":"n","description":"%1","height_recovery":true,)"
                           R"("tolerance":8,"normal_dist":20,"normal_thresh":30}]})")
                .arg(QString::fromUtf8(description)));
        QComboBox combo;
        populateVolumePresetCombo(&combo);
        ASSERT_EQ(combo.count(), 2);
        // What a tool tip shows: rich text when Qt takes it for markup, else the text itself.
        const QString tip = combo.itemData(1, Qt::ToolTipRole).toString();
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        // Unescaped, "<b>x</b>" would be shown as a bold x and the image tag as no text at all.
        // Comparing the plain text after rendering catches both.
        EXPECT_TRUE(shown.toPlainText().startsWith(QString::fromUtf8(description) + QString::fromUtf8("；高度还原")))
            << shown.toPlainText().toStdString();
    }
    // Removed so that the next test to fill a combo starts without presets.
    QFile::remove(QStringLiteral("templates/voxanta/presets.json"));
}

TEST(VolumeMonitor, UnitsFormatLengthsAndVolumes) {
    // The unit name is trimmed and matched without regard to case, so " M " means metres. Lengths
    // come in as millimetres: 1500 gives 1.500.
    EXPECT_EQ(formatVolumeLength(1500, volumeDisplayUnit(QStringLiteral(" M "))), QStringLiteral("1.500"));
    // Volumes divide by the cube of the length factor: 2e6 cubic millimetres are 0.002 cubic
    // metres, or 2000 cubic centimetres. The number of decimals depends on the unit.
    EXPECT_EQ(formatVolumeAmount(2e6, volumeDisplayUnit(QStringLiteral("m"))), QStringLiteral("0.002000"));
    EXPECT_EQ(formatVolumeAmount(2e6, volumeDisplayUnit(QStringLiteral("cm"))), QStringLiteral("2000.0"));
    EXPECT_EQ(formatVolumeLength(1500, volumeDisplayUnit(QStringLiteral("cm"))), QStringLiteral("150.0"));
    EXPECT_EQ(formatVolumeLength(1500.4, volumeDisplayUnit(QStringLiteral("mm"))), QStringLiteral("1500"));
}

TEST(VolumeMonitor, TheRegionCardShowsTheFirstFiveInKeyOrder) {
    QTableWidget table(0, 5);
    QLabel hint;
    json doc = json{{"regions", json::object()}};
    // The json object sorts its keys as text, so the order becomes 1, 10, 11, 2, 3, 4 whatever the
    // order of insertion. Region 4 is the sixth and is left out of the table.
    for (const char *id : {"1", "2", "3", "4", "10", "11"}) doc["regions"][id] = defaultVolumeRegion();
    doc["regions"]["10"]["min_vol_size"] = {"a", 200, 300};
    doc["regions"]["11"]["merge_object"] = true;
    formatVolumeTables(&table, nullptr, QStringLiteral("mm"), false); // the window sets the headers when built
    fillVolumeRegionTable(&table, &hint, doc.dump());
    // A label without a parent starts out hidden, so this holds only if filling the table shows
    // it. The text gives the full count of 6, not the 5 rows on display.
    EXPECT_FALSE(hint.isHidden());
    EXPECT_TRUE(hint.text().contains(QStringLiteral("6")));
    ASSERT_EQ(table.rowCount(), 5);
    const QStringList expected{"区域 1", "区域 10", "区域 11", "区域 2", "区域 3"};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(table.item(r, 0)->text(), expected[r]);
    // The raw number is kept under UserRole. One bad element counts as 0 by itself, and the 200
    // beside it is retained.
    EXPECT_EQ(table.item(1, 1)->data(Qt::UserRole).toDouble(), 0) << "a text size counts as zero";
    EXPECT_EQ(table.item(1, 2)->data(Qt::UserRole).toDouble(), 200);
    EXPECT_EQ(table.item(2, 4)->text(), QString::fromUtf8("开启"));
    EXPECT_EQ(table.item(0, 4)->text(), QString::fromUtf8("关闭"));

    // Changing the unit needs no new fill: the text is rebuilt from the stored 200 mm and becomes
    // 20.0.
    formatVolumeTables(&table, nullptr, QStringLiteral("cm"), false);
    EXPECT_EQ(table.item(1, 2)->text(), QStringLiteral("20.0"));
    EXPECT_EQ(table.horizontalHeaderItem(1)->text(), QString::fromUtf8("最小长"));

    const int header = table.horizontalHeader()->sizeHint().height();
    const int row = table.verticalHeader()->defaultSectionSize();
    // The table is sized to its content: header, rows and 4 extra pixels. The height has to shrink
    // again when fewer rows are filled in, as checked below.
    EXPECT_EQ(table.height(), header + 5 * row + 4);
    // An empty object still counts as one region, because it normalises to region 1 with default
    // values. Text that does not parse leaves no rows and hides the hint.
    fillVolumeRegionTable(&table, &hint, "{}");
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.height(), header + row + 4);
    fillVolumeRegionTable(&table, &hint, "not json");
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_TRUE(hint.isHidden());
}

TEST(VolumeMonitor, TheResultTableGetsTheTrueVolumeColumnOnlyWhenExact) {
    QTableWidget results(1, 6);
    // Column 0 gets no item, so formatting has to cope with an empty cell. Columns 1 to 3 carry
    // lengths and 4 to 5 volumes; the table takes ownership of each item.
    for (int c = 1; c < 6; ++c) {
        auto *item = new QTableWidgetItem;
        item->setData(Qt::UserRole, c <= 3 ? 1500.0 : 2e6);
        results.setItem(0, c, item);
    }
    formatVolumeTables(nullptr, &results, QStringLiteral("m"), true);
    EXPECT_EQ(results.columnCount(), 6);
    // With the exact volume shown in column 5, column 4 is labelled as the bounding box volume.
    // Without it, the last column goes and column 4 is simply the volume.
    EXPECT_EQ(results.horizontalHeaderItem(4)->text(), QString::fromUtf8("包围盒体积"));
    EXPECT_EQ(results.item(0, 1)->text(), QStringLiteral("1.500"));
    EXPECT_EQ(results.item(0, 5)->text(), QStringLiteral("0.002000"));
    formatVolumeTables(nullptr, &results, QStringLiteral("m"), false);
    EXPECT_EQ(results.columnCount(), 5);
    EXPECT_EQ(results.horizontalHeaderItem(4)->text(), QString::fromUtf8("体积"));
}

TEST(VolumeMonitor, RegionBoxesKeepTheirPaletteAndStartAtTheInstallHeight) {
    json doc = json{{"regions", json::object()}};
    json broken = defaultVolumeRegion();
    // Two numbers instead of three make this box undrawable, while the region still occupies its
    // place in the list.
    broken["box_min"] = {0, 0};
    json low = defaultVolumeRegion(); // install height 0, box_min z 80: drawn from z 0
    json second = defaultVolumeRegion();
    doc["regions"]["1"] = broken;
    doc["regions"]["2"] = low;
    doc["regions"]["3"] = second;
    RecordingEngine engine;
    showVolumeRegionOverlay(&engine, true, doc.dump());
    ASSERT_EQ(engine.clouds.count(kVolumeBoxesName), 1u);
    // All boxes share one cloud under one name, so a single setCloud replaces the whole overlay.
    const auto cloud = engine.clouds[kVolumeBoxesName];
    ASSERT_FALSE(cloud->points.empty());
    // Collecting the distinct colours shows which palette entries were used without depending on
    // the order of the points.
    std::set<std::array<int, 3>> colours;
    float minZ = 1e9f;
    for (const auto &p : cloud->points) {
        colours.insert({p.r, p.g, p.b});
        minZ = std::min(minZ, p.z);
    }
    // Palette positions follow the region's place in the document and not the number of boxes
    // drawn. With the first region skipped, the others still use entries 1 and 2.
    const WireframeColour second_ = volumeRegionPalette(1), third = volumeRegionPalette(2);
    EXPECT_EQ(colours, (std::set<std::array<int, 3>>{{second_.r, second_.g, second_.b}, {third.r, third.g, third.b}}))
        << "the broken first region keeps position 0";
    // The boxes reach down to the install height 0, although their own lower bound is z 80.
    EXPECT_EQ(minZ, 0.0f);
    EXPECT_EQ(cloud->width, cloud->points.size());

    showVolumeRegionOverlay(&engine, false, doc.dump());
    EXPECT_TRUE(engine.clouds.empty()) << "another algorithm shows no region boxes";
    // One refresh for drawing and one for removing; without the second, the view would go on
    // showing the old boxes.
    EXPECT_EQ(engine.refreshes, 2);
    // An index beyond the five allowed regions still has to yield a colour.
    EXPECT_EQ(volumeRegionPalette(9).b, 255);
}

TEST(PageWidgets, CoupledSpinBoxesKeepTheirGap) {
    QWidget context;
    QDoubleSpinBox lo, hi;
    // The ranges come first: a QDoubleSpinBox stops at 99.99 by default and would clamp the 100
    // set below.
    lo.setRange(-1e6, 1e6);
    hi.setRange(-1e6, 1e6);
    lo.setValue(0);
    hi.setValue(100);
    linkMinMaxSpinBoxes(&context, &lo, &hi, 50);
    lo.setValue(90);
    // With hi at 100 and a gap of 50, lo is held at 50 instead of pushing hi upwards. In turn the
    // minimum of hi becomes 50 + 50 = 100.
    EXPECT_EQ(lo.value(), 50);
    EXPECT_EQ(hi.minimum(), 100);
    hi.setValue(500);
    lo.setValue(440);
    // Raising hi to 500 lifts the limit of lo to 450, so 440 is accepted unchanged.
    EXPECT_EQ(lo.value(), 440);
    EXPECT_EQ(lo.toolTip(), QString::fromUtf8("最小值必须至少比最大值小 50 mm"));

    QWidget page;
    // A page without the region combo counts as having the single region 1. A combo that exists
    // but is empty gives an empty ID instead, so callers can tell the two apart.
    EXPECT_EQ(currentVolumeRegionId(&page), QStringLiteral("1"));
    auto *combo = new QComboBox(&page);
    combo->setObjectName(QStringLiteral("vxRegionCombo"));
    EXPECT_EQ(currentVolumeRegionId(&page), QString());
    combo->addItem(QStringLiteral("区域 7"), QStringLiteral("7"));
    // The ID is taken from the item's data, not from its visible text, which may be translated.
    EXPECT_EQ(currentVolumeRegionId(&page), QStringLiteral("7"));
}

// Runs during static initialisation, so the environment is registered before the tests start;
// kTexts is defined earlier in the same file and is therefore ready. GoogleTest takes ownership
// and deletes the object. The variable exists only to trigger the call, hence maybe_unused.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"pages_volume_test", QStringLiteral("volume-test"), kTexts,
                                    int(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {}}));
