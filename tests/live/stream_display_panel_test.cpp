/*
 * Drives a real StreamDisplayPanel through its public calls and then inspects the child widgets it
 * built: group boxes, splitters, labels and the camera selector. Views 0 and 1 are image views and
 * views 2 and 3 are cloud views; that numbering runs through all the tests. Camera selection
 * signals may arrive only when the event loop turns, so the tests wait before they count them. The
 * fixture removes the stored render settings before each panel is built, and the language test
 * puts the language back, because both outlive a single panel.
 */
#include "LiveTestSupport.h"

#include "app/i18n/LanguageManager.h"
#include "live/StreamDisplayPanel.h"
#include "live/ZoomableImageView.h"
#include "live/render/CloudEngineInterface.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Indexed by view number. Boxes are found by these titles, so the lookup works only while the
// interface is in Chinese.
const char *const kTitles[4] = {"普通 RGB", "结果 RGB", "深度点云", "结果点云"};

// The arrangement as rows of view indexes: "0,1|2,3" for two rows, "0,3" for one, "" for the placeholder.
QString arrangement(const StreamDisplayPanel &panel) {
    // QMap iterates in key order, so rows and positions come out sorted although the boxes are
    // visited by view number.
    QMap<int, QMap<int, int>> rows; // row -> position -> view
    for (int view = 0; view < 4; ++view) {
        QGroupBox *box = nullptr;
        for (QGroupBox *b : panel.findChildren<QGroupBox *>())
            if (b->title() == QString::fromUtf8(kTitles[view])) box = b;
        // isVisibleTo asks whether the box would show if the panel did, which lets the arrangement
        // be read without putting the panel on screen.
        if (!box || !box->isVisibleTo(&panel)) continue;
        auto *splitter = qobject_cast<QSplitter *>(box->parentWidget());
        // A single enabled view sits outside any splitter and forms row 0 by itself.
        if (!splitter) {
            rows[0][0] = view;
            continue;
        }
        auto *outer = qobject_cast<QSplitter *>(splitter->parentWidget());
        // With one row there is no outer splitter; with two, the position inside the outer one is
        // the row number.
        const int row = outer ? outer->indexOf(splitter) : 0;
        EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
        if (outer) {
            EXPECT_EQ(outer->orientation(), Qt::Vertical);
        }
        rows[row][splitter->indexOf(box)] = view;
    }
    QStringList text;
    for (const auto &row : rows) {
        QStringList views;
        for (int v : row) views << QString::number(v);
        text << views.join(',');
    }
    return text.join('|');
}

QStringList itemTexts(const QComboBox &combo) {
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i) texts << combo.itemText(i);
    return texts;
}

class Panel : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the panel is constructed, so that values saved by an earlier run or
        // test cannot reach the new panel.
        QSettings(QStringLiteral("Tarnel"), QStringLiteral("RQ6 AlgPlatform")).remove(QStringLiteral("render"));
        panel = std::make_unique<StreamDisplayPanel>();
        selector = panel->findChild<QComboBox *>();
        ASSERT_NE(selector, nullptr);
    }
    // Matches the whole text exactly and returns null otherwise, so a shortened label counts as
    // not found.
    QLabel *labelWithText(const QString &text) const {
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->text() == text) return label;
        return nullptr;
    }

    std::unique_ptr<StreamDisplayPanel> panel;
    QComboBox *selector = nullptr;
};

TEST_F(Panel, StartsWithThePlaceholderAndItsFourViews) {
    QLabel *placeholder = labelWithText(QStringLiteral("勾选上方显示项后加载窗口"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisibleTo(panel.get()));
    EXPECT_EQ(arrangement(*panel), QString());
    EXPECT_NE(labelWithText(QStringLiteral("当前: 无 (无 OpenGL)")), nullptr);
    // Shown with room to spare, the engine's name is whole; squeezed, it shortens instead of pushing the bar wider.
    panel->resize(900, 600);
    panel->show();
    QApplication::processEvents();
    EXPECT_NE(labelWithText(QStringLiteral("当前: 无 (无 OpenGL)")), nullptr);
    // The layout acts on the new width while events are processed. After that the label holds a
    // shortened text and the exact search fails.
    panel->resize(260, 600);
    QApplication::processEvents();
    EXPECT_EQ(labelWithText(QStringLiteral("当前: 无 (无 OpenGL)")), nullptr);
    panel->hide();
    for (int view = 0; view < 4; ++view) {
        EXPECT_FALSE(panel->isViewEnabled(view));
        // Each view has either an image view or a cloud engine and the other getter returns null;
        // indexes outside 0 to 3 give null as well.
        EXPECT_EQ(panel->imageView(view) != nullptr, view < 2) << view;
        EXPECT_EQ(panel->cloudEngine(view) != nullptr, view >= 2) << view;
    }
    EXPECT_EQ(panel->imageView(4), nullptr);
    EXPECT_EQ(panel->cloudEngine(-1), nullptr);
    EXPECT_FALSE(selector->isVisibleTo(panel.get()));
}

TEST_F(Panel, LaysTheEnabledViewsOutInIndexOrder) {
    struct Case {
        std::vector<int> enable;
        const char *rows;
    };
    // Rows take two views each, in index order whatever the order of enabling: 3 then 0 gives
    // "0,3". With three views the last one stands alone in the second row.
    const Case cases[] = {
        {{2}, "2"},          {{3, 0}, "0,3"},           {{0, 2, 3}, "0,2|3"},
        {{0, 1, 2, 3}, "0,1|2,3"}, {{3, 2, 1}, "1,2|3"}, {{}, ""},
    };
    for (const Case &c : cases) {
        // The panel is shared by all cases, so every view is switched off before the next case is
        // built up.
        for (int view = 0; view < 4; ++view) panel->setViewEnabled(view, false);
        for (int view : c.enable) panel->setViewEnabled(view, true);
        EXPECT_EQ(arrangement(*panel), QString::fromLatin1(c.rows)) << c.rows;
        EXPECT_EQ(labelWithText(QStringLiteral("勾选上方显示项后加载窗口"))->isVisibleTo(panel.get()), c.enable.empty());
    }
}

TEST_F(Panel, EqualisesTheSplittersOnceTheLayoutHasItsSize) {
    panel->resize(1000, 700);
    panel->show();
    for (int view = 0; view < 4; ++view) panel->setViewEnabled(view, true);
    QList<QSplitter *> splitters = panel->findChildren<QSplitter *>();
    // Four views need one vertical splitter and two horizontal rows inside it. The list is taken
    // after the last view is enabled, because it has to describe the final arrangement.
    ASSERT_EQ(splitters.size(), 3);
    const auto equal = [&] {
        for (QSplitter *s : splitters) {
            const QList<int> sizes = s->sizes();
            // An odd width cannot be halved, so a difference of one pixel passes.
            if (sizes.size() != 2 || std::abs(sizes[0] - sizes[1]) > 1) return false;
        }
        return true;
    };
    // The equal sizes come only after the layout has settled, so the check is repeated for up to 5
    // s.
    EXPECT_TRUE(waitUntil(equal, 5000));
}

TEST_F(Panel, RgbSelectorFollowsCameraZeroUntilTheUserChooses) {
    QSignalSpy spy(panel.get(), &StreamDisplayPanel::rgbCameraSelectionChanged);
    const auto emitted = [&] {
        QList<int> values;
        for (const auto &args : spy) values << args.at(0).toInt();
        return values;
    };

    // All three before the event loop turns: one signal, for camera 0.
    panel->ensureRgbCameraOption(2);
    // One camera leaves nothing to choose, so the selector stays hidden until a second one is
    // known.
    EXPECT_FALSE(selector->isVisibleTo(panel.get()));
    panel->ensureRgbCameraOption(0);
    EXPECT_TRUE(selector->isVisibleTo(panel.get()));
    panel->ensureRgbCameraOption(1);
    // A negative camera number is ignored; the list below holds just three entries.
    panel->ensureRgbCameraOption(-1);
    QTest::qWait(20);
    EXPECT_EQ(itemTexts(*selector), (QStringList{"相机 0", "相机 1", "相机 2"}));
    EXPECT_EQ(selector->currentData().toInt(), 0);
    EXPECT_EQ(emitted(), QList<int>{0});

    // With the loop turning between the calls: camera 2 first, then camera 0, then nothing new.
    panel->clearRgbCameraOptions();
    EXPECT_EQ(selector->count(), 0);
    EXPECT_FALSE(selector->isVisibleTo(panel.get()));
    spy.clear();
    // Camera 2 is selected because it is alone, then camera 0 takes over as the default. Camera 1
    // changes nothing, so two signals are expected for three calls.
    for (int camera : {2, 0, 1}) {
        panel->ensureRgbCameraOption(camera);
        QTest::qWait(20);
    }
    EXPECT_EQ(emitted(), (QList<int>{2, 0}));

    // The user picks camera 2: later cameras join the list without taking the selection.
    panel->show();
    selector->setFocus();
    // A key press goes through the same path as a real user's choice, which is what pins the
    // selection. End moves to the last entry, camera 2.
    QTest::keyClick(selector, Qt::Key_End);
    ASSERT_EQ(selector->currentData().toInt(), 2);
    EXPECT_EQ(emitted().last(), 2);
    spy.clear();
    panel->ensureRgbCameraOption(5);
    // Camera 0 is already listed: it must neither appear twice nor take the selection back from
    // the user.
    panel->ensureRgbCameraOption(0);
    QTest::qWait(20);
    EXPECT_EQ(itemTexts(*selector), (QStringList{"相机 0", "相机 1", "相机 2", "相机 5"}));
    EXPECT_EQ(selector->currentData().toInt(), 2);
    EXPECT_TRUE(spy.isEmpty());

    // Clearing forgets the choice.
    panel->clearRgbCameraOptions();
    panel->ensureRgbCameraOption(3);
    panel->ensureRgbCameraOption(0);
    QTest::qWait(20);
    // The single value also shows that clearing sent no signal of its own.
    EXPECT_EQ(emitted(), QList<int>{0});
}

TEST_F(Panel, LanguageChangeRenamesWithoutASignal) {
    for (int camera : {1, 0, 2}) panel->ensureRgbCameraOption(camera);
    selector->setCurrentIndex(1);
    // Lets the signals from filling the list and changing the index go out before the spy starts
    // to count.
    QTest::qWait(20);
    QSignalSpy spy(panel.get(), &StreamDisplayPanel::rgbCameraSelectionChanged);

    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(itemTexts(*selector), (QStringList{"Camera 0", "Camera 1", "Camera 2"}));
    EXPECT_NE(labelWithText(QStringLiteral("Current: None (no OpenGL)")), nullptr);
    // The language manager is shared by the whole process, and other tests search for Chinese
    // texts.
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_EQ(itemTexts(*selector), (QStringList{"相机 0", "相机 1", "相机 2"}));
    EXPECT_EQ(selector->currentData().toInt(), 1);
    QTest::qWait(20);
    EXPECT_TRUE(spy.isEmpty());
}

TEST_F(Panel, RenderSettingsReachEveryCloudEngine) {
    // Both values are clamped, 20 to 12 and -3 to 0, and the engines must receive the clamped
    // value rather than the requested one.
    panel->setPointSize(20);
    EXPECT_EQ(panel->pointSize(), 12);
    panel->setDownsampleLeafSize(-3);
    EXPECT_EQ(panel->downsampleLeafSize(), 0);
    for (int view : {2, 3}) {
        EXPECT_EQ(panel->cloudEngine(view)->pointSize, 12.0f);
        EXPECT_EQ(panel->cloudEngine(view)->downsampleLeafSize, 0);
    }
}

TEST_F(Panel, ImagesReachOnlyEnabledImageViews) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    panel->setViewImage(0, image, QStringLiteral("相机 0"));
    EXPECT_TRUE(panel->imageView(0)->image().isNull()) << "view 0 is switched off";
    panel->setViewEnabled(0, true);
    // A null image is ignored even when the view is enabled.
    panel->setViewImage(0, QImage(), QStringLiteral("x"));
    EXPECT_TRUE(panel->imageView(0)->image().isNull());
    panel->setViewImage(0, image, QStringLiteral("相机 0"));
    EXPECT_EQ(panel->imageView(0)->image(), image);
    EXPECT_EQ(panel->imageView(0)->toolTip(), QStringLiteral("相机 0"));
    panel->setViewImage(0, image, QString());
    EXPECT_EQ(panel->imageView(0)->toolTip(), QStringLiteral("相机 0")) << "an empty tooltip keeps the old one";
    panel->setViewEnabled(2, true);
    panel->setViewImage(2, image, QStringLiteral("x")); // a cloud view: nothing happens
}

} // namespace

// The note stands above the view, at its right: a cloud view's Front/Side/Top/Reset buttons sit in the view's top
// right corner, and the note must not cover them (nor anything else of the view).
TEST_F(Panel, AViewNoticeCoversNothingOfItsViewAndFollowsTheSize) {
    panel->setViewEnabled(0, true);
    panel->setViewEnabled(2, true);
    panel->resize(1000, 700);
    panel->show();
    QApplication::processEvents();
    panel->setViewNotice(2, QStringLiteral("画面已停止 7 s"));
    // The label's object name ends in the view index.
    auto *notice = panel->findChild<QLabel *>(QStringLiteral("streamViewNotice2"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->viewNotice(2), QStringLiteral("画面已停止 7 s"));
    EXPECT_EQ(panel->viewNotice(0), QString());
    const QWidget *view = panel->cloudEngine(2)->widget();
    // Notice and view are compared in the coordinates of the box that holds both. The positions
    // are read again on each call, so the same check serves after a resize.
    const auto inside = [&] {
        const QWidget *box = notice->parentWidget();
        const QRect content(view->mapTo(box, QPoint(0, 0)), view->size());
        return notice->geometry().right() < box->width() && notice->x() > box->width() / 2 && notice->y() < 40 &&
               !notice->geometry().intersects(content);
    };
    EXPECT_TRUE(inside());
    panel->resize(700, 500);
    // The resize has to pass through the layout before the geometry is read.
    QApplication::processEvents();
    EXPECT_TRUE(inside());
    panel->setViewNotice(2, QString());
    EXPECT_FALSE(notice->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->viewNotice(2), QString());
    panel->setViewNotice(7, QStringLiteral("x")); // no such view: nothing happens
}
