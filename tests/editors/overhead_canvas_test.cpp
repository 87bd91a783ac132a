// The top-view canvas offscreen on a fixed 400 x 400 canvas over 0..1000 mm (0.4 px per mm), with real mouse events.
#include "OverheadTestApp.h"

#include "editors/OverheadCanvas.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>

namespace {

OverheadBox makeBox(double x0, double x1, double y0, double y1, const QString &name)
{
    OverheadBox box;
    box.name = name;
    box.xMin = x0;
    box.xMax = x1;
    box.yMin = y0;
    box.yMax = y1;
    return box;
}

// A canvas with its box list and a log of signal names. The canvas holds a pointer to boxes, so
// boxes is declared first and destroyed last. The one log for six signals shows their order
// relative to each other, which a spy per signal would not.
struct CanvasFixture {
    std::vector<OverheadBox> boxes;
    std::unique_ptr<OverheadCanvas> canvas;
    QStringList events;

    CanvasFixture()
    {
        overheadTestApp();
        canvas = std::make_unique<OverheadCanvas>();
        canvas->setFixedSize(400, 400);
        canvas->setTopView(QImage(), 0, 1000, 0, 1000);
        canvas->boxes = &boxes;
        auto record = [this](const char *name) { return [this, name] { events << QString::fromLatin1(name); }; };
        QObject::connect(canvas.get(), &OverheadCanvas::selectionChanged, canvas.get(), record("selection"));
        QObject::connect(canvas.get(), &OverheadCanvas::boxesModified, canvas.get(), record("modified"));
        QObject::connect(canvas.get(), &OverheadCanvas::boxesInserted, canvas.get(), record("inserted"));
        QObject::connect(canvas.get(), &OverheadCanvas::boxesRemoved, canvas.get(), record("removed"));
        QObject::connect(canvas.get(), &OverheadCanvas::boxGeometriesEdited, canvas.get(), record("edited"));
        QObject::connect(canvas.get(), &OverheadCanvas::boxLimitReached, canvas.get(), record("limit"));
    }

    // Rounds to whole pixels. One pixel is 2.5 mm, so positions reached by mouse are compared with
    // a tolerance of about that size.
    QPoint at(double x, double y) const { return canvas->worldToWidget(x, y).toPoint(); }

    void move(const QPoint &pos, Qt::MouseButton held)
    {
        // For a move Qt expects NoButton as the button and the held buttons in the separate state
        // argument.
        QMouseEvent event(QEvent::MouseMove, pos, canvas->mapToGlobal(pos), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &event);
    }

    // Sends press, two moves and release. The moves carry the held button but no modifiers; those
    // go with press and release only.
    void drag(Qt::MouseButton button, const QPoint &from, const QPoint &to, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(canvas.get(), button, mods, from);
        move((from + to) / 2, button);
        move(to, button);
        QTest::mouseRelease(canvas.get(), button, mods, to);
    }
};

} // namespace

TEST(OverheadCanvasPure, BatchCellsSplitTheRegion)
{
    overheadTestApp();
    OverheadCanvas canvas;
    canvas.batchActive = true;
    canvas.batchXMin = 0;
    canvas.batchXMax = 90;
    canvas.batchYMin = 10;
    canvas.batchYMax = 50;
    canvas.batchRows = 1;
    canvas.batchCols = 3;
    canvas.batchSpacing = 1000;  // far more than fits: the gaps stop at half the region
    // The two gaps together may take half of the 90 mm, so each is 22.5 and the three cells share
    // the other 45 at 15 each: 0 to 15, 37.5 to 52.5, 75 to 90.
    const QVector<QRectF> cells = canvas.batchCells();
    ASSERT_EQ(cells.size(), 3);
    EXPECT_DOUBLE_EQ(cells[0].width(), 15);
    EXPECT_DOUBLE_EQ(cells[1].left() - cells[0].right(), 22.5);
    EXPECT_DOUBLE_EQ(cells[2].right(), 90);
    for (const QRectF &cell : cells) {
        EXPECT_DOUBLE_EQ(cell.top(), 10) << "one row spans the whole height";
        EXPECT_DOUBLE_EQ(cell.height(), 40);
    }

    // Two rows run from the top row down, left to right.
    canvas.batchRows = 2;
    canvas.batchCols = 2;
    canvas.batchSpacing = 10;
    // Cells are (90 - 10) / 2 = 40 wide and (40 - 10) / 2 = 15 high. The rects hold world
    // coordinates, so QRectF's bottom is the larger y: cell 0 spans y 35 to 50 and cell 2 spans 10
    // to 25.
    const QVector<QRectF> grid = canvas.batchCells();
    ASSERT_EQ(grid.size(), 4);
    EXPECT_DOUBLE_EQ(grid[0].bottom(), 50);
    EXPECT_DOUBLE_EQ(grid[0].left(), 0);
    EXPECT_DOUBLE_EQ(grid[1].right(), 90);
    EXPECT_DOUBLE_EQ(grid[3].top(), 10);
    EXPECT_DOUBLE_EQ(grid[0].top() - grid[2].bottom(), 10);

    canvas.batchActive = false;
    EXPECT_TRUE(canvas.batchCells().isEmpty());
}

TEST(OverheadCanvasPure, VoxelSubsetKeepsFirstPointPerVoxel)
{
    auto point = [](double x, double y, double z) {
        OverheadProfilePoint p;
        p.x = x;
        p.y = y;
        p.z = z;
        return p;
    };
    const OverheadPointList points = {
        point(-0.2, -0.2, -0.2),  // voxel (-1, -1, -1)
        point(-0.7, -0.9, -0.1),  // same voxel: dropped
        point(-1.2, -0.2, -0.2),  // neighbour (-2, -1, -1)
        point(0.2, -0.2, -0.2),   // neighbour (0, -1, -1)
        point(std::nan(""), 0, 0),
        point(-1.5, -0.5, -0.5),  // second in (-2, -1, -1): dropped
        point(-0.2, -0.2, -1.2),  // (-1, -1, -2)
        point(-0.2, -1.2, -0.2),  // (-1, -2, -1)
    };
    // Cells come from rounding down, so -0.2 lies in -1 and 0.2 in 0; rounding towards zero would
    // merge them. The neighbours on each axis must not share a key with the first point.
    EXPECT_EQ(overheadVoxelSubset(points, 1), (std::vector<std::size_t>{0, 2, 3, 6, 7}));
    EXPECT_EQ(overheadVoxelSubset(points, 0), (std::vector<std::size_t>{0, 1, 2, 3, 5, 6, 7}));
    // At 10 all the negative coordinates fall into -1, so just the sign of x separates index 3
    // from index 0.
    EXPECT_EQ(overheadVoxelSubset(points, 10), (std::vector<std::size_t>{0, 3}));
}

namespace {

// The first point of each voxel in point order, found with an ordered set over the same voxel keys: the plain form
// the canvas's table must agree with.
std::vector<std::size_t> firstPointPerVoxel(const OverheadPointList &points, int leaf)
{
    // Three 21-bit fields fill 63 bits of the key. The mask cuts a negative cell to its low 21
    // bits, -1 becoming 2097151; otherwise its sign bits would run into the fields above.
    constexpr std::uint64_t mask = (std::uint64_t{1} << 21) - 1;
    auto cell = [&](double v) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(v / leaf))) & mask;
    };
    std::set<std::uint64_t> seen;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const OverheadProfilePoint &p = points[i];
        // The finite checks come first because converting a NaN or infinite value to an integer is
        // undefined. insert reports true in second just for a new key, so the earliest point
        // stays.
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)
            && seen.insert((cell(p.x) << 42) | (cell(p.y) << 21) | cell(p.z)).second)
            kept.push_back(i);
    }
    return kept;
}

// A floor-like cloud large enough to grow the table many times: spread points, runs of near neighbours sharing a
// voxel, negative coordinates and non-finite values.
OverheadPointsPtr scatteredCloud(std::size_t count)
{
    std::mt19937 random(47);
    std::uniform_real_distribution<double> across(-3000.0, 3000.0);
    std::uniform_real_distribution<double> height(-200.0, 1500.0);
    std::uniform_real_distribution<double> jitter(-4.0, 4.0);
    auto list = std::make_shared<OverheadPointList>();
    list->reserve(count);
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        OverheadProfilePoint p;
        // Two of three points are the previous one shifted by up to 4 in x and y. They also
        // inherit a NaN or infinity set below: index 9 gets an infinite z and 10 and 11 copy it.
        if (i % 3 != 0 && !list->empty()) {
            p = list->back();
            p.x += jitter(random);
            p.y += jitter(random);
        } else {
            p.x = across(random);
            p.y = across(random);
            p.z = height(random);
        }
        if (i % 211 == 5)
            p.y = std::nan("");
        // 307 is odd, so the hits alternate in parity and both signs occur: 9 gives +inf, 316
        // gives -inf.
        if (i % 307 == 9)
            p.z = (i % 2) ? inf : -inf;
        list->push_back(p);
    }
    return list;
}

} // namespace

TEST(OverheadCanvasPure, VoxelSubsetAgreesWithAnOrderedSetOverALargeCloud)
{
    const OverheadPointsPtr cloud = scatteredCloud(120000);
    for (int leaf : {1, 7, 30, 250}) {
        const std::vector<std::size_t> expected = firstPointPerVoxel(*cloud, leaf);
        EXPECT_EQ(overheadVoxelSubset(*cloud, leaf), expected) << "leaf " << leaf;
        // Guards against agreement on a nearly empty result. Even at leaf 250 the area has 24 x 24
        // columns in 7 layers, about 4000 voxels.
        EXPECT_GT(expected.size(), 1000u) << "leaf " << leaf;
    }
}

TEST(OverheadCanvasPure, ShownIndicesAreHandedOutOnlyForTheirOwnListAndLeaf)
{
    overheadTestApp();
    OverheadCanvas canvas;
    const OverheadPointsPtr first = scatteredCloud(3000);
    // A copy with equal points at another address, to show that the lookup compares the list's
    // identity and not its contents.
    const OverheadPointsPtr twin = std::make_shared<OverheadPointList>(*first);
    canvas.points = first;
    canvas.setRenderSettings(2, 30);

    const std::vector<std::size_t> *shown = canvas.displayedIndicesFor(first, 30);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(*shown, overheadVoxelSubset(*first, 30));
    EXPECT_EQ(canvas.displayedIndicesFor(first, 20), nullptr) << "another leaf";
    EXPECT_EQ(canvas.displayedIndicesFor(twin, 30), nullptr) << "an equal but different list";
    EXPECT_EQ(canvas.displayedIndicesFor(nullptr, 30), nullptr);

    // A list set without thinning it has no shown indices yet; thinning it hands them out.
    canvas.points = twin;
    // The stored indices still belong to first. Returning them for twin would pair a list with
    // positions computed from another one.
    EXPECT_EQ(canvas.displayedIndicesFor(twin, 30), nullptr);
    canvas.rebuildDisplayIndices();
    EXPECT_NE(canvas.displayedIndicesFor(twin, 30), nullptr);
    EXPECT_EQ(canvas.displayedIndicesFor(first, 30), nullptr);
}

TEST(OverheadCanvasPure, FreeNames)
{
    const std::vector<OverheadBox> boxes = {makeBox(0, 1, 0, 1, "1"), makeBox(0, 1, 0, 1, "3"),
                                            makeBox(0, 1, 0, 1, "A")};
    struct Case {
        int start;
        QStringList taken;
        const char *expected;
    };
    // Counting starts at 1 at the lowest, since -5 would be free otherwise, and skips the names of
    // boxes and the taken list alike: with 2 and 4 taken and boxes 1 and 3, the answer is 5.
    const Case cases[] = {
        {1, {}, "2"}, {1, {"2"}, "4"}, {-5, {"2", "4"}, "5"}, {3, {}, "4"}, {7, {"7", "8"}, "9"},
        {1, {"02"}, "2"},  // "02" is not the text of 2
    };
    for (const Case &k : cases)
        EXPECT_EQ(nextFreeBoxName(boxes, k.start, k.taken), QString::fromLatin1(k.expected)) << k.start;
    EXPECT_EQ(nextFreeBoxName({}, 1, {}), QStringLiteral("1"));

    // The last argument is the index of a box to leave out, so a box does not clash with its own
    // name; -1 leaves none out. Case counts.
    EXPECT_TRUE(boxNameTaken(boxes, "3", 0));
    EXPECT_FALSE(boxNameTaken(boxes, "3", 1));
    EXPECT_FALSE(boxNameTaken(boxes, "a", -1));
}

TEST(OverheadCanvasMouse, DrawnBoxNeedsTwoPercent)
{
    CanvasFixture f;
    f.canvas->createEnabled = 1;
    f.canvas->newBoxZMin = 100;
    f.canvas->newBoxZMax = 400;
    f.canvas->takenNames = QStringList{QStringLiteral("1")};
    f.boxes.push_back(makeBox(800, 900, 800, 900, "2"));

    // 1.5 % of 1000 mm = 6 px: dropped on release without a signal.
    f.drag(Qt::LeftButton, f.at(100, 100), f.at(115, 115));
    EXPECT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.events, QStringList{"selection"}) << "only the press in empty space reports the cleared selection";

    f.events.clear();
    f.drag(Qt::LeftButton, f.at(100, 100), f.at(125, 125));
    ASSERT_EQ(f.boxes.size(), 2u);
    const OverheadBox &made = f.boxes.back();
    EXPECT_EQ(made.name, QStringLiteral("3")) << "the first number neither a box nor a taken name";
    EXPECT_NEAR(made.xMin, 100, 2.5);
    EXPECT_NEAR(made.xMax, 125, 2.5);
    EXPECT_EQ(made.zMin, 100);
    EXPECT_EQ(made.zMax, 400);
    // The first selection signal is the press clearing it; the last is the new box becoming
    // selected.
    EXPECT_EQ(f.events, (QStringList{"selection", "inserted", "modified", "selection"}));
    EXPECT_EQ(f.canvas->currentSelection(), std::vector<int>{1});

    // Without creation a press in empty space only clears the selection.
    f.canvas->createEnabled = 0;
    f.drag(Qt::LeftButton, f.at(300, 300), f.at(400, 400));
    EXPECT_EQ(f.boxes.size(), 2u);
}

TEST(OverheadCanvasMouse, LimitRefusesAtPress)
{
    CanvasFixture f;
    f.canvas->createEnabled = 1;
    f.canvas->boxLimit = 5;
    for (int i = 0; i < 5; ++i)
        f.boxes.push_back(makeBox(i * 100, i * 100 + 50, 800, 900, QString::number(i + 1)));
    f.canvas->selectIndex(2);
    f.events.clear();
    QSignalSpy limit(f.canvas.get(), &OverheadCanvas::boxLimitReached);
    // The refusal comes before the press clears anything: index 2 stays selected and the limit is
    // the sole signal, carrying the number 5.
    f.drag(Qt::LeftButton, f.at(100, 100), f.at(300, 300));
    ASSERT_EQ(limit.count(), 1);
    EXPECT_EQ(limit.at(0).at(0).toInt(), 5);
    EXPECT_EQ(f.events, QStringList{"limit"});
    EXPECT_EQ(f.canvas->currentSelection(), std::vector<int>{2});
    EXPECT_EQ(f.boxes.size(), 5u);
}

TEST(OverheadCanvasMouse, RubberBandAndToggledMove)
{
    CanvasFixture f;
    f.boxes = {makeBox(100, 300, 100, 300, "1"), makeBox(500, 700, 100, 300, "2"), makeBox(100, 300, 600, 800, "3")};

    // A band 2 px wide selects nothing, though it crosses a box.
    f.canvas->selectIndex(2);
    const QPoint start = f.at(200, 50);
    // World y grows upwards on screen, so 50 px up is 125 mm, from y 50 to 175, well into box 0.
    // The narrow width alone makes the band select nothing, yet the old selection is cleared.
    f.drag(Qt::RightButton, start, start + QPoint(2, -50));
    EXPECT_TRUE(f.canvas->currentSelection().empty());

    // A real band selects in list order.
    f.drag(Qt::RightButton, f.at(50, 50), f.at(650, 350));
    // The box at index 1 reaches to x 700 and the band ends at 650, so overlap is enough.
    EXPECT_EQ(f.canvas->currentSelection(), (std::vector<int>{0, 1}));

    // Ctrl-click on a selected box drops it from the selection and still moves the rest.
    f.events.clear();
    f.drag(Qt::LeftButton, f.at(600, 200), f.at(650, 250), Qt::ControlModifier);
    EXPECT_EQ(f.canvas->currentSelection(), std::vector<int>{0});
    EXPECT_NEAR(f.boxes[0].xMin, 150, 3);
    EXPECT_NEAR(f.boxes[0].yMax, 350, 3);
    EXPECT_EQ(f.boxes[1].xMin, 500);
    EXPECT_EQ(f.events, (QStringList{"selection", "edited", "modified"}));
}

TEST(OverheadCanvasMouse, CornerDragOrdersBoundsAndDeleteRemoves)
{
    CanvasFixture f;
    f.boxes = {makeBox(100, 300, 100, 300, "1"), makeBox(500, 700, 500, 700, "2")};
    QSignalSpy edited(f.canvas.get(), &OverheadCanvas::boxGeometriesEdited);
    // Corner 3 (xMax, yMax) of box 0 dragged past the opposite corner: the bounds cross and are ordered on release.
    f.drag(Qt::LeftButton, f.at(300, 300), f.at(50, 60));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<QVector<int>>(), QVector<int>{0});
    EXPECT_NEAR(f.boxes[0].xMin, 50, 3);
    // The dragged xMax lands at 50, below xMin at 100, so the two swap. The untouched edge keeps
    // its exact value; the dragged one is bound to a pixel.
    EXPECT_NEAR(f.boxes[0].xMax, 100, 1e-9);
    EXPECT_NEAR(f.boxes[0].yMin, 60, 3);

    f.canvas->setSelection({1, 0, 7});
    // Index 7 has no box and is dropped; the given order is kept, while the removal below reports
    // ascending indices.
    EXPECT_EQ(f.canvas->currentSelection(), (std::vector<int>{1, 0}));
    QSignalSpy removed(f.canvas.get(), &OverheadCanvas::boxesRemoved);
    QTest::keyClick(f.canvas.get(), Qt::Key_Delete);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<QVector<int>>(), (QVector<int>{0, 1}));
    EXPECT_TRUE(f.boxes.empty());
}

TEST(OverheadCanvasMouse, ZoomStopsAtTheLimits)
{
    CanvasFixture f;
    const QPointF centre = f.canvas->plotRect().center();
    for (int i = 0; i < 60; ++i) {
        // An angle delta of 1200 is ten notches of 120. Sixty such events push far past the limit,
        // so the view width has to rest at 20 mm.
        QWheelEvent wheel(centre, f.canvas->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 1200), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.canvas.get(), &wheel);
    }
    EXPECT_NEAR(f.canvas->viewXMaximum() - f.canvas->viewXMinimum(), 20, 1e-6);
    // A factor above 1 widens the view, capped at 100000; the zero and negative factors below
    // change nothing.
    f.canvas->zoomAt(1e9, centre);
    EXPECT_NEAR(f.canvas->viewXMaximum() - f.canvas->viewXMinimum(), 100000, 1e-3);
    f.canvas->zoomAt(0, centre);
    f.canvas->zoomAt(-1, centre);
    EXPECT_NEAR(f.canvas->viewXMaximum() - f.canvas->viewXMinimum(), 100000, 1e-3);
    f.canvas->resetView();
    EXPECT_EQ(f.canvas->viewXMinimum(), 0);
    EXPECT_EQ(f.canvas->viewXMaximum(), 1000);
}

TEST(OverheadCanvasPaint, NearestToItsCameraWinsThePixel)
{
    overheadTestApp();
    auto point = [](double x, double camZ, int r) {
        OverheadProfilePoint p;
        p.x = x;
        p.y = 50;
        p.r = r;
        p.cameraZ = camZ;
        return p;
    };
    // Same pixel: the near point (1), then an equal-distance later point (3) wins over (2).
    const OverheadPointList points = {point(50, 100, 10), point(50, 500, 20), point(50, 100, 30), point(50, 100, 40)};
    const QRectF view(0, 0, 100, 100);
    const QRectF plot(0, 0, 100, 100);
    // Point 1 is drawn second but lies at 500 against 100, so it does not overwrite.
    QImage image = renderOverheadPointLayer(points, {0, 1}, view, plot, QSize(100, 100), 1.0, 1);
    EXPECT_EQ(qRed(image.pixel(50, 50)), 10);
    image = renderOverheadPointLayer(points, {0, 1, 2}, view, plot, QSize(100, 100), 1.0, 1);
    EXPECT_EQ(qRed(image.pixel(50, 50)), 30);
    EXPECT_EQ(image.pixel(10, 10), qRgb(18, 20, 25));
    // A point size of 3 covers a 3 x 3 square.
    image = renderOverheadPointLayer(points, {3}, view, plot, QSize(100, 100), 1.0, 3);
    EXPECT_EQ(qRed(image.pixel(49, 51)), 40);
    // The square covers 49 to 51 around pixel 50, so 52 still shows the background's red of 18.
    EXPECT_EQ(qRed(image.pixel(52, 50)), 18);
}
