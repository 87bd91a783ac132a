// The OpenGL engine's bookkeeping, without a context: the engine is never shown, and a gate holds the builder
// thread inside a chosen build so that each race is played out in a fixed order.
#include "LiveTestSupport.h"

#include "app/i18n/LanguageManager.h"
#include "live/render/LightweightGlEngine.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// Lets a test park the builder thread inside the build of one named source. The order is hold,
// setCloud, waitEntered, then whatever should race with the build, then release. The engine calls
// pass for each build, which also records it. One mutex guards all the state, because the test and
// the builder thread both touch it.
class BuildGate {
public:
    explicit BuildGate(LightweightGlEngine &engine) {
        engine.setBuildGate([this](const QString &name, const tarNel::ColorCloudPtr &cloud) { pass(name, cloud); });
    }
    void hold(const QString &name) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_held = name;
        // Clears the mark of an earlier hold; otherwise waitEntered would return at once for a
        // build that has not started.
        m_entered = false;
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate also covers a builder that arrived before this call. After 20 seconds it
        // gives up and returns false.
        return m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_held.clear();
        m_wake.notify_all();
    }
    std::vector<tarNel::ColorCloudPtr> built(const QString &name) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<tarNel::ColorCloudPtr> out;
        for (const auto &b : m_built)
            if (b.first == name) out.push_back(b.second);
        return out;
    }

private:
    void pass(const QString &name, const tarNel::ColorCloudPtr &cloud) {
        std::unique_lock<std::mutex> lock(m_lock);
        // Recorded before the hold check, so a parked build counts as started too.
        m_built.emplace_back(name, cloud);
        if (name != m_held) return;
        m_entered = true;
        m_wake.notify_all();
        // Waiting gives up the mutex, which is what lets hold, release and built run while the
        // builder is parked.
        m_wake.wait(lock, [&] { return m_held != name; });
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    QString m_held;
    bool m_entered = false;
    std::vector<std::pair<QString, tarNel::ColorCloudPtr>> m_built;
};

bool shows(const CloudEngineInterface &engine, const char *name) {
    const auto names = engine.cloudNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The builder takes sources in order: once a later source shows, every earlier build was decided.
void settle(LightweightGlEngine &engine) {
    static int probes = 0;
    // The counter is static, so each call gets a new name and an earlier probe cannot satisfy the
    // wait.
    const QString probe = QStringLiteral("probe%1").arg(++probes);
    engine.setCloud(makeCloud({{1, 1, 1}}), probe);
    ASSERT_TRUE(waitUntil([&] { return shows(engine, probe.toUtf8().constData()); }));
    engine.removeCloud(probe, true);
}

// Centre x of what the engine shows, which tells the test clouds apart.
float shownCentreX(const LightweightGlEngine &engine) {
    QVector3D centre;
    float radius = 0;
    // -1 means nothing is shown. The test clouds sit at positive x, so it cannot be mistaken for
    // one of them.
    return engine.sourceBounds(centre, radius) ? centre.x() : -1.0f;
}

// Both points share x, so the centre's x is exactly the argument.
tarNel::ColorCloudPtr cloudAt(float x) { return makeCloud({{x, 10, 10}, {x, 20, 20}}); }

class EngineBookkeeping : public ::testing::Test {
protected:
    LightweightGlEngine engine;
    BuildGate gate{engine};
    const QString n = QStringLiteral("stream_cloud");

    // A failed ASSERT leaves a test early with the builder possibly still parked; releasing here
    // lets that thread go on.
    void TearDown() override { gate.release(); }
};

TEST_F(EngineBookkeeping, OnlyTheNewestCloudOfABusyNameIsBuilt) {
    // Parking the builder on another source keeps both clouds of n waiting, so the second replaces
    // the first before either is taken. currentCloud already answers with the second while nothing
    // of n has been built.
    gate.hold(QStringLiteral("busy"));
    engine.setCloud(cloudAt(500), QStringLiteral("busy"));
    ASSERT_TRUE(gate.waitEntered());
    const auto first = cloudAt(100), second = cloudAt(200);
    engine.setCloud(first, n);
    engine.setCloud(second, n);
    EXPECT_EQ(engine.currentCloud(), second);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return shows(engine, "stream_cloud"); }));
    EXPECT_EQ(gate.built(n), std::vector<tarNel::ColorCloudPtr>{second});
}

TEST_F(EngineBookkeeping, ImmediateRemovalBeatsAWaitingOrRunningBuild) {
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "build running" : "build waiting");
        // In the waiting round n queues behind "busy"; in the running round n itself is inside the
        // gate, so its finished result has to be discarded after the removal.
        gate.hold(running ? n : QStringLiteral("busy"));
        engine.setCloud(cloudAt(500), running ? n : QStringLiteral("busy"));
        ASSERT_TRUE(gate.waitEntered());
        if (!running) engine.setCloud(cloudAt(100), n);
        engine.removeCloud(n, true);
        gate.release();
        // Absence proves nothing until the builder has passed this source, so the probe must show
        // first.
        settle(engine);
        EXPECT_FALSE(shows(engine, "stream_cloud"));
    }
}

TEST_F(EngineBookkeeping, DeferredRemovalWaitsForRefreshAndYieldsToANewCloud) {
    engine.setCloud(cloudAt(100), n);
    ASSERT_TRUE(waitUntil([&] { return shows(engine, "stream_cloud"); }));

    engine.removeCloud(n, false);
    // Shows that builder activity alone does not carry out a deferred removal; only refresh does.
    settle(engine);
    EXPECT_TRUE(shows(engine, "stream_cloud")) << "no refresh yet";

    gate.hold(n);
    engine.setCloud(cloudAt(200), n);
    ASSERT_TRUE(gate.waitEntered());
    // The new cloud has cancelled the pending removal, so this refresh must not take the old
    // picture away.
    engine.refresh();
    EXPECT_TRUE(shows(engine, "stream_cloud"));
    EXPECT_FLOAT_EQ(shownCentreX(engine), 100.0f) << "the old picture stays until the new build";
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return shownCentreX(engine) == 200.0f; }));

    engine.removeCloud(n, false);
    engine.refresh();
    EXPECT_FALSE(shows(engine, "stream_cloud"));
}

TEST_F(EngineBookkeeping, ClearDuringABuildDropsItsResultAndRefits) {
    engine.setCloud(cloudAt(100), QStringLiteral("other"));
    ASSERT_TRUE(waitUntil([&] { return shows(engine, "other"); }));
    // Setting a pose ends the pending fit, even with null arguments. Without this step the later
    // check could not tell that clear asked for a new fit.
    engine.setCameraPose(nullptr, nullptr, nullptr);
    ASSERT_FALSE(engine.camera().fitPending);

    gate.hold(n);
    engine.setCloud(cloudAt(200), n);
    ASSERT_TRUE(gate.waitEntered());
    engine.clear();
    EXPECT_EQ(engine.currentCloud(), nullptr);
    EXPECT_TRUE(engine.cloudNames().empty());
    EXPECT_TRUE(engine.camera().fitPending);
    gate.release();
    settle(engine);
    EXPECT_FALSE(shows(engine, "stream_cloud"));
    EXPECT_FALSE(shows(engine, "other"));
}

TEST_F(EngineBookkeeping, CloudsWithoutValidPointsKeepTheOldPicture) {
    const auto shown = cloudAt(100);
    engine.setCloud(shown, n);
    ASSERT_TRUE(waitUntil([&] { return shows(engine, "stream_cloud"); }));

    // Both clouds are non-empty, so they are accepted, but their builds yield no vertex and must
    // not replace what is shown.
    engine.setCloud(makeCloud({{0, 0, 0}, {0, 0, 0}}), n);
    engine.setCloud(makeCloud({{std::numeric_limits<float>::quiet_NaN(), 1, 1}}), n);
    settle(engine);
    EXPECT_FLOAT_EQ(shownCentreX(engine), 100.0f);

    // Ignored outright: nothing is handed over and the last accepted cloud stays.
    engine.setCloud(nullptr, n);
    engine.setCloud(std::make_shared<tarNel::ColorCloud>(), n);
    engine.setCloud(cloudAt(300), QString());
    EXPECT_NE(engine.currentCloud(), shown); // the all-(0,0,0) cloud above was accepted for building
    // Puts a known cloud back as the current one, so that the null call after it can be seen to
    // change nothing.
    engine.setCloud(shown, n);
    engine.setCloud(nullptr, n);
    EXPECT_EQ(engine.currentCloud(), shown);
    engine.removeCloud(QString(), true);
    settle(engine);
    EXPECT_TRUE(shows(engine, "stream_cloud"));
}

TEST_F(EngineBookkeeping, PresetLabelsHideOnce1500msAfterTheLast) {
    std::vector<std::pair<int, std::function<void()>>> timers;
    // Collects the callbacks instead of starting timers, so the test fires them by hand and in the
    // order it wants.
    engine.setSingleShotScheduler([&](int ms, std::function<void()> fire) { timers.emplace_back(ms, std::move(fire)); });
    QLabel *overlay = nullptr;
    // The search also reaches nested labels; the overlay is the one whose parent is the engine
    // itself.
    for (QLabel *label : engine.findChildren<QLabel *>())
        if (label->parentWidget() == &engine) overlay = label;
    ASSERT_NE(overlay, nullptr);

    // Before any cloud: framed round the current target with radius 1, and the pending fit ends.
    QTest::keyClick(&engine, Qt::Key_BracketLeft);
    EXPECT_FALSE(engine.camera().fitPending);
    // The eye backs off by radius / sin(25 degrees), about 2.366 for radius 1, along negative y.
    EXPECT_NEAR(engine.camera().eye.y(), -1.0 / std::sin(25.0 * M_PI / 180.0), 1e-9);
    QTest::keyClick(&engine, Qt::Key_BracketRight);
    EXPECT_EQ(overlay->text(), QStringLiteral("后视 (-Y)"));
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[0].first, 1500);
    EXPECT_EQ(timers[1].first, 1500);
    timers[0].second();
    EXPECT_FALSE(overlay->isHidden()) << "the first preset's timer must not hide the second label";
    timers[1].second();
    EXPECT_TRUE(overlay->isHidden());

    QTest::keyClick(&engine, Qt::Key_R);
    EXPECT_TRUE(engine.camera().fitPending);
    // Asking for a fit shows no preset label, so no third timer is scheduled.
    EXPECT_EQ(timers.size(), 2u);
}

} // namespace

namespace {

TEST(ViewToolbar, ButtonsFollowTheLanguageAndTheShippedFilesHoldShortLabels) {
    LightweightGlEngine engine;
    QPushButton *front = nullptr;
    // Found by its stored source text, which stays the same when the visible label is translated.
    for (QPushButton *b : engine.findChildren<QPushButton *>())
        if (b->property("rq6_point_cloud_full_source").toString() == QStringLiteral("正视")) front = b;
    ASSERT_NE(front, nullptr);
    // A click must not take keyboard focus, or the view's shortcut keys would go to the button.
    EXPECT_EQ(front->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(front->toolTip(), QStringLiteral("正视（快捷键 [）"));
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(front->text(), QStringLiteral("Front"));
    // The language manager is shared by the whole process, so the language is set back for the
    // tests that follow.
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));

    TranslationCatalog shipped;
    shipped.registerBuiltInLanguages();
    shipped.loadLanguageDirectory(QStringLiteral(RQ6_SHIPPED_I18N_DIR));
    for (QPushButton *b : engine.findChildren<QPushButton *>()) {
        const QString source = b->property("rq6_point_cloud_short_source").toString();
        for (const LanguageInfo &language : shipped.languages()) {
            shipped.setCurrentLanguage(language.code);
            const QString label = shipped.translate(source);
            // A label equal to its source counts as untranslated, and this holds for every listed
            // language. The limit of 7 characters applies to each label too.
            EXPECT_NE(label, source) << language.code.toStdString();
            EXPECT_LE(label.size(), 7) << label.toStdString();
        }
    }
}

} // namespace
