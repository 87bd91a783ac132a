// The extrinsic wire unit: which configuration file decides, which spellings mean radians, and that the answer is
// read once for the whole process.
#include "app/PoseConversions.h"
#include "params/ExtrinsicWireUnit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace rq6ui;

namespace {

// Truncating lets a second call replace the first file completely. The file is closed when the
// function returns, so a reader sees all the bytes. A failed assertion leaves only this helper,
// not the test that called it.
void writeConfig(const QString &folder, const QByteArray &bytes) {
    QDir(folder).mkpath(QStringLiteral("config"));
    QFile file(QDir(folder).filePath(QStringLiteral("config/frontend_ui_config.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(ExtrinsicWireUnit, TheFirstFileThatOpensDecides) {
    struct Case {
        const char *name;
        // An empty optional means that no file is written, which differs from a file without the
        // key: the former passes the decision on to the working folder, the latter ends the search
        // with degrees.
        std::optional<QByteArray> program;
        std::optional<QByteArray> working;
        bool radians;
    } cases[] = {
        {"no file anywhere", std::nullopt, std::nullopt, false},
        {"radians", R"({"extrinsic_wire_unit":"radians"})", std::nullopt, true},
        {"rad", R"({"extrinsic_wire_unit":"rad","other":[1]})", std::nullopt, true},
        {"upper case", R"({"extrinsic_wire_unit":"RAD"})", std::nullopt, false},
        {"leading blank", R"({"extrinsic_wire_unit":" rad"})", std::nullopt, false},
        {"trailing blank", R"({"extrinsic_wire_unit":"rad "})", std::nullopt, false},
        {"a number", R"({"extrinsic_wire_unit":1})", std::nullopt, false},
        {"a boolean", R"({"extrinsic_wire_unit":true})", std::nullopt, false},
        {"degrees", R"({"extrinsic_wire_unit":"deg"})", std::nullopt, false},
        {"not an object", R"(["rad"])", std::nullopt, false},
        {"not JSON", "extrinsic_wire_unit=rad", std::nullopt, false},
        {"program folder without the key beats rad in the working folder", R"({"theme":"dark"})",
         R"({"extrinsic_wire_unit":"rad"})", false},
        {"only the working folder, radian", std::nullopt, R"({"extrinsic_wire_unit":"radian"})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders for each case keep a file of one case from deciding the next; they are
        // deleted at the end of the loop body.
        QTemporaryDir program, working;
        if (c.program) writeConfig(program.path(), *c.program);
        if (c.working) writeConfig(working.path(), *c.working);
        EXPECT_EQ(readExtrinsicWireUnitIsRadians(program.path(), working.path()), c.radians);
    }
}

TEST(ExtrinsicWireUnit, NinetyDegreesTravelAsRadiansAndComeBack) {
    QTemporaryDir program, working;
    writeConfig(program.path(), R"({"extrinsic_wire_unit":"radians"})");
    const int unit = readExtrinsicWireUnitIsRadians(program.path(), working.path()) ? 1 : 0;
    ASSERT_EQ(unit, 1);
    Pose6 typed;
    typed.rx = 90.0f;
    // Only the three angles are scaled: rx sits at index 3, and 90 times pi / 180 gives 1.5707963.
    const std::vector<float> wire = poseToVector(typed, unit);
    EXPECT_FLOAT_EQ(wire[3], 1.5707963f);
    // Compared as text with three decimals, since the way back through float need not give exactly
    // 90.
    EXPECT_EQ(QString::number(poseFromVector({0, 0, 0, 1.5707963f, 0, 0}, unit).rx, 'f', 3), QStringLiteral("90.000"));
    // Degrees on the wire are not scaled.
    EXPECT_FLOAT_EQ(poseToVector(typed, 0)[3], 90.0f);
}

TEST(ExtrinsicWireUnit, ReadOnceWhateverHappensToTheFileLater) {
    QTemporaryDir program, working;
    writeConfig(program.path(), R"({"extrinsic_wire_unit":"rad"})");
    std::atomic<int> reads{0};
    // The counter sits inside the reader, so it tells how often the file was really consulted, not
    // how often the value was asked for.
    OnceReadSetting setting([&] {
        ++reads;
        return readExtrinsicWireUnitIsRadians(program.path(), working.path());
    });

    // Eight first calls at once read the file once and agree.
    std::vector<std::thread> threads;
    std::atomic<int> radians{0};
    // Each thread adds 1 when it saw radians. A thread that got an answer before the read had
    // finished would leave the sum below 8.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { radians += setting.value() ? 1 : 0; });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(radians.load(), 8);

    // The file now says degrees, so a second read would change the answer as well as the count.
    writeConfig(program.path(), R"({"extrinsic_wire_unit":"deg"})");
    EXPECT_TRUE(setting.value()) << "an edit takes effect at the next start";
    EXPECT_EQ(reads.load(), 1);
    // The process-wide setting answers the same every time.
    EXPECT_EQ(extrinsicWireUsesRadians(), extrinsicWireUsesRadians());
}
