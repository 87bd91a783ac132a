// The OpenGL engine on a real context (Xvfb with Mesa's software renderer): pixels read back from the framebuffer.
#include "LiveTestSupport.h"

#include "live/render/LightweightGlEngine.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>

namespace {

// Reads through pixelColor, so the count does not depend on the format of the grabbed image.
int countPixels(const QImage &image, const std::function<bool(QColor)> &match) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += match(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// The margins leave room for rounding, while the dark background, about (20, 22, 27), stays far
// from matching.
bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

// Clouds are built in the background, so tests poll this to learn when a cloud handed over has
// arrived in the engine.
bool shows(const CloudEngineInterface &engine, const char *name) {
    const auto names = engine.cloudNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A red block far from the origin, so the red axis of the gizmo stays out of view.
tarNel::ColorCloudPtr redBlock(int perEdge = 10) { return makeBlock(0, 0, 2000, 50, 255, 0, 0, perEdge); }

// Adding the engine to the layout makes it a child of the window, which deletes it; hence the
// plain pointers. The window has to be exposed before a test grabs pixels.
class GlEngine : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        layout->setContentsMargins(0, 0, 0, 0);
        engine->setDownsampleLeafSize(0); // every point counts towards the bounds the framing uses
        layout->addWidget(engine);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Returns once the engine lists the cloud, before it has necessarily been painted; tests call
    // grabFramebuffer to force that. A failed ASSERT in here leaves this helper but not the test
    // that called it.
    void showCloud(const tarNel::ColorCloudPtr &cloud, const QString &name = QStringLiteral("stream_cloud")) {
        engine->setCloud(cloud, name);
        ASSERT_TRUE(waitUntil([&] { return shows(*engine, name.toUtf8().constData()); }));
    }

    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    LightweightGlEngine *engine = new LightweightGlEngine;
};

TEST(GlFactory, MakesTheOpenGlEngineWhenAContextWorks) {
    QWidget parent;
    CloudEngineInterface *engine = createCloudEngine(&parent);
    EXPECT_EQ(currentCloudEngineKind(), CloudEngineKind::LightweightGl);
    EXPECT_NE(dynamic_cast<LightweightGlEngine *>(engine), nullptr);
    EXPECT_EQ(engine->widget()->parentWidget(), &parent);
}

TEST_F(GlEngine, RedCloudShowsAndVanishesOnImmediateRemoval) {
    showCloud(redBlock());
    const QImage shown = engine->grabFramebuffer();
    EXPECT_GT(countPixels(shown, isRed), 50);
    // The background is the clear colour (0.078, 0.086, 0.106).
    const QColor corner = shown.pixelColor(2, shown.height() - 3);
    // 0.078, 0.086 and 0.106 times 255 give 19.9, 21.9 and 27.0.
    EXPECT_NEAR(corner.red(), 20, 1);
    EXPECT_NEAR(corner.green(), 22, 1);
    EXPECT_NEAR(corner.blue(), 27, 1);

    // With immediate removal the very next grab must be free of red, so there is no waiting in
    // between.
    engine->removeCloud(QStringLiteral("stream_cloud"), true);
    EXPECT_EQ(countPixels(engine->grabFramebuffer(), isRed), 0);
}

TEST_F(GlEngine, AFinishedBuildIsPaintedWithoutFurtherCalls) {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    // Holds the builder until the promise is set, which separates the repaint of the hand-over
    // from the one after the build. Should an assertion leave the test early, destroying the
    // promise also makes the future ready, so the builder is not left waiting.
    engine->setBuildGate([opened](const QString &, const tarNel::ColorCloudPtr &) { opened.wait(); });
    QSignalSpy swapped(engine, &QOpenGLWidget::frameSwapped);
    engine->setCloud(redBlock(), QStringLiteral("stream_cloud"));
    ASSERT_TRUE(waitUntil([&] { return swapped.count() > 0; })); // the hand-over's own repaint
    // Lets leftover repaints run out, so that a swap counted after the clear belongs to the
    // finished build.
    QTest::qWait(50);
    swapped.clear();
    open.set_value();
    ASSERT_TRUE(waitUntil([&] { return swapped.count() > 0; })) << "the builder asks for a paint when it is done";
    EXPECT_TRUE(shows(*engine, "stream_cloud"));
    engine->setBuildGate(nullptr);
}

TEST_F(GlEngine, PointSizeSetsTheCoveredArea) {
    // Seen from the front, along y, the points form a triangle and their squares do not overlap,
    // so the areas add up.
    showCloud(makeCloud({{-40, 0, 2000, 255, 0, 0}, {40, 0, 2000, 255, 0, 0}, {0, 0, 2040, 255, 0, 0}}));
    engine->setPointSize(1);
    const int small = countPixels(engine->grabFramebuffer(), isRed);
    engine->setPointSize(12);
    const int large = countPixels(engine->grabFramebuffer(), isRed);
    EXPECT_GE(small, 3);
    EXPECT_GT(large, 3 * 100); // three points of about 12 x 12 pixels each
    EXPECT_GT(large, 20 * small);
}

TEST_F(GlEngine, MovedToAnotherWindowItReuploadsInTheNewContext) {
    showCloud(redBlock());
    ASSERT_GT(countPixels(engine->grabFramebuffer(), isRed), 50);
    bool firstContextGone = false;
    QObject::connect(engine->context(), &QOpenGLContext::aboutToBeDestroyed, &window,
                     [&] { firstContextGone = true; });

    QWidget other;
    other.resize(420, 320);
    auto *otherLayout = new QVBoxLayout(&other);
    // Moving a QOpenGLWidget under another top-level window replaces its context, and the buffers
    // uploaded in the old one are lost with it.
    otherLayout->addWidget(engine);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const QImage moved = engine->grabFramebuffer();
    EXPECT_TRUE(firstContextGone);
    EXPECT_GT(countPixels(moved, isRed), 50);
    layout->addWidget(engine); // back, so the fixture's window owns it again
}

TEST_F(GlEngine, FirstCloudIsFramedFromTheFrontAndTheSideViewSticks) {
    showCloud(redBlock());
    // The pending fit is carried out while painting, so the camera may be read only after a grab.
    engine->grabFramebuffer();
    const Eigen::Vector3d centre(0, 0, 2000);
    // The block's bounding sphere has radius sqrt(3) * 50 = 86.6, and half the opening angle is 25
    // degrees: 86.6 / 0.4226 = 204.9.
    const double dist = std::sqrt(3.0) * 50 / std::sin(25 * M_PI / 180);
    EXPECT_NEAR((engine->camera().eye - (centre - dist * Eigen::Vector3d(0, 1, 0))).norm(), 0.0, 1e-3);
    EXPECT_FALSE(engine->camera().fitPending);

    // The side button ends the front-first rule: the next automatic fit keeps looking from the side.
    QPushButton *side = nullptr;
    for (QPushButton *b : engine->findChildren<QPushButton *>())
        if (b->property("rq6_point_cloud_full_source").toString() == QStringLiteral("侧视")) side = b;
    ASSERT_NE(side, nullptr);
    engine->clear();
    side->click();
    QTest::keyClick(engine, Qt::Key_R);
    // A larger block moves the expected distance from 204.9 to 327.9, so the old camera position
    // cannot satisfy the check.
    showCloud(makeBlock(0, 0, 2000, 80, 255, 0, 0));
    engine->grabFramebuffer();
    const double larger = std::sqrt(3.0) * 80 / std::sin(25 * M_PI / 180);
    EXPECT_NEAR((engine->camera().eye - (centre - larger * Eigen::Vector3d(1, 0, 0))).norm(), 0.0, 1e-3);
    EXPECT_GT(countPixels(engine->grabFramebuffer(), isRed), 50);
}

TEST_F(GlEngine, StatisticsComeOnlyWithBuildsAndAtMostOncePerSecond) {
    QStringList lines;
    engine->setStatsCallback([&](const QString &line) { lines << line; });
    // Paints without pause for longer than the one-second reporting period. The first run has no
    // build behind it and must stay silent; the second follows one build and must give a single
    // line.
    const auto paintFor = [&](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) engine->grabFramebuffer();
    };
    paintFor(1300);
    EXPECT_TRUE(lines.isEmpty());
    showCloud(redBlock());
    paintFor(1300);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("点云引擎: 后台构建 1 帧/s"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("GPU 上传错误 0"))) << lines[0].toStdString();
}

} // namespace
