// The hand-eye solve on synthetic truth, its refusals, reports, monthly log and files, in a temporary working
// directory.
#include "ToolFixture.h"

#include "handeye/HandEyeResult.h"
#include "handeye/HandEyeSolve.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <random>

using namespace rq6handeye;

namespace {

// The truth the solve has to find again. The 3.0 radians about x turn the camera nearly upside
// down, as one looking down at the robot's base plane would be, and the translation is large so
// that mixed-up directions or signs can't pass.
Eigen::Affine3f knownTransform() {
    Eigen::Affine3f t = Eigen::Affine3f::Identity();
    t.linear() = (Eigen::AngleAxisf(0.7f, Eigen::Vector3f::UnitZ()) * Eigen::AngleAxisf(-0.2f, Eigen::Vector3f::UnitY()) *
                  Eigen::AngleAxisf(3.0f, Eigen::Vector3f::UnitX()))
                     .toRotationMatrix();
    t.translation() = Eigen::Vector3f(812.5f, -240.0f, 1630.0f);
    return t;
}

// Six camera points well off any common line, at depths from 1400 to 1700, so that they fix the
// rotation in full.
std::vector<Eigen::Vector3f> spreadPoints() {
    return {{-300, -200, 1500}, {280, -190, 1480}, {310, 220, 1650}, {-260, 240, 1620}, {0, 0, 1400}, {50, -80, 1700}};
}

// Adds a temporary working directory, a settable clock and a record of the shown clouds to the
// tool fixture. Tests change now between solves to move the tool to another month.
struct SolveTest : ToolTest {
    QTemporaryDir dir;
    QString previous;
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(9, 15, 2));
    QList<QPair<QString, std::size_t>> clouds;

    // The base class goes first because it makes the tool that the clock and the connection below
    // are set on. The log and the cloud are looked up by relative paths, so the working directory
    // has to change before any solve. Only "logs" is created here; the LYNX directory below it is
    // left to the tool.
    void SetUp() override {
        ToolTest::SetUp();
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QDir().mkdir(QStringLiteral("logs"));
        // The clock reads the member at each call, so a later assignment to now takes effect
        // without setting it again.
        tool->setClock([this] { return now; });
        // Keeps the name and the point count of each shown cloud; the tool is also the context
        // object, so the connection ends with it.
        QObject::connect(tool.get(), &DlgPlugin::sigShowCloud, tool.get(),
                         [this](const tarNel::ColorCloudPtr &c, const QString &name) { clouds.append({name, c->size()}); });
    }
    // The process must leave the temporary directory before dir removes it, and later tests need
    // the earlier working directory back.
    void TearDown() override {
        QDir::setCurrent(previous);
        ToolTest::TearDown();
    }
    // Rows are added to what the tables already hold. A test that fills them more than once has to
    // remove the old rows first.
    void fill(const std::vector<Eigen::Vector3f> &camera, const std::vector<Eigen::Vector3f> &robot) {
        for (const auto &p : camera) tool->appendPointRow(ui->cameraPointsTable, p.x(), p.y(), p.z());
        for (const auto &p : robot) tool->appendPointRow(ui->robotPointsTable, p.x(), p.y(), p.z());
    }
    // Compares the source text before its arguments are put in, so "标定组数：%1" is looked up with the
    // %1 still in it.
    bool said(const QString &source) const {
        for (const auto &entry : host.translated)
            if (entry.first == source) return true;
        return false;
    }
    // A file that can't be opened reads as empty, so a missing log fails the text checks that
    // follow.
    static QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST(HandEyeFit, NoiseFreeAndNoisyPairs) {
    // The robot points are computed from the camera points, so the error left after the fit is
    // rounding alone.
    const Eigen::Affine3f truth = knownTransform();
    std::vector<Eigen::Vector3f> camera = spreadPoints(), robot;
    for (const auto &p : camera) robot.push_back(truth * p);
    const HandEyeFit exact = fitCameraToRobot(camera, robot);
    ASSERT_TRUE(exact.ok);
    EXPECT_LT(exact.max, 0.01);
    EXPECT_NEAR(exact.rms, 0.0, 0.01);

    // The fixed seed gives the same noise in each run, with a deviation of 0.2 on each axis.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<Eigen::Vector3f> noisy = robot;
    for (auto &p : noisy) p += Eigen::Vector3f(noise(random), noise(random), noise(random));
    const HandEyeFit fit = fitCameraToRobot(camera, noisy);
    ASSERT_TRUE(fit.ok);
    // The fit is compared with the truth at the points themselves, not by matrix entries, because
    // a small angle error matters by how far it moves a point at this distance.
    for (const auto &p : camera) EXPECT_LT((fit.transform * p - truth * p).norm(), 0.5f);
    EXPECT_GT(fit.rms, 0.05) << "the residuals show the noise";
}

// Points on one line leave the turn about that line open, so more than one rotation fits them
// equally well. The fit has to say no instead of returning one of them.
TEST(HandEyeFit, SetsThatLeaveTheRotationFreeAreRefused) {
    const Eigen::Affine3f truth = knownTransform();
    // Takes the points by value, so the caller keeps its camera set and gets a moved copy.
    const auto mapped = [&](std::vector<Eigen::Vector3f> points) {
        for (auto &p : points) p = truth * p;
        return points;
    };
    // Each point is a multiple of (100, 50, 0) away from the first, so this line is exact.
    const std::vector<Eigen::Vector3f> line = {{0, 0, 1000}, {100, 50, 1000}, {200, 100, 1000}, {-300, -150, 1000}};
    // No point is more than half a unit off the line here, which a test for exact collinearity
    // would miss.
    const std::vector<Eigen::Vector3f> nearlyLine = {{0, 0, 1000}, {100, 0, 1000.5f}, {200, 0.5f, 1000}, {300, 0, 1000}};
    // Four entries but two places, and two places lie on one line whatever they are. A check of
    // the number of pairs alone would let them in.
    const std::vector<Eigen::Vector3f> repeated = {{0, 0, 1000}, {0, 0, 1000}, {150, 20, 1100}, {150, 20, 1100}};
    const std::vector<Eigen::Vector3f> identical(4, Eigen::Vector3f(10, 20, 1000));
    for (const auto &set : {line, nearlyLine, repeated, identical}) {
        EXPECT_FALSE(fitCameraToRobot(set, mapped(set)).ok);
        const std::vector<Eigen::Vector3f> spread = spreadPoints();
        // As many good camera points as the set has, so the counts agree and the refusal can't
        // come from a mismatch in number. This shows that the robot side is examined too.
        const std::vector<Eigen::Vector3f> good(spread.begin(), spread.begin() + long(set.size()));
        EXPECT_FALSE(fitCameraToRobot(good, mapped(set)).ok) << "a degenerate robot set is refused as well";
    }
    EXPECT_LT(lineSpreadRms(nearlyLine), 1.0);
    // The third point stands just 5 off the line through the other two, yet that is enough to
    // pass, so this set and the nearly straight one hold the limit from both sides.
    const std::vector<Eigen::Vector3f> triangle = {{0, 0, 1000}, {100, 0, 1000}, {0, 5, 1000}};
    EXPECT_GT(lineSpreadRms(triangle), 1.0);
    EXPECT_TRUE(fitCameraToRobot(triangle, mapped(triangle)).ok) << "three points off one line are enough";
}

TEST(HandEyeResult, EulerAnglesFollowEigensZyxRanges) {
    // The written-out decomposition agrees with Eigen 3.4's eulerAngles(2, 1, 0) followed by the flip.
    for (int k = 0; k < 2000; ++k) {
        const Eigen::Matrix3f r = Eigen::Quaternionf::UnitRandom().toRotationMatrix();
        // Eigen returns the angles in the order asked for, z, y, x, so they are read backwards
        // below to give Rx, Ry, Rz in degrees.
        const Eigen::Vector3f e = r.eulerAngles(2, 1, 0);
        std::array<float, 3> expected{e[2] * 57.29578f, e[1] * 57.29578f, e[0] * 57.29578f};
        // Past 45 degrees of pitch the second angle set of the same rotation is taken. A pitch of
        // -120 becomes 180 + 120 = 300, which the wrap below turns into -60.
        if (std::fabs(expected[1]) > 45.0f) {
            expected = {expected[0] + 180.0f, 180.0f - expected[1], expected[2] + 180.0f};
            // Before this loop each flipped value lies between 0 and 360, so taking off one turn
            // at most brings it into range.
            for (float &v : expected)
                if (v > 180.0f) v -= 360.0f;
        }
        const std::array<float, 3> got = handEyeEulerDegrees(r);
        for (std::size_t i = 0; i < 3; ++i) ASSERT_NEAR(got[i], expected[i], 1e-3f) << k;
    }
}

TEST_F(SolveTest, ASolveReportsLogsAndWritesTheCheckCloud) {
    const Eigen::Affine3f truth = knownTransform();
    std::vector<Eigen::Vector3f> camera = spreadPoints(), robot;
    for (const auto &p : camera) robot.push_back(truth * p);
    fill(camera, robot);
    // The button runs the whole path: tables, solve, reports, log, check cloud and the result for
    // the host.
    ui->calibrateButton->click();
    EXPECT_TRUE(tool->currentCameraToRobot().isApprox(truth, 1e-4f));
    ASSERT_EQ(host.results.size(), 1) << "the result goes to the host";
    EXPECT_TRUE(said(QStringLiteral("右手坐标系")));
    EXPECT_EQ(host.messages.filter(QStringLiteral("Error of ")).size(), 6);
    // Six lines joined by five line breaks: one line for each pair, with none after the last.
    EXPECT_EQ(ui->pointErrorView->toPlainText().count(QLatin1Char('\n')), 5);
    EXPECT_EQ(ui->calibrationErrorLabel->text(), QStringLiteral("RMS 0.00 mm | 平均 0.00 mm | 最大 0.00 mm"));
    const QString matrix = ui->currentMatrixView->toPlainText();
    EXPECT_TRUE(matrix.startsWith(QStringLiteral("Matrix:\n"))) << matrix.toStdString();
    EXPECT_TRUE(matrix.contains(QStringLiteral("Quaternion: ")) && matrix.contains(QStringLiteral("Euler Angles: ")));
    EXPECT_TRUE(matrix.contains(QStringLiteral(",  ")));

    // The file is named after the clock's year and month, and its directory did not exist before
    // this solve.
    const QByteArray log = read(QStringLiteral("logs/LYNX/2026-03.txt"));
    EXPECT_TRUE(log.startsWith("# TarNel 手眼标定 Calibration. Mode [Eye to Hand]. Time: 2026-03-10 09:15:02\n"))
        << log.toStdString();
    EXPECT_EQ(log.count("Error of "), 6);
    EXPECT_TRUE(log.endsWith("<<<\n\n\n"));
    // A single cloud is shown for a solve, under the same name as the file it is written to.
    ASSERT_EQ(clouds.size(), 1);
    EXPECT_EQ(clouds[0].first, QStringLiteral("hand_eye"));
    EXPECT_GT(QFileInfo(QStringLiteral("hand_eye.pcd")).size(), 1000);

    // Another run this month appends; next month starts a new file.
    ui->calibrateButton->click();
    EXPECT_EQ(read(QStringLiteral("logs/LYNX/2026-03.txt")).count("# TarNel"), 2);
    // One second into April, so the month must come from the clock at the time of this solve.
    // March has to keep its two entries and April starts with one.
    now = QDateTime(QDate(2026, 4, 1), QTime(0, 0, 1));
    ui->calibrateButton->click();
    EXPECT_EQ(read(QStringLiteral("logs/LYNX/2026-03.txt")).count("# TarNel"), 2);
    EXPECT_EQ(read(QStringLiteral("logs/LYNX/2026-04.txt")).count("# TarNel"), 1);
}

TEST_F(SolveTest, EqualPointsGiveTheIdentityAndZeroReports) {
    // The same points on both sides can only be matched by standing still, so any turn or shift in
    // the result comes from the solve.
    fill(spreadPoints(), spreadPoints());
    ASSERT_EQ(tool->solveHandEye(), 0);
    EXPECT_TRUE(tool->currentCameraToRobot().linear().isApprox(Eigen::Matrix3f::Identity(), 1e-5f));
    EXPECT_LT(tool->currentCameraToRobot().translation().norm(), 0.01f);
    for (const QString &line : ui->pointErrorView->toPlainText().split(QLatin1Char('\n')))
        EXPECT_TRUE(line.endsWith(QStringLiteral("[0.00, 0.00, 0.00]  |误差| = 0.00 mm"))) << line.toStdString();
    // The solve works in single precision: the angles are zero up to its rounding.
    const QStringList r = host.messages.filter(QStringLiteral("R: [")).value(0).mid(4).chopped(1).split(QStringLiteral(", "));
    // Without this count the loop below could pass on fewer angles than three. On failure the
    // messages are printed, since the angles were cut out of one of them.
    ASSERT_EQ(r.size(), 3) << host.messages.join("\n").toStdString();
    for (const QString &angle : r) EXPECT_LT(std::fabs(angle.toDouble()), 1e-3) << angle.toStdString();
}

TEST_F(SolveTest, RefusalsChangeNothing) {
    const Eigen::Affine3f before = knownTransform();
    const std::vector<Eigen::Vector3f> spread = spreadPoints();
    const auto onLine = std::vector<Eigen::Vector3f>{{0, 0, 1000}, {10, 10, 1000}, {20, 20, 1000}, {30, 30, 1000}};
    // Unequal counts and too few pairs share one message, while sets that leave the rotation open
    // have their own. The last two cases have four pairs each, so they get past the count and fail
    // by their shape.
    const struct {
        const char *name;
        std::vector<Eigen::Vector3f> camera, robot;
        QString message;
    } cases[] = {
        {"four against five", {spread.begin(), spread.begin() + 4}, {spread.begin(), spread.begin() + 5},
         QStringLiteral("输入点位数量不一，请重试")},
        {"two pairs", {spread.begin(), spread.begin() + 2}, {spread.begin(), spread.begin() + 2},
         QStringLiteral("输入点位数量不一，请重试")},
        {"collinear", onLine, onLine, kDegeneratePointsText},
        {"repeated", std::vector<Eigen::Vector3f>(4, Eigen::Vector3f(1, 2, 3)),
         std::vector<Eigen::Vector3f>(4, Eigen::Vector3f(4, 5, 6)), kDegeneratePointsText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A known transform, an old error text and empty records are set up again for each case.
        // What is found afterwards can then only come from this refusal, or was left untouched by
        // it.
        tool->setCameraToRobot(before);
        // fill appends, so rows left from the case before would change the counts being tested.
        for (QTableView *table : {ui->cameraPointsTable, ui->robotPointsTable})
            qobject_cast<QStandardItemModel *>(table->model())->removeRows(0, table->model()->rowCount());
        ui->pointErrorView->setPlainText(QStringLiteral("earlier"));
        host.translated.clear();
        host.results.clear();
        fill(c.camera, c.robot);
        EXPECT_EQ(tool->solveHandEye(), -1);
        EXPECT_TRUE(said(c.message));
        // The number of pairs is reported only once the input is accepted.
        EXPECT_FALSE(said(QStringLiteral("标定组数：%1")));
        EXPECT_TRUE(tool->currentCameraToRobot().isApprox(before));
        EXPECT_EQ(ui->pointErrorView->toPlainText(), QStringLiteral("earlier"));
        // The same refusal through the button, which adds a notice for the user but must not hand
        // the host a result.
        ui->calibrateButton->click();
        EXPECT_TRUE(host.results.isEmpty()) << "no result for the host";
        EXPECT_TRUE(host.notices.last().first.contains(QStringLiteral("标定失败")));
    }
    // Checked once after the loop, since any case that wrote a file would have left it here.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("logs/LYNX/2026-03.txt")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("hand_eye.pcd")));
}

TEST_F(SolveTest, LeftHandedRobotPointsAreNegatedInSolveAndLog) {
    bool answer = false;
    rq6handeye::HandEyeQuestions q;
    q.timedNotice = [](const QString &, int) {};
    // The answer is captured by reference, so the test can decline first and then agree without
    // setting the questions again.
    q.yesNo = [&answer](QWidget *, const QString &, const QString &) { return answer; };
    tool->setQuestions(q);
    ui->leftHandedCheckBox->setChecked(true);
    // The robot's x axis points the other way. With x negated, (10, 0, 0) becomes (-10, 0, 0) and
    // both sets are equal, so the identity below shows that the solve used the negated values.
    fill({{-10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}});
    // Declining has its own code, -2, apart from the -1 of bad input, and comes before anything is
    // reported.
    EXPECT_EQ(tool->solveHandEye(), -2) << "declined";
    EXPECT_TRUE(host.translated.isEmpty());
    answer = true;
    ASSERT_EQ(tool->solveHandEye(), 0);
    EXPECT_TRUE(said(QStringLiteral("左手坐标系")));
    EXPECT_TRUE(tool->currentCameraToRobot().linear().isApprox(Eigen::Matrix3f::Identity(), 1e-5f));
    EXPECT_LT(tool->currentCameraToRobot().translation().norm(), 1e-3f);
    const QByteArray log = read(QStringLiteral("logs/LYNX/2026-03.txt"));
    const int robotPart = log.indexOf("# robot xyz + A, B, C\n");
    // indexOf gives -1 when the heading is missing, and the text after it could not be compared
    // then.
    ASSERT_GE(robotPart, 0);
    // The log shows the negated -10 and not the 10 from the table, so it records what was solved.
    // Each row is padded to its own widest number, hence the wider gaps in the first one.
    EXPECT_TRUE(log.mid(robotPart).startsWith("# robot xyz + A, B, C\n-10   0   0\n 0 10  0\n 0  0 10\n"))
        << log.toStdString();
}

TEST_F(SolveTest, LogAndCloudNeverWriteThroughALink) {
    QFile outside(dir.filePath(QStringLiteral("outside.txt")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep");
    outside.close();
    // The tool would make this directory itself, but the link has to be in place before the solve.
    QDir().mkdir(QStringLiteral("logs/LYNX"));
    ASSERT_TRUE(QFile::link(outside.fileName(), QStringLiteral("logs/LYNX/2026-03.txt")));
    ASSERT_TRUE(QFile::link(outside.fileName(), QStringLiteral("hand_eye.pcd")));
    fill(spreadPoints(), spreadPoints());
    // A log that can't be written in the usual way does not make the solve fail.
    ASSERT_EQ(tool->solveHandEye(), 0);
    EXPECT_EQ(read(outside.fileName()), QByteArray("keep"));
    // The two files are handled differently: the cloud takes the place of its link as a file of
    // its own, while the log leaves the link alone and goes without its entry.
    EXPECT_FALSE(QFileInfo(QStringLiteral("hand_eye.pcd")).isSymLink());
    EXPECT_TRUE(QFileInfo(QStringLiteral("logs/LYNX/2026-03.txt")).isSymLink()) << "the log is passed over";
}

TEST_F(SolveTest, ResultTextByteForByte) {
    Eigen::Affine3f camera = Eigen::Affine3f::Identity();
    camera.translation() = Eigen::Vector3f(0.1f, -2.0f, 1500.0f);
    tool->setCameraToRobot(camera);
    // Spells out the member order, the indentation and the number format, since whoever compares
    // or reads this as text depends on them. The tool part is the untouched identity, so its six
    // numbers are 0.0.
    const std::string expected = "{\n"
                                 "  \"transf\": {\n"
                                 "    \"R\": [\n      0.0,\n      0.0,\n      0.0\n    ],\n"
                                 "    \"t\": [\n      0.10000000149011612,\n      -2.0,\n      1500.0\n    ],\n"
                                 "    \"is_lefthand\": false\n"
                                 "  },\n"
                                 "  \"tool\": {\n"
                                 "    \"R\": [\n      0.0,\n      0.0,\n      0.0\n    ],\n"
                                 "    \"t\": [\n      0.0,\n      0.0,\n      0.0\n    ]\n"
                                 "  }\n"
                                 "}";
    EXPECT_EQ(tool->buildResultJson(), expected);
    // The flag follows the check box at the time the text is built, with no new solve needed.
    ui->leftHandedCheckBox->setChecked(true);
    EXPECT_NE(tool->buildResultJson().find("\"is_lefthand\": true"), std::string::npos);
}
