// The volume document: normalisation, install heights, fetched offsets, region IDs, the wire form, bounds and the
// pre-deploy checks; and the page utilities it leans on.
#include "pages/stock/PageUtilities.h"
#include "pages/stock/VolumeDocument.h"

#include "outside/CheckedNumbers.h"
#include "outside/OutsideJson.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using nlohmann::json;
using namespace rq6ui;

namespace {

// Runs the volume document functions and two page helpers on small in-memory JSON values and
// compares the results exactly. Most document tests start from a raw document, fold it into the
// keyed "regions" form through normalized(), then read back the install height, which follows one
// relation: height = box_min z - offset, with 80 as the offset when none is stored. The wire text
// and pre-deploy checks work on that same form. Tests that expect values to be discarded hold a
// DroppedLines guard, whose hook fills a list shared by the whole file, so only one guard can be
// in use at a time.
json normalized(json doc) {
    normalizeVolumeParams(doc);
    return doc;
}

// Takes the region by value, so one default region can serve as the base for several boxes without
// the caller's copy changing.
json boxes(json region, std::array<double, 3> lo, std::array<double, 3> hi) {
    region["box_min"] = lo;
    region["box_max"] = hi;
    return region;
}

// Kept at namespace scope because the hook is a free function with no object of its own to store
// lines in.
std::vector<std::string> droppedLines;
void recordDropped(const std::string &line) {
    droppedLines.push_back(line);
}

// Collects the dropped-value lines while it lives.
struct DroppedLines {
    // Clears before the hook is installed, so a guard made inside a loop counts only the lines of
    // its own pass.
    DroppedLines() {
        droppedLines.clear();
        rq6outside::setDroppedValueSink(&recordDropped);
    }
    // Unhooks the recorder, so values dropped by later tests no longer reach the list.
    ~DroppedLines() { rq6outside::setDroppedValueSink(nullptr); }
};

} // namespace

TEST(VolumeDocument, RegionIdsAreCanonicalPositiveInts) {
    // 2147483647 is the largest 32-bit int and still passes; the next list holds 2147483648, one
    // above it, and a 20-digit number that overflows even 64 bits.
    for (const char *id : {"1", "2", "17", "2147483647"}) EXPECT_TRUE(isVolumeRegionId(id)) << id;
    // "01", "+1" and " 1" would all read as 1 in a lenient number parser. Refusing them keeps one
    // region from appearing under several keys.
    for (const char *id : {"0", "-1", "01", "+1", " 1", "1 ", "1a", "x", "", "2147483648", "99999999999999999999"})
        EXPECT_FALSE(isVolumeRegionId(id)) << id;
}

TEST(VolumeDocument, TheDefaultRegionKeepsItsNumberTypes) {
    const json region = defaultVolumeRegion();
    EXPECT_EQ(region.size(), 13u);
    // The type is tested directly because json compares 80 and 80.0 as equal, so an equality check
    // would not notice a changed number type.
    EXPECT_TRUE(region["leafsize"].is_number_integer());
    EXPECT_TRUE(region["min_size"].is_number_integer());
    EXPECT_TRUE(region["install_height_offset"].is_number_float());
    EXPECT_TRUE(region["box_min"][0].is_number_float());
    // Both searches must stop at the same position. Were the offset written as 80, the first
    // search would find nothing and return npos, while the second would still find the key.
    EXPECT_EQ(region.dump().find("\"install_height_offset\":80.0"), region.dump().find("\"install_height_offset\""))
        << "the offset is written as 80.0";
}

TEST(VolumeDocument, NormalisationFoldsAndDerivesInstallHeights) {
    struct Case {
        const char *name;
        json in;
        std::function<void(const json &)> check;
    };
    // Each row pairs an input with its own check, since the rows differ in which keys matter.
    // Heights follow from the lower z bound: 300 - 80 = 220 with the default offset, 400 - 120 =
    // 280 with a stored one.
    const Case cases[] = {
        {"empty object gives region 1 at height 0", json::object(),
         [](const json &d) {
             EXPECT_EQ(d.size(), 1u);
             EXPECT_EQ(d["regions"].size(), 1u);
             // The default box starts at z 80 and the default offset is 80, which gives the height
             // 0 named in the row.
             EXPECT_EQ(d["regions"]["1"], defaultVolumeRegion());
         }},
        {"invalid keys fold the root", json{{"regions", {{"01", json::object()}, {"0", json::object()}, {"a", json::object()}}}},
         [](const json &d) {
             // None of the three keys is a canonical ID, so no region survives and the root, which
             // holds no region values here, is folded into a default region 1.
             ASSERT_EQ(d["regions"].size(), 1u);
             EXPECT_EQ(d["regions"]["1"]["install_height"], 0.0);
             EXPECT_EQ(d["regions"]["1"]["box_min"], defaultVolumeRegion()["box_min"]);
         }},
        {"older root becomes region 1", json{{"box_min", {0, 0, 300}}, {"tolerance", 8}, {"exact_volume", true}},
         [](const json &d) {
             const json &r = d["regions"]["1"];
             EXPECT_EQ(r["box_min"], json({0, 0, 300}));
             EXPECT_EQ(r["tolerance"], 8);
             EXPECT_EQ(r["install_height"], 220.0);
             EXPECT_EQ(r["install_height_offset"], 80.0);
             // The region values are moved, not copied: leaving them at the root would give the
             // document two sources for the same setting.
             EXPECT_FALSE(d.contains("box_min"));
             EXPECT_FALSE(d.contains("tolerance"));
             EXPECT_EQ(d["exact_volume"], true) << "other root keys pass";
         }},
        {"explicit older height stays", json{{"install_height", 500}, {"box_min", {0, 0, 300}}},
         [](const json &d) {
             // The stored 500 wins over the derivable 300 - 80 = 220, and the box is not shifted
             // to agree with it.
             EXPECT_EQ(d["regions"]["1"]["install_height"], 500);
             EXPECT_EQ(d["regions"]["1"]["box_min"][2], 300);
         }},
        {"stored offset derives the height",
         json{{"regions", {{"3", {{"install_height_offset", 120}, {"box_min", {0, 0, 400}}}}}}},
         [](const json &d) {
             EXPECT_EQ(d["regions"]["3"]["install_height"], 280.0);
             EXPECT_EQ(d["regions"]["3"]["install_height_offset"], 120.0);
         }},
        {"mixed keys keep the valid ones and drop the obsolete flag",
         json{{"upward_detection", true},
              {"install_height_offset", 33},
              {"regions", {{"17", {{"upward_detection", 1}, {"extra", "kept"}}}, {"1", 5}, {"+1", json::object()}}}},
         [](const json &d) {
             // "1" is a valid ID but holds 5 instead of an object, and "+1" is not canonical, so
             // only "17" remains. One valid region is enough to stop the root from being folded.
             ASSERT_EQ(d["regions"].size(), 1u);
             EXPECT_EQ(d["regions"]["17"]["extra"], "kept");
             EXPECT_FALSE(d["regions"]["17"].contains("upward_detection"));
             EXPECT_FALSE(d.contains("upward_detection"));
             EXPECT_EQ(d["install_height_offset"], 33) << "the root offset stays";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const json once = normalized(c.in);
        c.check(once);
        // Normalising has to be repeatable, because normalizeVolumeParamsText also receives
        // documents that were normalised before.
        EXPECT_EQ(normalized(once), once) << "normalising again changes nothing";
    }
}

TEST(VolumeDocument, InstallHeightWritesMoveTheLowerZBound) {
    json region = defaultVolumeRegion();
    // Writing a height moves the box: 250 plus the offset 80 puts the lower z bound at 330.
    setVolumeInstallHeight(region, 250);
    EXPECT_EQ(region["install_height"], 250.0);
    EXPECT_EQ(region["box_min"][2], 330.0);
    // Without a box_min there is no bound to move, and none is invented; only the height and the
    // offset are written.
    json bare = json{{"install_height_offset", 60}};
    setVolumeInstallHeight(bare, 100);
    EXPECT_EQ(bare, json({{"install_height", 100.0}, {"install_height_offset", 60.0}}));
    json unchanged = defaultVolumeRegion();
    // A height that is not a number leaves the region exactly as it was, so NaN cannot reach the
    // box.
    setVolumeInstallHeight(unchanged, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(unchanged, defaultVolumeRegion());

    // The second argument is the fallback. Here it is not needed, as 200 - 80 = 120 can be
    // derived; in the next call the height is text and there is no box, so -1 comes back.
    EXPECT_EQ(volumeInstallHeight(json{{"box_min", {0, 0, 200}}}, -1), 120);
    EXPECT_EQ(volumeInstallHeight(json{{"install_height", "x"}}, -1), -1);
    EXPECT_EQ(volumeInstallHeightOffset(json{{"install_height_offset", "x"}}, 80), 80);
}

TEST(VolumeDocument, InstallHeightsBeyondTheNumberRangeAreNeverWritten) {
    const double big = std::numeric_limits<double>::max();
    struct Case {
        const char *name;
        double boxMinZ, offset;
        // True where box_min z minus offset stays finite in a double. 1e300 - (-1e300) = 2e300
        // fits, while the largest double minus its own negative overflows to infinity. 1e39 is
        // beyond a float but well inside a double.
        bool derived;
    } const cases[] = {
        {"1e39 lower bound", 1e39, 80, true},
        {"-1e39 lower bound", -1e39, 80, true},
        {"1e300 both ways", 1e300, -1e300, true},
        {"largest bound less a negative largest offset", big, -big, false},
        {"negative largest bound less the largest offset", -big, big, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DroppedLines lines;
        const json older = {{"box_min", {0, 0, c.boxMinZ}}, {"install_height_offset", c.offset}};
        json doc = json{{"regions", {{"1", older}}}};
        normalizeVolumeParams(doc);
        const json &region = doc["regions"]["1"];
        EXPECT_EQ(region.contains("install_height"), c.derived) << region.dump();
        if (c.derived) {
            // Exact comparison works because both sides do the same double subtraction. At 1e39
            // the 80 is lost to rounding on both.
            EXPECT_EQ(region["install_height"], c.boxMinZ - c.offset);
        }
        // A height that cannot be written is reported through the hook, and one that can be is
        // not.
        EXPECT_EQ(droppedLines.empty(), c.derived);
        // Reading the raw region must agree with normalising it: the same derived height, or the
        // fallback -1 where the subtraction overflows.
        EXPECT_EQ(volumeInstallHeight(older, -1), c.derived ? c.boxMinZ - c.offset : -1);
        const json wire = json::parse(normalizeVolumeParamsText(doc.dump()));
        // The JSON writer turns infinity into null, so the key has to be left out before the text
        // is made.
        EXPECT_EQ(wire["regions"]["1"].contains("install_height"), c.derived) << "never a null height";
        EXPECT_EQ(normalized(doc), doc) << "a second normalisation finds the same";

        // A height typed into the panel that the offset would carry past the range leaves the region as it was.
        json edited = {{"box_min", {0, 0, 0}}, {"install_height_offset", -c.offset}};
        const json before = edited;
        // The offset in this region is negated, so height + offset equals boxMinZ - offset from
        // above and overflows in the same two rows. Those must leave the region whole, with no
        // height written beside an unmoved box.
        setVolumeInstallHeight(edited, c.boxMinZ);
        if (c.derived) {
            EXPECT_EQ(edited["box_min"][2], c.boxMinZ - c.offset);
        } else {
            EXPECT_EQ(edited, before);
        }
    }
}

TEST(VolumeDocument, AnOlderFormAtTheNestingLimitStaysReadableOnceNormalised) {
    // Folding adds two levels. An array 126 deep lies under one object at first, 127 levels in
    // all, but under root, regions and "1" afterwards, which makes 129.
    for (const int depth : {125, 126, 127}) {
        SCOPED_TRACE(depth);
        const std::string deep = std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
        const json doc = rq6outside::parseJson(R"({"box_min":)" + deep + R"(,"tolerance":9,"mine":1})");
        ASSERT_TRUE(doc.is_object()) << "accepted at the limit";
        DroppedLines lines;
        const json normal = normalized(doc);
        // Writing and parsing again shows that the normalised form still passes the parser's own
        // nesting limit.
        const json back = rq6outside::parseJson(rq6outside::writeJson(normal));
        ASSERT_TRUE(back.is_object()) << "written " << rq6outside::valueNesting(normal) << " deep";
        EXPECT_EQ(back["regions"]["1"]["tolerance"], 9);
        EXPECT_EQ(back["mine"], 1);
        // The three added levels are the root, "regions" and the region object that now enclose
        // the array.
        const bool kept = depth + 3 <= rq6outside::kMaxJsonNesting;
        EXPECT_EQ(back["regions"]["1"]["box_min"] == doc["box_min"], kept);
        EXPECT_EQ(droppedLines.size(), kept ? 0u : 1u);
        if (!kept) {
            // A box too deep to carry over is replaced by the default one, so the region stays
            // complete and its other values survive.
            EXPECT_EQ(back["regions"]["1"]["box_min"], defaultVolumeRegion()["box_min"]);
        }
    }
}

TEST(VolumeDocument, FetchedRegionsKeepTheirLocalOffsets) {
    // These are the locally held offsets. The wire form leaves offsets out, so a fetched document
    // needs them supplied from here.
    const json previous = normalized(json{{"regions",
                                           {{"2", {{"install_height_offset", 60}}},
                                            {"4", {{"install_height_offset", 100}}}}}});
    json fetched = json{{"regions",
                         {{"2", {{"box_min", {0, 0, 350}}}},
                          {"3", {{"box_min", {0, 0, 350}}}},
                          {"4", {{"install_height", 300}, {"box_min", {0, 0, 380}}}}}}};
    normalizeFetchedVolumeParams(fetched, &previous);
    // Region 2 takes its offset from the previous document: 350 - 60 = 290. Region 3 is new there
    // and uses the default: 350 - 80 = 270.
    EXPECT_EQ(fetched["regions"]["2"]["install_height"], 290.0);
    EXPECT_EQ(fetched["regions"]["2"]["install_height_offset"], 60.0);
    EXPECT_EQ(fetched["regions"]["3"]["install_height"], 270.0);
    // A fetched height is kept although 380 - 100 would give 280, and the box is left alone as
    // well. Only the explicit write below brings them together, at 300 + 100 = 400.
    EXPECT_EQ(fetched["regions"]["4"]["install_height"], 300);
    EXPECT_EQ(fetched["regions"]["4"]["install_height_offset"], 100.0);
    EXPECT_EQ(fetched["regions"]["4"]["box_min"][2], 380);
    setVolumeInstallHeight(fetched["regions"]["4"], 300);
    EXPECT_EQ(fetched["regions"]["4"]["box_min"][2], 400.0);

    json older = json{{"box_min", {0, 0, 500}}};
    // With no previous document the default offset applies, and the older root form is folded too:
    // 500 - 80 = 420.
    normalizeFetchedVolumeParams(older, nullptr);
    EXPECT_EQ(older["regions"]["1"]["install_height"], 420.0);
}

TEST(VolumeDocument, TheWireFormIsCompactWithoutOffsets) {
    json doc = normalized(json{{"install_height_offset", 5}, {"regions", {{"1", json::object()}, {"2", json::object()}}}});
    // The input is indented on purpose, so the absence of line breaks and spaces below comes from
    // the rewriting. The root offset 5 has to vanish along with those of the regions.
    const std::string wire = normalizeVolumeParamsText(doc.dump(2));
    EXPECT_EQ(wire.find("install_height_offset"), std::string::npos);
    EXPECT_EQ(wire.find('\n'), std::string::npos);
    EXPECT_EQ(wire.find(' '), std::string::npos);
    const json back = json::parse(wire);
    EXPECT_EQ(back["regions"]["2"]["install_height"], 0.0);
    // Text that is not a JSON object comes back byte for byte, even keeping its space, which
    // leaves the rejection to volumeParamsError.
    EXPECT_EQ(normalizeVolumeParamsText("[1, 2]"), "[1, 2]");
    EXPECT_EQ(normalizeVolumeParamsText("not json"), "not json");
    // A legacy one-region text becomes the keyed form on the wire.
    EXPECT_EQ(json::parse(normalizeVolumeParamsText(R"({"box_min":[0,0,300]})"))["regions"]["1"]["install_height"],
              220.0);
}

TEST(VolumeDocument, BoundsAndThePreDeployChecks) {
    const json region = defaultVolumeRegion();
    // The result is the index of a failing axis, or -1 when all spans suffice. Limits are
    // inclusive: spans of exactly 50, 50 and 10 pass, 49.9 in X gives 0 and 9 in Z gives 2.
    EXPECT_EQ(checkVolumeRegionBounds(boxes(region, {0, 0, 0}, {50, 50, 10})), -1);
    EXPECT_EQ(checkVolumeRegionBounds(boxes(region, {0, 0, 0}, {49.9, 60, 60})), 0);
    EXPECT_EQ(checkVolumeRegionBounds(boxes(region, {0, 0, 0}, {60, 60, 9})), 2);
    EXPECT_EQ(volumeRegionBoundsError(boxes(region, {0, 0, 0}, {49.9, 60, 60}), "1"),
              QString::fromUtf8("区域 1 的 X 轴范围至少需要 50 mm"));
    json four = region;
    four["box_min"] = {0, 0, 0, 0};
    json text = region;
    text["box_min"] = {0, "a", 0};
    // Four numbers, a text element and a missing corner all get the malformed-box message, not an
    // axis message, because no span can be computed from them.
    for (const json &bad : {four, text, json{{"box_max", {1, 2, 3}}}})
        EXPECT_EQ(volumeRegionBoundsError(bad, "2"),
                  QString::fromUtf8("区域 2 的 box_min/box_max 非法（需各 3 个数值），已取消下发。"));

    const QString notObject = QString::fromUtf8("体积检测参数不是有效的 JSON 对象，已取消下发。");
    json six = json{{"regions", json::object()}};
    // Six valid regions are one more than the five allowed, so the count alone causes the refusal.
    for (int i = 1; i <= 6; ++i) six["regions"][std::to_string(i)] = defaultVolumeRegion();
    json badKey = json{{"regions", {{"01", defaultVolumeRegion()}}}};
    json narrow = json{{"regions", {{"3", boxes(region, {0, 0, 0}, {49.9, 60, 60})}}}};
    struct Case {
        std::string text;
        QString panelError;
        QString expected;
    };
    // A root without "regions" is accepted, since it folds into region 1, but an empty or wrongly
    // typed "regions" is refused. An error from the panel is returned as it stands, even when the
    // text itself is fine.
    const Case cases[] = {
        {"[]", {}, notObject},
        {"{", {}, notObject},
        {"{}", QStringLiteral("panel"), QStringLiteral("panel")},
        {"{}", {}, {}},
        {R"({"regions":{}})", {}, notObject},
        {R"({"regions":[]})", {}, notObject},
        {six.dump(), {}, QString::fromUtf8("体积检测最多支持 5 个区域；当前配置包含 6 个。请先删除多余区域，再保存或下发。")},
        {badKey.dump(), {}, notObject},
        {narrow.dump(), {}, QString::fromUtf8("区域 3 的 X 轴范围至少需要 50 mm")},
    };
    for (const Case &c : cases) EXPECT_EQ(volumeParamsError(c.text, c.panelError), c.expected) << c.text;
}

TEST(PageUtilities, WireframesCountTheirPointsPerEdge) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        std::array<float, 3> lo, hi;
        float spacing;
        std::size_t points;
    };
    // An edge gets length / spacing + 1 points, and an edge of zero length gets none. The flat box
    // therefore loses its four vertical edges and keeps 8 * 11 = 88 points.
    const Case cases[] = {
        // 100 mm edges at 10 mm: 11 points each, twelve edges.
        {"cube", {0, 0, 0}, {100, 100, 100}, 10, 12 * 11},
        // Edges shorter than twice the spacing: their two end points only.
        {"short edges", {0, 0, 0}, {15, 15, 15}, 10, 12 * 2},
        {"degenerate", {5, 5, 5}, {5, 5, 5}, 5, 0},
        {"flat box has no vertical edges", {0, 0, 0}, {100, 100, 0}, 10, 8 * 11},
        {"capped at 1000 points an edge", {-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}, 5, 12 * 1000},
        {"zero spacing is capped too", {0, 0, 0}, {100, 100, 100}, 0, 12 * 1000},
        {"NaN corner draws nothing", {0, nan, 0}, {100, 100, 100}, 5, 0},
        {"infinite corner draws nothing", {0, 0, 0}, {std::numeric_limits<float>::infinity(), 1, 1}, 5, 0},
    };
    for (const Case &c : cases) {
        const auto cloud = makeBoxWireframeCloud(c.lo, c.hi, c.spacing, {300, 2, 3});
        EXPECT_EQ(cloud->points.size(), c.points) << c.name;
        // Width equal to the point count with height 1 is how PCL marks an unorganised cloud; both
        // must follow the points.
        EXPECT_EQ(cloud->width, c.points) << c.name;
        EXPECT_EQ(cloud->height, 1u) << c.name;
    }
    const auto cloud = makeBoxWireframeCloud({0, 0, 0}, {10, 20, 30}, 5, {300, 2, 3});
    // Colour channels keep only the low byte, so 300 becomes 44.
    EXPECT_EQ(cloud->points.front().r, 300 & 0xff);
    EXPECT_EQ(cloud->points.front().a, 255);
    EXPECT_EQ(cloud->points.back().z, 30.0f) << "the last vertical edge ends at the top";
}

TEST(PageUtilities, LenientReadersAndTheMatrixProduct) {
    // A list of the wrong length is refused whole and the fallback is used. In a list of three, a
    // bad element is replaced alone, as the 8 in the next line shows.
    EXPECT_EQ(readJsonTriple(json{{"k", {1, 2}}}, "k", {7, 8, 9}), (std::array<double, 3>{7, 8, 9}));
    EXPECT_EQ(readJsonTriple(json{{"k", {1, "x", 3}}}, "k", {7, 8, 9}), (std::array<double, 3>{1, 8, 3}));
    EXPECT_EQ(readJsonTriple(json::array(), "k", {7, 8, 9}), (std::array<double, 3>{7, 8, 9}));

    DepthBox3D box;
    // A text coordinate makes the read fail with the box unchanged; an infinite one, further down,
    // also returns false but does get stored.
    EXPECT_FALSE(readDepthBoxFromJson(json{{"lo", {0, 0, "a"}}, {"hi", {1, 1, 1}}}, "lo", "hi", box));
    EXPECT_EQ(box, DepthBox3D{});
    // The fourth number is ignored here, unlike in the region checks, which demand exactly three.
    EXPECT_TRUE(readDepthBoxFromJson(json{{"lo", {9, 2, 3}}, {"hi", {4, 5, 6, 7}}}, "lo", "hi", box));
    EXPECT_EQ(box.minX, 9);
    EXPECT_EQ(box.maxX, 4) << "min and max are not ordered";
    json huge = json{{"lo", {0, 0, 0}}, {"hi", {1e308, 1, 1}}};
    huge["hi"][0] = std::numeric_limits<double>::infinity(); // stored as a number in the value, never parsed
    EXPECT_FALSE(readDepthBoxFromJson(huge, "lo", "hi", box));
    EXPECT_TRUE(std::isinf(box.maxX)) << "a non-finite value is set and reported";

    Matrix4 a{}, b{};
    // Indices 0, 5, 10 and 15 are the diagonal, so b is twice the identity and the product has to
    // be a with each element doubled.
    for (int i = 0; i < 16; ++i) a[std::size_t(i)] = i + 1, b[std::size_t(i)] = (i % 5 == 0) ? 2 : 0;
    const Matrix4 product = multiplyMatrix4(a, b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(product[std::size_t(i)], 2 * a[std::size_t(i)]);
    Matrix4 t{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    // Index 3 holds the x shift of a row-major matrix. Applying the same shift twice adds up: 5 +
    // 5 = 10.
    EXPECT_EQ(multiplyMatrix4(t, t)[3], 10);
}
