#pragma once
// The OpenGL engine of the 3D views: any number of coloured clouds under source names, built on a builder thread of
// its own and drawn from one GPU buffer per source, with an axis gizmo at the origin, mouse and key navigation, view
// presets, a small view toolbar and a once-a-second statistics line. Classes that draw more (the box editor's
// canvas) derive from it and chain its event handlers and paintGL.
#include "live/render/CloudBuild.h"
#include "live/render/CloudEngineInterface.h"
#include "live/render/ViewCamera.h"

#include <QHash>
#include <QList>
#include <QMatrix4x4>
#include <QMetaObject>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPoint>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QFrame;
class QLabel;
class QOpenGLShaderProgram;

class LightweightGlEngine : public QOpenGLWidget, public CloudEngineInterface, protected QOpenGLFunctions {
public:
    explicit LightweightGlEngine(QWidget *parent = nullptr);
    ~LightweightGlEngine() override;

    QWidget *widget() override { return this; }
    void resetView() override;
    void refresh() override;
    std::vector<std::string> cloudNames() const override;
    void setCloud(tarNel::ColorCloudPtr cloud, const QString &name) override;
    void clear() override;
    void removeCloud(const QString &name, bool immediate) override;
    void setOverlayText(const QString &text) override;
    void setStatsCallback(std::function<void(const QString &)> callback) override;
    tarNel::ColorCloudPtr currentCloud() const override { return m_lastCloud; }
    void setCameraPose(const QVector3D *eye, const QVector3D *up, const QVector3D *target) override;
    void setDownsampleLeafSize(int leafSize) override;
    void setPointSize(float pixels) override;

    QMatrix4x4 viewProjection() const;
    // Frames the shown clouds looking along `direction`; repaints nothing by itself.
    void fitView(const QVector3D &direction, const QVector3D &up);
    void applyViewPreset(const QVector3D &direction, const QVector3D &up, const QString &label);
    // Union of the bounds of every shown source; false, leaving both untouched, when nothing is shown.
    bool sourceBounds(QVector3D &centre, float &radius) const;

    const ViewCamera &camera() const { return m_camera; }

    // Seams for tests and benchmarks. The gate runs on the builder thread for every cloud it takes, before building;
    // set it only while no build runs. The thread count replaces the machine's for later builds.
    void setBuildGate(std::function<void(const QString &name, const tarNel::ColorCloudPtr &cloud)> gate);
    void setHardwareThreadCount(unsigned threads) { m_hardwareThreads.store(threads); }
    // How the preset label's hide timer is started; the default is a single-shot QTimer owned by the engine.
    void setSingleShotScheduler(std::function<void(int ms, std::function<void()> fire)> scheduler);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    void builderLoop();
    void buildCloud(const tarNel::ColorCloudPtr &cloud, CloudBuild &out);
    void releaseGlResources();
    void reportStats();
    void orthonormalizeUp() { m_camera.orthonormalizeUp(); }
    void pan(double dx, double dy) { m_camera.pan(dx, dy, height()); }
    void dolly(double g) { m_camera.dolly(g); }
    void orbit(double dx, double dy) { m_camera.orbit(dx, dy, width(), height()); }

private:
    struct PendingCloud {
        tarNel::ColorCloudPtr cloud;
        std::int64_t generation = 0;
    };

    void buildViewToolbar();
    void retranslateViewToolbar();
    // Places the view buttons at the top right and the caption where it is whole beside or under them.
    void placeViewToolbar();
    std::optional<ViewSphere> shownSphere() const;
    void deliverBuild(const QString &name, std::int64_t generation, CloudBuild &&build);
    void dropPendingOlderThan(const QHash<QString, std::int64_t> &removals);
    void scheduleRepaint() { update(); }

    // Build queue: guarded by m_buildQueueLock.
    mutable std::mutex m_buildQueueLock;
    std::condition_variable m_buildQueueWake;
    QHash<QString, PendingCloud> m_pendingClouds;
    QList<QString> m_pendingOrder;
    bool m_stop = false;

    // Shown state: guarded by m_stateLock. Never held together with m_buildQueueLock.
    mutable std::mutex m_stateLock;
    std::int64_t m_generationCounter = 0;
    std::int64_t m_clearedGeneration = 0;
    QHash<QString, std::int64_t> m_removedGeneration;
    QHash<QString, std::int64_t> m_deferredRemovals;
    QHash<QString, CloudBuild> m_builtSources;
    std::vector<GLuint> m_buffersToDelete;

    GLuint m_axisBuffer = 0;
    QOpenGLShaderProgram *m_program = nullptr;
    QMetaObject::Connection m_contextGone;
    tarNel::ColorCloudPtr m_lastCloud;
    QLabel *m_overlay = nullptr;
    QFrame *m_toolbar = nullptr;
    std::function<void(const QString &)> m_statsCallback;
    std::function<void(const QString &, const tarNel::ColorCloudPtr &)> m_buildGate;
    std::function<void(int, std::function<void()>)> m_singleShot;

    std::atomic<std::uint64_t> m_builds{0};
    std::atomic<std::uint64_t> m_buildMicros{0};
    std::atomic<std::uint64_t> m_superseded{0};
    std::atomic<std::uint64_t> m_uploadErrors{0};
    std::atomic<int> m_leafSize{30};
    std::atomic<unsigned> m_hardwareThreads{0};
    std::int64_t m_statsTime = 0;
    int m_lastUploadCount = 0;
    std::uint64_t m_gpuBytes = 0;

    ViewCamera m_camera;
    QPoint m_lastMouse;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    int m_overlayToken = 0;

    std::thread m_builder;
};
