/*
 * Exercises how the point size, downsample leaf size and engine choice are kept in the "render"
 * settings group, and how a cloud engine picks them up when it is created. The tests put raw
 * values into the store, call the render functions, then compare the returned value or read the
 * raw store again. All of them work on one persistent store, so a test that depends on stored
 * values first creates a Store, which empties the group.
 */
#include "LiveTestSupport.h"

#include "live/render/CloudEngineInterface.h"
#include "live/render/RenderSettings.h"

#include <QLabel>
#include <QSettings>
#include <QVector3D>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The organisation and application names must match the ones the render functions open, or the
// tests would write to one store and read from another. Clearing at construction rather than
// destruction also removes values left by a run that stopped early.
struct Store {
    QSettings settings{QStringLiteral("Tarnel"), QStringLiteral("RQ6 AlgPlatform")};
    Store() { settings.remove(QStringLiteral("render")); }
};

TEST(RenderSettings, ReadsClampStoredValues) {
    struct Case {
        const char *key;
        QVariant stored; // invalid: absent
        int expected;
    };
    // Point size is held to 1..12 with default 2, leaf size to 0..1000 with default 30. The
    // default applies to an absent key; text such as "x" counts as 0 and is then clamped, giving 1
    // for the point size and 0 for the leaf size.
    const Case cases[] = {
        {"render/pointSize", QVariant(), 2},         {"render/pointSize", 0, 1},
        {"render/pointSize", 13, 12},                {"render/pointSize", 7, 7},
        {"render/pointSize", QStringLiteral("x"), 1}, {"render/downsampleLeafSize", QVariant(), 30},
        {"render/downsampleLeafSize", -5, 0},        {"render/downsampleLeafSize", 5000, 1000},
        {"render/downsampleLeafSize", QStringLiteral("x"), 0},
    };
    for (const Case &c : cases) {
        Store store;
        if (c.stored.isValid()) store.settings.setValue(c.key, c.stored);
        store.settings.sync();
        const int read = QString::fromLatin1(c.key).endsWith(QLatin1String("pointSize")) ? renderPointSize()
                                                                                         : renderDownsampleLeafSize();
        EXPECT_EQ(read, c.expected) << c.key << " stored " << c.stored.toString().toStdString();
    }
}

TEST(RenderSettings, WritesClampedValues) {
    Store store;
    setRenderPointSize(40);
    setRenderDownsampleLeafSize(-1);
    store.settings.sync();
    // Reads the raw store on purpose: renderPointSize() clamps too, so it would return 12 even if
    // 40 had been written.
    EXPECT_EQ(store.settings.value(QStringLiteral("render/pointSize")).toInt(), 12);
    EXPECT_EQ(store.settings.value(QStringLiteral("render/downsampleLeafSize")).toInt(), 0);
    setRenderDownsampleLeafSize(2000);
    EXPECT_EQ(renderDownsampleLeafSize(), 1000);
}

TEST(RenderSettings, NormalisingRewritesOnlyAStaleChoice) {
    struct Case {
        QVariant engine, pclPending, vtkPending; // invalid: absent
        bool rewritten;
    };
    // A choice is stale when the engine is "pcl" or "vtk", when pclPending is true, or when
    // vtkPending exists at all, even as 0. An absent engine key is not stale.
    const Case cases[] = {
        {QStringLiteral("pcl"), QVariant(), QVariant(), true},
        {QStringLiteral("vtk"), true, 1, true},
        {QStringLiteral("lightweight"), true, QVariant(), true},
        {QStringLiteral("lightweight"), QVariant(), 0, true},
        {QStringLiteral("lightweight"), QVariant(), QVariant(), false},
        {QVariant(), QVariant(), QVariant(), false},
    };
    for (const Case &c : cases) {
        Store store;
        if (c.engine.isValid()) store.settings.setValue(QStringLiteral("render/engine"), c.engine);
        if (c.pclPending.isValid()) store.settings.setValue(QStringLiteral("render/pclPending"), c.pclPending);
        if (c.vtkPending.isValid()) store.settings.setValue(QStringLiteral("render/vtkPending"), c.vtkPending);
        store.settings.sync();

        EXPECT_EQ(normalizeRenderEngineSetting(), QStringLiteral("lightweight"));
        store.settings.sync();
        const QString label = c.engine.toString() + "/" + c.pclPending.toString() + "/" + c.vtkPending.toString();
        EXPECT_FALSE(store.settings.contains(QStringLiteral("render/vtkPending"))) << label.toStdString();
        // An untouched store gains no keys: the flag is only written together with the choice.
        EXPECT_EQ(store.settings.contains(QStringLiteral("render/pclPending")), c.rewritten || c.pclPending.isValid())
            << label.toStdString();
        // toBool() is false for an absent key as well, so the contains() check above is what
        // proves that the flag was written.
        if (c.rewritten) {
            EXPECT_EQ(store.settings.value(QStringLiteral("render/engine")).toString(), QStringLiteral("lightweight"));
            EXPECT_FALSE(store.settings.value(QStringLiteral("render/pclPending")).toBool());
        }
    }
}

// No display in these tests: every engine the factory makes is the null engine.
TEST(NullCloudEngine, FactoryFallsBackAndIgnoresEverything) {
    Store store;
    store.settings.setValue(QStringLiteral("render/engine"), QStringLiteral("vtk"));
    store.settings.setValue(QStringLiteral("render/pointSize"), 7);
    store.settings.setValue(QStringLiteral("render/downsampleLeafSize"), 0);
    store.settings.sync();

    QWidget parent;
    CloudEngineInterface *engine = createCloudEngine(&parent);
    ASSERT_NE(engine, nullptr);
    // The kind tells which engine is running, not which one is configured: it is None here, while
    // the stored "vtk" has become "lightweight" by the time it is read back below.
    EXPECT_EQ(currentCloudEngineKind(), CloudEngineKind::None);
    EXPECT_EQ(cloudEngineKindName(currentCloudEngineKind()), QStringLiteral("无 (无 OpenGL)"));
    EXPECT_EQ(cloudEngineKindName(CloudEngineKind::LightweightGl), QStringLiteral("轻量 GL"));
    EXPECT_EQ(engine->pointSize, 7.0f);
    EXPECT_EQ(engine->downsampleLeafSize, 0);
    store.settings.sync();
    EXPECT_EQ(store.settings.value(QStringLiteral("render/engine")).toString(), QStringLiteral("lightweight"));

    auto *label = qobject_cast<QLabel *>(engine->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), &parent);
    EXPECT_EQ(label->text(), QStringLiteral("3D 显示不可用（无 OpenGL）"));

    // The calls cover removing a cloud that was never added, a null pose vector and an empty name.
    // The statistics callback fails the test if a later call invokes it.
    const QVector3D v(1, 2, 3);
    engine->refresh();
    engine->removeCloud(QStringLiteral("a"), true);
    engine->setCloud(makeCloud({{1, 2, 3}}), QStringLiteral("a"));
    engine->setCameraPose(&v, nullptr, &v);
    engine->setOverlayText(QStringLiteral("x"));
    engine->setStatsCallback([](const QString &) { FAIL(); });
    engine->resetView();
    engine->clear();
    engine->removeCloud(QString(), false);
    EXPECT_TRUE(engine->cloudNames().empty());
    EXPECT_EQ(engine->currentCloud(), nullptr);
    engine->setPointSize(0.5f);
    EXPECT_EQ(engine->pointSize, 1.0f);
    engine->setPointSize(30.0f);
    EXPECT_EQ(engine->pointSize, 12.0f);
    // The engine keeps the leaf size as passed, unlike the point size above. The 0..1000 range is
    // applied by the settings functions.
    engine->setDownsampleLeafSize(-3);
    EXPECT_EQ(engine->downsampleLeafSize, -3);
    // The record goes with its label when the parent is destroyed (checked by the sanitizer builds).
}

TEST(NullCloudEngine, DeletedDirectlyLeavesTheLabelToItsParent) {
    QWidget parent;
    CloudEngineInterface *engine = createCloudEngine(&parent);
    QWidget *label = engine->widget();
    // The label belongs to the parent widget, so deleting the engine must leave it alive; the
    // parent then destroys it exactly once.
    delete engine;
    EXPECT_EQ(parent.findChild<QLabel *>(), label);
}

} // namespace
