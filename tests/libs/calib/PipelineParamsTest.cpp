/*
 * Feeds JSON texts to updatePara and checks what the detector keeps, whether it becomes ready and
 * what it logs. For the pipeline keys, an unusable text leaves ready false and logs an updatePara
 * error. The board keys of BoardDetector are judged apart: a bad one logs its own error and leaves
 * the pipeline ready. Most checks read the defaults or earlier values that must survive a refusal,
 * so a changed default also changes these expectations.
 */
#include <gtest/gtest.h>

#include "CraftedClouds.h"
#include "LogCapture.h"
#include "calib/BoardDetector.h"
#include "calib/PipelineDetector.h"
#include "pointcloud/CloudProject.h"

namespace {

// Only the voxel edge is given and the rest follows from it: the tolerance is 2 * 3 = 6 and the
// pixel size 3 / 2 = 1.5. The projector size fits a 4000 mm box, 4000 / 1.5 = 2666.67, with 12
// pixels added and the fraction dropped.
TEST(PipelineParams, MinimalDocument) {
    calibtest::LogCapture log;
    trivance::PipelineDetector d;
    d.updatePara(R"({"leafsize": 3})");
    EXPECT_TRUE(d.ready);
    EXPECT_FLOAT_EQ(d.tolerance, 6.0f);
    EXPECT_EQ(d.step, 1);
    EXPECT_TRUE(d.filter_texts.empty());
    EXPECT_TRUE(log.contains("debug", "(pipeline) no filter added."));
    EXPECT_FLOAT_EQ(d.pixel_mm, 1.5f);
    EXPECT_EQ(d.projector->width, 2678);
    EXPECT_EQ(d.projector->height, 2678);
    EXPECT_TRUE(d.projector->center.isZero());
    EXPECT_EQ(d.params["leafsize"], 3);
}

// Each row names a text, whether the detector ends up ready, and a check on the members. The check
// runs for refused texts too, because keys read before the failure keep their new values.
TEST(PipelineParams, DocumentTable) {
    struct Case {
        const char *text;
        bool ready;
        std::function<void(const trivance::PipelineDetector &)> check;
    };
    // The first row lacks leafsize, so it is not ready, yet box_min has been stored. Arrays of the
    // wrong length are passed over without an error, while a number for run_segment or a filter
    // without a type stops the reading. Fractions are cut off, so 2.7 becomes 2.
    const Case cases[] = {
        {R"({"box_min":[-500,-500,0]})", false,
         [](const auto &d) { EXPECT_TRUE(d.box_min.isApprox(Eigen::Vector4f(-500, -500, 0, 1))); }},
        {R"({"box_max":[1000,1000,3000],"leafsize":2})", true,
         [](const auto &d) {
             // The fourth component is filled with 1, as for a homogeneous point. The width is
             // 3000 mm from -2000 to 1000 at 1 mm per pixel, plus 12.
             EXPECT_TRUE(d.box_max.isApprox(Eigen::Vector4f(1000, 1000, 3000, 1)));
             EXPECT_EQ(d.projector->width, 3012);
         }},
        {R"({"leafsize":2,"pixel_mm":5,"show_bbox":"yes","show_outlier":0})", true,
         [](const auto &d) {
             // A string and a number are tolerated for these two flags, and the 0 does not switch
             // show_outlier off.
             EXPECT_TRUE(d.show_bbox);
             EXPECT_TRUE(d.show_outlier);
         }},
        {R"({"leafsize":2,"pixel_mm":5,"run_segment":1})", false, [](const auto &d) { EXPECT_FALSE(d.run_segment); }},
        {R"({"leafsize":2,"project_type":6})", true,
         [](const auto &d) {
             // The type is reduced by the remainder of a division by 4: 6 gives 2 and 7 gives 3.
             // The remainder keeps its sign in C++, so -5 gives -1, which selects the downward XY
             // projection.
             EXPECT_EQ(d.project_type, 2);
             EXPECT_EQ(d.projector->coord_type, tarNel::CloudProject::PROJECT_XZ);
             EXPECT_TRUE(d.projector->center.isApprox(Eigen::Vector3f(0, 0, 2000)));
             EXPECT_EQ(d.projector->height, 4012);
         }},
        {R"({"leafsize":2,"pixel_mm":5,"project_type":7})", true, [](const auto &d) { EXPECT_EQ(d.project_type, 3); }},
        {R"({"leafsize":2,"pixel_mm":5,"project_type":-5})", true,
         [](const auto &d) {
             EXPECT_EQ(d.project_type, -1);
             EXPECT_EQ(d.projector->coord_type, tarNel::CloudProject::PROJECT_XY_DOWN);
         }},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"Nr_K":10}]})", false,
         [](const auto &d) { EXPECT_TRUE(d.filter_texts.empty()); }},
        {R"({"leafsize":2,"pixel_mm":5,"rect":[1.9,2,3,4],"step":2.7,"min_size":12.9,"tolerance":7})", true,
         [](const auto &d) {
             EXPECT_EQ(d.rect, Eigen::Vector4i(1, 2, 3, 4));
             EXPECT_EQ(d.step, 2);
             EXPECT_EQ(d.min_size, 12);
             EXPECT_FLOAT_EQ(d.tolerance, 7.0f);
         }},
        {R"({"leafsize":2,"pixel_mm":5,"rect":[1,2,3],"R":[1,2],"t":[1,2,3,4]})", true,
         [](const auto &d) {
             EXPECT_TRUE(d.rect.isZero());
             EXPECT_TRUE(d.R.isZero());
             EXPECT_TRUE(d.t.isZero());
         }},
        {"{leafsize: 2}", false, [](const auto &d) { EXPECT_TRUE(d.params.is_null()); }},
        {R"({"leafsize":2} // comment)", false, [](const auto &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        calibtest::LogCapture log;
        trivance::PipelineDetector d;
        const auto before = d.projector;
        d.updatePara(c.text);
        EXPECT_EQ(d.ready, c.ready);
        EXPECT_NE(d.projector, before); // rebuilt in both cases
        // The error line and the ready flag must agree in both directions: a refusal is logged,
        // and an accepted text logs no such error.
        EXPECT_EQ(log.contains("error", "trivance::PipelineDetector::updatePara error: "), !c.ready);
        c.check(d);
    }
}

TEST(PipelineParams, RotationChangeIsLogged) {
    calibtest::LogCapture log;
    trivance::PipelineDetector d;
    d.updatePara(R"({"leafsize":2,"pixel_mm":5,"R":[0,0,90]})");
    ASSERT_TRUE(d.ready);
    EXPECT_TRUE(log.contains("debug", "R "));
    EXPECT_TRUE(log.contains("debug", " --> "));
    // Without this the line from the first update would still be found. The second update sets the
    // same rotation and must not report a change.
    log.clear();
    d.updatePara(R"({"leafsize":2,"pixel_mm":5,"R":[0,0,90]})");
    EXPECT_FALSE(log.contains("debug", " --> "));
}

// A voxel edge or resolution of zero, below zero or absurd used to divide by zero, allocate a projector image of
// gigabytes or cluster with a tolerance of kilometres; such a document now leaves the detector not ready and its
// runs report -101.
TEST(PipelineParams, UnusableResolutionsAreRefused) {
    // The value 1e-300 is above zero as a double but becomes 0 as a float, so a check made only
    // before the conversion would let it through.
    const char *texts[] = {
        R"({"leafsize":0})",
        R"({"leafsize":-2})",
        R"({"leafsize":1e-7})",
        R"({"leafsize":1e7})",
        R"({"leafsize":2,"pixel_mm":0})",
        R"({"leafsize":2,"pixel_mm":0.01})", // 400000 pixels across the default box
        R"({"leafsize":1e-300,"pixel_mm":-1})",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        calibtest::LogCapture log;
        trivance::BoardDetector d;
        // A good text comes first, so that the checks below can tell a value that was kept from
        // one that was never set.
        d.updatePara(R"({"leafsize":2,"pixel_mm":5,"run_segment":true})");
        ASSERT_TRUE(d.ready);
        d.updatePara(text);
        EXPECT_FALSE(d.ready);
        EXPECT_FLOAT_EQ(d.leafsize, 2.0f);
        EXPECT_GT(d.pixel_mm, 0.0f);
        // The product is formed in 64 bits because two large sides can overflow an int: 400000 *
        // 400000 is 160000000000.
        EXPECT_LE(static_cast<long long>(d.projector->width) * d.projector->height,
                  trivance::PipelineDetector::kMaxProjectorPixels);
        EXPECT_TRUE(log.contains("error", "trivance::PipelineDetector::updatePara error: "));

        // The cloud holds a proper board in front of the camera, so the failure can only come from
        // the refused parameters. The pipeline code -101 reaches the caller of detect as error
        // code 103.
        const trivance::BoardObservation obs =
            d.detect(calibtest::flatGrid(900, 900, 10, calibtest::boardHoles(), calibtest::at(0, 0, 2000)));
        EXPECT_EQ(d.getResult(), -101);
        EXPECT_FALSE(obs.found);
        EXPECT_EQ(obs.error_code, 103);
    }
}

// Numbers from outside are checked before they are converted: beyond the member's type, or a boolean where a
// number belongs, is a wrong type, handled like any other (the reading stops there, the detector is not ready).
TEST(PipelineParams, OutsideNumbersAndTextsAreCheckedBeforeUse) {
    // The text is a std::string because one row holds a NUL character. What stands before it is a
    // complete document by itself, so a reader that stopped at the NUL would accept it. Among the
    // limits, 2147483648 is one above the largest int and 1e39 is beyond the largest float, about
    // 3.4e38.
    struct Case {
        std::string text;
        bool ready;
    } cases[] = {
        {R"({"leafsize":2,"min_size":1e10})", false},
        {R"({"leafsize":2,"min_size":-3e9})", false},
        {R"({"leafsize":2,"min_size":true})", false},
        {R"({"leafsize":2,"debug_level":2147483648})", false},
        {R"({"leafsize":true})", false},
        {R"({"leafsize":2,"tolerance":1e39})", false},
        {R"({"leafsize":2,"rect":[0,0,1e10,1]})", false},
        {R"({"leafsize":2,"min_size":-2147483648.9})", true}, // truncated toward zero, it fits
        {R"({"leafsize":2})" + std::string(1, '\0') + R"(,"min_size":5})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        calibtest::LogCapture log;
        trivance::PipelineDetector d;
        d.updatePara(c.text);
        EXPECT_EQ(d.ready, c.ready);
        // The smallest int is written as a difference because the literal 2147483648 does not fit
        // an int. In the refused cases min_size must still hold its default, 64.
        EXPECT_EQ(d.min_size, c.ready ? -2147483647 - 1 : 64);
        EXPECT_EQ(log.contains("error", "trivance::PipelineDetector::updatePara error: "), !c.ready);
    }

    // The board keys stop at the first wrong one, and the pipeline stays ready.
    for (const char *key : {"max_incline", "longest_side", "morph_size"}) {
        // The key sort_by_leg is valid in each text, so finding it still false shows that the
        // reading stopped at the bad key before it.
        for (const char *value : {"1e10", "-3e9", "true"}) {
            const std::string text =
                std::string(R"({"leafsize":2,")") + key + "\":" + value + R"(,"sort_by_leg":true})";
            SCOPED_TRACE(text);
            calibtest::LogCapture log;
            trivance::BoardDetector d;
            d.updatePara(text);
            EXPECT_TRUE(d.ready);
            EXPECT_EQ(d.max_incline, 60);
            EXPECT_EQ(d.longest_side, 500);
            EXPECT_EQ(d.morph_size, 5);
            EXPECT_FALSE(d.sort_by_leg);
            EXPECT_TRUE(log.contains("error", "json-para paring error: "));
        }
    }
}

// Values inside their type's range but far beyond what a search can do are refused like any unusable value: the
// detector is not ready and says why. Values at the bounds are accepted.
TEST(PipelineParams, SearchSizesAndNeighbourCountsAreBounded) {
    // The rows stand on both sides of the limits: 500 neighbours pass and 501 do not, and a normal
    // needs 3 neighbours since two cannot fix a plane. A leaf of 1000 gives a default tolerance of
    // 2 * 1000 = 2000, exactly the largest one accepted. Counts in a filter of unknown type are
    // not checked.
    struct Case {
        const char *text;
        bool ready;
    } cases[] = {
        {R"({"leafsize":2,"pixel_mm":5,"tolerance":0.01})", true},
        {R"({"leafsize":2,"pixel_mm":5,"tolerance":2000})", true},
        {R"({"leafsize":2,"pixel_mm":5,"tolerance":1e-9})", false},
        {R"({"leafsize":2,"pixel_mm":5,"tolerance":0})", false},
        {R"({"leafsize":2,"pixel_mm":5,"tolerance":-5})", false},
        {R"({"leafsize":2,"pixel_mm":5,"tolerance":1e6})", false},
        {R"({"leafsize":1000,"pixel_mm":5})", true}, // the default tolerance, twice the leaf, stays inside
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"statistical_filter","Nr_K":500}]})", true},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"statistical_filter","Nr_K":2e9}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"statistical_filter","Nr_K":501}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"statistical_filter","Nr_K":0}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"normal_filter","KN_normal":3}]})", true},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"normal_filter","KN_normal":2000000000}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"normal_filter","KN_normal":2}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"radius_filter","radius":15,"min_size":500}]})", true},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"radius_filter","radius":1e-9}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"radius_filter","radius":1e5}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"radius_filter","min_size":2147483647}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"radius_filter","min_size":-1}]})", false},
        {R"({"leafsize":2,"pixel_mm":5,"filters":[{"type":"other_filter","Nr_K":2e9}]})", true}, // skipped when run
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        calibtest::LogCapture log;
        trivance::PipelineDetector d;
        d.updatePara(c.text);
        EXPECT_EQ(d.ready, c.ready);
        EXPECT_EQ(log.contains("error", "trivance::PipelineDetector::updatePara error: "), !c.ready);
    }
    // A closing kernel beyond what a plate image can use stops the board keys, as a wrong type does.
    for (const char *value : {"0", "65", "2000000000", "-4"}) {
        // The values 0 and 65 lie just outside the accepted range; 64 is accepted below.
        SCOPED_TRACE(value);
        calibtest::LogCapture log;
        trivance::BoardDetector d;
        d.updatePara(std::string(R"({"leafsize":2,"morph_size":)") + value + "}");
        EXPECT_TRUE(d.ready);
        EXPECT_EQ(d.morph_size, 5);
        EXPECT_TRUE(log.contains("error", "json-para paring error: "));
    }
    trivance::BoardDetector d;
    d.updatePara(R"({"leafsize":2,"morph_size":64})");
    EXPECT_EQ(d.morph_size, 64);
    // A text nested deeper than the client's limit is refused before it is read.
    calibtest::LogCapture log;
    trivance::PipelineDetector deep;
    // The brackets balance, so the text is valid JSON and only its depth, 129 arrays inside the
    // object, can be the reason for the refusal.
    deep.updatePara(R"({"leafsize":2,"x":)" + std::string(129, '[') + std::string(129, ']') + "}");
    EXPECT_FALSE(deep.ready);
}

} // namespace
