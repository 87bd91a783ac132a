// The calibration demo as a newcomer runs it: the fake-center program with the board scene says at start which
// extrinsics a correct calibration must reach (checked here against the rig's truth through the window's own pose
// conversion), and without a dwell moves the board only when Enter is pressed in its terminal.
#include "E2eSupport.h"

#include "app/PoseConversions.h"
#include "support/BoardScene.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using e2e::waitForOutput;

TEST(FakeCenterBoardDemo, PrintsTheExtrinsicsACalibrationMustReachAndMovesTheBoardOnEnter) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    e2e::Child center;
    center.process.setProcessEnvironment(e2e::isolatedEnvironment(home));
    center.process.start(e2e::fakeCenter(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--scene"),
                                             QStringLiteral("board"), QStringLiteral("--cameras"), QStringLiteral("3"),
                                             QStringLiteral("--size"), QStringLiteral("384x320"),
                                             QStringLiteral("--dwell-ms"), QStringLiteral("0")});
    ASSERT_TRUE(center.process.waitForStarted(30000));
    QByteArray seen;
    ASSERT_TRUE(waitForOutput(center.process, seen, QRegularExpression(QStringLiteral("press Enter"))).hasMatch())
        << seen.toStdString();

    const rq6test::BoardScene rig(3, 384, 320, rq6test::BoardScene::defaultPlacements(3));
    const QRegularExpression line(QStringLiteral("C(\\d)  x (\\S+)  y (\\S+)  z (\\S+)  rx (\\S+)  ry (\\S+)  rz (\\S+)"));
    int cameras = 0;
    for (auto it = line.globalMatch(QString::fromUtf8(seen)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int c = m.captured(1).toInt() - 1;
        ASSERT_GE(c, 0);
        ASSERT_LT(c, 3);
        const Eigen::Matrix4f t = rig.truth(c, 0);
        double r[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[3 * i + j] = double(t(i, j));
        double want[6] = {double(t(0, 3)), double(t(1, 3)), double(t(2, 3)), 0.0, 0.0, 0.0};
        rotationToEulerZyxDeg(r, want[3], want[4], want[5]);
        for (int k = 0; k < 6; ++k) {
            // Printed to 0.1 mm and 0.01 degree.
            const double tolerance = k < 3 ? 0.051 : 0.0051;
            EXPECT_NEAR(m.captured(2 + k).toDouble(), want[k], tolerance) << "C" << c + 1 << " value " << k;
        }
        ++cameras;
    }
    EXPECT_EQ(cameras, 3) << seen.toStdString();
    // The turned cameras are not the identity: the lines carry the rig, not a placeholder.
    EXPECT_TRUE(QString::fromUtf8(seen).contains(QRegularExpression(QStringLiteral("C2  x -?[1-9]"))));

    EXPECT_TRUE(seen.contains("board at placement 1 of 6")) << seen.toStdString();
    center.process.write("\n");
    EXPECT_TRUE(waitForOutput(center.process, seen, QRegularExpression(QStringLiteral("board at placement 2 of 6")))
                    .hasMatch())
        << seen.toStdString();
}
