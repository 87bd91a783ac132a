// Marker detection on tags drawn by the detector's own library into a colour image over an organised cloud of a
// plane before a pinhole camera.
#include "ToolFixture.h"

#include "handeye/HandEyeImages.h"
#include "handeye/HandEyeMarkers.h"
#include "handeye/HandEyeSolve.h"
#include "handeye/OverlayDrawing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QLineEdit>
#include <QTemporaryDir>

#include <apriltag/apriltag.h>
#include <apriltag/tag36h11.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <future>
#include <mutex>
#include <cstdlib>
#include <limits>

using namespace rq6handeye;

namespace {

// The image and the cloud share this size: pixel (u, v) of the colour image belongs to cloud point
// v * 640 + u. planeCloud() reads colours by that rule, so an image of another size would not
// match its points.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kCell = 8; // pixels per tag cell: 10 cells, the outer one white

// A white colour image with tags whose black squares have their top-left pixel at the given places.
cv::Mat drawTags(const std::vector<std::pair<int, cv::Point>> &tags) {
    // The white background also serves as the light surround of the tags, so a tag needs no margin
    // beyond its own outer cell.
    cv::Mat image(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 255, 255));
    apriltag_family_t *family = tag36h11_create();
    for (const auto &[id, blackTopLeft] : tags) {
        image_u8_t *tag = apriltag_to_image(family, id);
        for (int r = 0; r < tag->height; ++r)
            for (int c = 0; c < tag->width; ++c) {
                // Rows of the library's image may be padded, so a row starts at r * stride and not
                // at r * width.
                const uint8_t v = tag->buf[r * tag->stride + c];
                // The library's image includes the white outer cell, so row 1 and column 1 hold
                // the first black cells, hence the minus one. For a tag at (120, 80), cell (1, 1)
                // starts at pixel (120, 80) and cell (0, 0) at (112, 72). A tag must therefore
                // keep 8 pixels from the left and top borders and 72 from the right and bottom, or
                // taking the sub-image throws.
                const cv::Rect cell(blackTopLeft.x + (c - 1) * kCell, blackTopLeft.y + (r - 1) * kCell, kCell, kCell);
                image(cell).setTo(cv::Scalar(v, v, v));
            }
        // The library exports no destructor for its images; they are two plain allocations.
        std::free(tag->buf);
        std::free(tag);
    }
    // Released only after the loop, because each tag image is rendered from the family.
    tag36h11_destroy(family);
    return image;
}

// The plane z = 1000 + 0.05·u seen by a pinhole camera (f 600, centre 320, 240), coloured by the image.
tarNel::ColorCloudPtr planeCloud(const cv::Mat &colour, double mmPerPixel = 0.0) {
    // A new cloud is empty. Resizing the points vector directly changes neither width nor height,
    // so both are set by hand to keep the cloud organised, row after row.
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->width = kWidth;
    cloud->height = kHeight;
    cloud->points.resize(std::size_t(kWidth) * kHeight);
    for (int v = 0; v < kHeight; ++v)
        for (int u = 0; u < kWidth; ++u) {
            pcl::PointXYZRGB &p = cloud->points[std::size_t(v) * kWidth + u];
            // A positive pitch replaces the pinhole view by a flat plane at z = 800 with evenly
            // spaced points. At 0.25 the pixel (120, 80) becomes (-50, -40, 800), so expected
            // coordinates follow from the pixel alone.
            if (mmPerPixel > 0.0) {
                p.x = float((u - 320) * mmPerPixel);
                p.y = float((v - 240) * mmPerPixel);
                p.z = 800.0f;
            } else {
                // z comes first because x and y are scaled by it. At u = 440 it is 1022, which
                // gives x = 120 * 1022 / 600 = 204.4.
                p.z = float(1000.0 + 0.05 * u);
                p.x = float((u - 320) * p.z / 600.0);
                p.y = float((v - 240) * p.z / 600.0);
            }
            // OpenCV keeps the channels as blue, green, red, so index 0 goes to b and index 2 to
            // r.
            const cv::Vec3b bgr = colour.at<cv::Vec3b>(v, u);
            p.b = bgr[0];
            p.g = bgr[1];
            p.r = bgr[2];
        }
    return cloud;
}

// 8 of the 10 cells, 64 pixels; the white outer ring is not counted. The right edge of a tag
// placed at x = 440 is thus 504.
const int kSide = 8 * kCell; // black square
// Black squares near the corners of an upright square, given in reading order (not the order of the tables).
const std::vector<std::pair<int, cv::Point>> kFour = {
    {3, {440, 300}}, {0, {120, 80}}, {2, {120, 300}}, {1, {440, 80}}};
// Their outer corners: top-left of the top-left tag, top-right of the top-right one, and so on.
const std::vector<cv::Point2f> kOuter = {{120, 80}, {440 + kSide, 80}, {440 + kSide, 300 + kSide}, {120, 300 + kSide}};

// Fixture that runs the tool inside a temporary working directory and records what it shows. A
// test feeds a cloud, clicks the button and then reads the tables, the recorded signals and the
// texts collected by the host.
struct DetectionTest : ToolTest {
    QTemporaryDir dir;
    QString previous;
    // Size of each image the tool showed, in order. Only the size is kept, so the record does not
    // hold on to the pixels.
    QList<cv::Size> images;
    // Name and point count of each cloud shown; the count tells how many corners got axes.
    QList<QPair<QString, std::size_t>> clouds;

    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        // The tests look for apriltag_detected.png under a relative name, so the working directory
        // decides where it is. The setting holds for the whole process, which is why TearDown()
        // puts it back before the directory is deleted with the fixture.
        QDir::setCurrent(dir.path());
        QObject::connect(tool.get(), &DlgPlugin::sigShowImage, tool.get(), [this](cv::Mat &m) { images << m.size(); });
        QObject::connect(tool.get(), &DlgPlugin::sigShowCloud, tool.get(),
                         [this](const tarNel::ColorCloudPtr &c, const QString &name) { clouds.append({name, c->size()}); });
    }
    void TearDown() override {
        QDir::setCurrent(previous);
        ToolTest::TearDown();
    }
    void feed(const tarNel::ColorCloudPtr &cloud) { tool->onReceivedCloud2(cloud); }
    // True if the host was asked to translate this source text, placeholders still in it. Without
    // arguments any entry with that source matches, so such a call does not prove that the entry
    // had none.
    bool said(const QString &source, const QStringList &arguments = {}) const {
        for (const auto &entry : host.translated)
            if (entry.first == source && (arguments.isEmpty() || entry.second == arguments)) return true;
        return false;
    }
    // The corners as the tool reported them.
    QList<cv::Point2f> reportedCorners() const {
        // Rebuilt from the arguments of the translated report: argument 0 is the id, 1 and 2 are x
        // and y as text. The order of the reports is kept, since the tests compare it with kOuter.
        QList<cv::Point2f> corners;
        for (const auto &entry : host.translated)
            if (entry.first == QStringLiteral("id: %1, 2d坐标：[%2, %3]"))
                corners << cv::Point2f(entry.second[1].toFloat(), entry.second[2].toFloat());
        return corners;
    }
    // Points in the axes drawn at one corner, measured by drawing one with the length and step
    // expected of the tool. Tests compare cloud sizes with multiples of this.
    static std::size_t axesSize() {
        auto one = std::make_shared<tarNel::ColorCloud>();
        drawAxesAt(one, Eigen::Vector3f(0, 0, 1000), 20.1f, 0.4f);
        return one->size();
    }
};

} // namespace

// One click on a good scene, followed through each output: reported corners, table rows, shown
// cloud, shown image, label and file. kFour is listed out of screen order, so the expected order
// cannot come from the order of drawing.
TEST_F(DetectionTest, FourTagsBecomeCameraPointsInScreenOrder) {
    const cv::Mat colour = drawTags(kFour);
    const tarNel::ColorCloudPtr cloud = planeCloud(colour);
    feed(cloud);
    tool->appendPointRow(ui->cameraPointsTable, 1, 2, 3); // replaced by the detection
    // Must come before the click: the list of translated texts can only show that the refusal was
    // silent while nothing else has been reported.
    ASSERT_TRUE(tool->detectMarkers(cv::Mat(), cv::Mat()) == false);
    ASSERT_TRUE(host.translated.isEmpty()) << "bad input says nothing to the host";

    ui->detectMarkerButton->click();
    const QList<cv::Point2f> corners = reportedCorners();
    ASSERT_EQ(corners.size(), 4);
    QStringList expectedRows;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Top-left, top-right, bottom-right, bottom-left, on the outer corner of each black square.
        EXPECT_NEAR(corners[i].x, kOuter[std::size_t(i)].x, 1.5);
        EXPECT_NEAR(corners[i].y, kOuter[std::size_t(i)].y, 1.5);
        // The expected point is looked up at the reported corner, cut down to whole pixels, and
        // not at kOuter. The row texts can then be compared exactly although the corner itself may
        // be off by up to 1.5 pixels.
        const pcl::PointXYZRGB &p = cloud->at(int(corners[i].x), int(corners[i].y));
        expectedRows << QStringLiteral("%1,%2,%3,0,0,0")
                            .arg(formatNumber(p.x), formatNumber(p.y), formatNumber(p.z));
    }
    EXPECT_EQ(rowTexts(ui->cameraPointsTable), expectedRows);
    EXPECT_TRUE(said(QStringLiteral("成功识别 4 个 Apriltag 并填入角点坐标")));
    ASSERT_EQ(clouds.size(), 1);
    EXPECT_EQ(clouds[0].first, QStringLiteral("corners"));
    EXPECT_EQ(clouds[0].second, 4 * axesSize());
    EXPECT_EQ(images, QList<cv::Size>{cv::Size(kWidth, kHeight)});
    // The file is written from a queue after the click has returned, so the queue has to be
    // drained before looking for it.
    finishQueuedWrites();
    EXPECT_TRUE(QFileInfo(QStringLiteral("apriltag_detected.png")).isFile());
    EXPECT_FALSE(ui->markerImageLabel->pixmap(Qt::ReturnByValue).isNull());
}

// Zero, three and five tags are all refused, each with its own message or count, and the marked
// image still appears.
TEST_F(DetectionTest, OtherCountsKeepTheTable) {
    const struct {
        std::vector<std::pair<int, cv::Point>> tags;
        QString source;
        QStringList arguments;
    } cases[] = {
        {{}, QStringLiteral("未检测到Apriltag"), {}},
        {{kFour[0], kFour[1], kFour[2]},
         QStringLiteral("手眼标定需识别 4 个二维码，当前仅检测到 %1 个，请使用四二维码标定"),
         {QStringLiteral("3")}},
        {{kFour[0], kFour[1], kFour[2], kFour[3], {7, {280, 190}}},
         QStringLiteral("手眼标定需识别 4 个二维码，当前仅检测到 %1 个，请使用四二维码标定"),
         {QStringLiteral("5")}},
    };
    // Added once, ahead of the loop, so the same row has to survive all three refusals.
    tool->appendPointRow(ui->cameraPointsTable, 1, 2, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString() + c.arguments.join(QString()).toStdString());
        // Texts and images pile up over the cases and are cleared to count this click alone. The
        // clouds are not cleared, since none may appear in any case.
        host.translated.clear();
        images.clear();
        feed(planeCloud(drawTags(c.tags)));
        ui->detectMarkerButton->click();
        EXPECT_TRUE(said(c.source, c.arguments));
        EXPECT_EQ(images.size(), 1) << "the marked image is shown";
        EXPECT_EQ(rowTexts(ui->cameraPointsTable), QStringList{QStringLiteral("1,2,3")});
        EXPECT_TRUE(clouds.isEmpty());
    }
}

TEST_F(DetectionTest, ACornerWithoutDepthLeavesTheTableAndShowsTheOtherAxes) {
    const cv::Mat colour = drawTags(kFour);
    const tarNel::ColorCloudPtr cloud = planeCloud(colour);
    // Blanks the 11 by 11 pixels around the corner at (120, 80), columns 115 to 125 and rows 75 to
    // 85, which covers the 1.5 pixels the detected corner may stray. The colours stay, so the tag
    // is still found and only its 3D point is missing.
    for (int v = 75; v < 86; ++v)
        for (int u = 115; u < 126; ++u) {
            pcl::PointXYZRGB &p = cloud->at(u, v);
            p.x = p.y = p.z = 0.0f;
        }
    feed(cloud);
    tool->appendPointRow(ui->cameraPointsTable, 1, 2, 3);
    ui->detectMarkerButton->click();
    EXPECT_TRUE(said(QStringLiteral("3D点数据缺失，请重新采集")));
    EXPECT_EQ(rowTexts(ui->cameraPointsTable), QStringList{QStringLiteral("1,2,3")});
    ASSERT_EQ(clouds.size(), 1);
    EXPECT_EQ(clouds[0].first, QStringLiteral("corners"));
    EXPECT_EQ(clouds[0].second, 3 * axesSize());
}

TEST(HandEyeMarkers, ImagesOfDifferentSizesAreRefusedQuietly) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Brisklynx tool(0, {});
    int heard = 0;
    // Both signals feed one counter, so zero at the end means neither a message nor an image was
    // sent.
    QObject::connect(&tool, qOverload<QString, int>(&DlgPlugin::sigShowMessage), &tool, [&](const QString &, int) { ++heard; });
    QObject::connect(&tool, &DlgPlugin::sigShowImage, &tool, [&](cv::Mat &) { ++heard; });
    testing::internal::CaptureStderr();
    // Both matrices have the types cloudToImages() produces and are not empty; only their sizes
    // disagree, which singles out the size check.
    EXPECT_FALSE(tool.detectMarkers(cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(1)),
                                    cv::Mat(720, 1280, CV_8UC3, cv::Scalar::all(255))));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid input data!\n");
    EXPECT_EQ(heard, 0);
    QDir::setCurrent(previous);
}

TEST(HandEyeMarkers, LabelsStayInsideTheImage) {
    // The expected places are the truncated corner moved 10 right and 10 up, then limited. Here
    // 630 + 10 = 640 is held at 640 - 28 = 612, and 5 - 10 = -5 is raised to 18. In the 20 by 10
    // image x ends at 0, and y at 18 even though that lies below the last row.
    EXPECT_EQ(cornerLabelOrigin({630.7f, 5.2f}, 640, 480), cv::Point(612, 18));
    EXPECT_EQ(cornerLabelOrigin({100.9f, 200.9f}, 640, 480), cv::Point(110, 190));
    EXPECT_EQ(cornerLabelOrigin({5.0f, 479.5f}, 640, 480), cv::Point(15, 469));
    EXPECT_EQ(cornerLabelOrigin({3.0f, 3.0f}, 20, 10), cv::Point(0, 18)) << "a tiny image still gets a place";
}

TEST(HandEyeMarkers, CornerLookupStaysInsideThePointImage) {
    // Four rows and five columns, so x is valid below 5 and y below 4. at() takes the row first:
    // the zero point sits at x = 2, y = 1 and the NaN point at x = 2, y = 2.
    cv::Mat points(4, 5, CV_32FC3, cv::Scalar(1, 2, 3));
    points.at<cv::Vec3f>(1, 2) = cv::Vec3f(0, 0, 0);
    points.at<cv::Vec3f>(2, 2) = cv::Vec3f(std::nanf(""), 1, 1);
    EXPECT_EQ(cornerPoint(points, {4.9f, 3.9f}), Eigen::Vector3f(1, 2, 3));
    EXPECT_EQ(cornerPoint(points, {-0.5f, 0.0f}), Eigen::Vector3f(1, 2, 3)) << "truncated to column 0";
    // In turn: a column past the end, a row above the image, a row past the end, a NaN coordinate,
    // then the zero point, reached by truncating (2.5, 1.5), and the NaN point.
    for (const cv::Point2f corner : {cv::Point2f(5.0f, 1.0f), cv::Point2f(1.0f, -1.0f), cv::Point2f(1.0f, 4.0f),
                                     cv::Point2f(std::nanf(""), 1.0f), cv::Point2f(2.5f, 1.5f), cv::Point2f(2.0f, 2.0f)})
        EXPECT_FALSE(cornerPoint(points, corner)) << corner.x << "," << corner.y;
}

// A camera point holding an infinity is no point, whichever coordinate holds it.
TEST(HandEyeMarkers, CornerOnAnInfinitePixelHasNoPoint) {
    const float inf = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis)
        for (float v : {inf, -inf}) {
            cv::Mat points(2, 2, CV_32FC3, cv::Scalar(1, 2, 3));
            points.at<cv::Vec3f>(1, 1)[axis] = v;
            EXPECT_FALSE(cornerPoint(points, {1.0f, 1.0f})) << "axis " << axis << " value " << v;
            // The left neighbour is still found, so one bad pixel does not spoil the others.
            EXPECT_EQ(cornerPoint(points, {0.0f, 1.0f}), Eigen::Vector3f(1, 2, 3));
        }
}

TEST(HandEyeMarkers, EquallyFarCornersKeepTheDetectorsFirst) {
    TagCorners a{{cv::Point2f(0, 0), cv::Point2f(10, 0), cv::Point2f(10, 10), cv::Point2f(0, 10)}, {5, 5}};
    // Centroid of the two tags' centres is (5, 25): (0, 0) and (10, 0) of the first tag are equally far.
    TagCorners b{{cv::Point2f(0, 40), cv::Point2f(10, 40), cv::Point2f(10, 50), cv::Point2f(0, 50)}, {5, 45}};
    const std::vector<cv::Point2f> outer = sortedOuterCorners({a, b});
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0], cv::Point2f(0, 0));
    // The second tag has the same tie between (10, 50) and (0, 50), and (10, 50) comes first in
    // its list. If a later, equally far corner could win, the results would be (10, 0) and (0,
    // 50).
    EXPECT_EQ(outer[1], cv::Point2f(10, 50));
}

TEST_F(DetectionTest, TagsAtAQuarterMillimetreRecoverAKnownTransform) {
    // At this pitch a corner that is one pixel off is only 0.25 off in space, well inside the
    // limit of 1 used below.
    constexpr double kMm = 0.25;
    const cv::Mat colour = drawTags(kFour);
    feed(planeCloud(colour, kMm));
    ui->detectMarkerButton->click();
    ASSERT_EQ(rowTexts(ui->cameraPointsTable).size(), 4);
    Eigen::Affine3f truth = Eigen::Affine3f::Identity();
    truth.linear() = (Eigen::AngleAxisf(2.5f, Eigen::Vector3f::UnitZ()) * Eigen::AngleAxisf(0.3f, Eigen::Vector3f::UnitX()))
                         .toRotationMatrix();
    truth.translation() = Eigen::Vector3f(450.0f, -120.0f, 900.0f);
    std::vector<Eigen::Vector3f> trueCamera;
    for (const cv::Point2f &c : kOuter) {
        // The outer corner of the square on the plane; the detector reports it within its pixel.
        const Eigen::Vector3f p(float((c.x - 320) * kMm), float((c.y - 240) * kMm), 800.0f);
        trueCamera.push_back(p);
        const Eigen::Vector3f r = truth * p;
        // Added in kOuter's order, which is also the order in which the click fills the camera
        // table, so row i of both tables means the same corner.
        tool->appendPointRow(ui->robotPointsTable, r.x(), r.y(), r.z());
    }
    ASSERT_EQ(tool->solveHandEye(), 0);
    for (const Eigen::Vector3f &p : trueCamera)
        EXPECT_LT((tool->currentCameraToRobot() * p - truth * p).norm(), 1.0f);
    // A point away from the markers too: the rotation is right, not only the fit at the corners.
    const Eigen::Vector3f far(0.0f, 0.0f, 1500.0f);
    // This point lies 700 behind the marker plane at 800. A tilt error of only 0.1 degrees would
    // move it by about 1.2 and break the limit, while hardly showing at the corners.
    EXPECT_LT((tool->currentCameraToRobot() * far - truth * far).norm(), 1.0f);
}

TEST_F(DetectionTest, TheMarkedImageReplacesALinkInsteadOfWritingThroughIt) {
    QFile outside(dir.filePath(QStringLiteral("outside.png")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep");
    outside.close();
    // The relative name puts the link in the working directory, exactly where the tool writes its
    // image.
    ASSERT_TRUE(QFile::link(outside.fileName(), QStringLiteral("apriltag_detected.png")));
    feed(planeCloud(drawTags(kFour)));
    ui->detectMarkerButton->click();
    finishQueuedWrites();
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(QStringLiteral("apriltag_detected.png")).isSymLink());
    // The target held four bytes, so a size above 1000 shows that an image was written in place of
    // the link.
    EXPECT_GT(QFileInfo(QStringLiteral("apriltag_detected.png")).size(), 1000);
}

// The marked image and the stored inputs are written after the click has returned, in the order the click asked
// for them: held back here by a write that waits in front of them.
TEST_F(DetectionTest, TheClickAnswersBeforeItsWritesWhichLandInOrderAfterIt) {
    feed(planeCloud(drawTags(kFour)));
    std::promise<void> release;
    // A shared future can be copied, and so can the lambda that holds it; a plain future could
    // only be moved.
    std::shared_future<void> released = release.get_future().share();
    std::vector<QString> order;
    std::mutex orderLock;
    queueWrite([released] { released.wait(); });
    ui->detectMarkerButton->click();
    // The click's answer is there while its writes still wait.
    EXPECT_EQ(rowTexts(ui->cameraPointsTable).size(), 4);
    EXPECT_TRUE(said(QStringLiteral("成功识别 4 个 Apriltag 并填入角点坐标")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("apriltag_detected.png")));
    // Queued behind the click's own writes, so it sees what they left. It captures locals by
    // reference, so the queue must be drained before the test returns.
    queueWrite([&] {
        const std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(QFileInfo::exists(dir.filePath(QStringLiteral("apriltag_detected.png"))) ? "png" : "no png");
        // Read directly: this runs on the write queue, which stored() would wait for.
        const QString list =
            QSettings(QStringLiteral("tarnel"), QStringLiteral("brisk_lynx")).value(QStringLiteral("camera_list")).toString();
        // Four rows joined by line breaks contain three of them.
        order.push_back(list.count(QLatin1Char('\n')) == 3 ? "inputs" : "no inputs");
    });
    // Released only once the click's writes and the probe are queued; until then the blocked first
    // entry keeps all of them waiting.
    release.set_value();
    finishQueuedWrites();
    EXPECT_EQ(order, (std::vector<QString>{"png", "inputs"}));
    EXPECT_GT(QFileInfo(QStringLiteral("apriltag_detected.png")).size(), 1000);
}
