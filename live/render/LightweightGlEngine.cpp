/*
 * Draws named point clouds in an OpenGL widget while a builder thread turns them into vertex
 * arrays. setCloud() queues a cloud under its name, builderLoop() builds it, deliverBuild() stores
 * the result in m_builtSources, and the next paintGL() uploads and draws it. One counter, advanced
 * under m_stateLock, numbers clouds, removals and clears alike, so a late build can be recognised
 * as outdated. Buffer ids dropped outside painting wait in m_buffersToDelete until the context is
 * current. The state lock and the queue lock are never held together.
 */
#include "live/render/LightweightGlEngine.h"

#include "app/i18n/LanguageManager.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QtDebug>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>

namespace {

// The attribute/varying dialect is understood by both desktop GL 2.1 and ES 2; on desktop Qt
// defines the precision words away.
const char kVertexShader[] = R"(
attribute highp vec3 aPos;
attribute lowp vec3 aColor;
uniform highp mat4 uMVP;
uniform mediump float uPointSize;
varying lowp vec3 vColor;
void main() {
    gl_Position = uMVP * vec4(aPos, 1.0);
    gl_PointSize = uPointSize;
    vColor = aColor;
}
)";

const char kFragmentShader[] = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying lowp vec3 vColor;
void main() {
    gl_FragColor = vec4(vColor, 1.0);
}
)";

// Six 4-byte floats make a stride of 24 bytes, with the colour starting at byte 12. This must
// match the layout of CloudBuild::vertices.
constexpr GLsizei kVertexBytes = 6 * sizeof(float);
// Desktop GL only: lets the vertex shader set the point size.
constexpr GLenum kProgramPointSize = 0x8642;

Eigen::Vector3d toEigen(const QVector3D &v) { return Eigen::Vector3d(v.x(), v.y(), v.z()); }

// Holds untranslated texts, so the buttons can be translated afresh whenever the language changes.
struct ToolbarButton {
    const char *shortSource;
    const char *fullSource;
    const char *tooltipSource;
};

// The order must match the actions array in buildViewToolbar(), which pairs the two by index.
const ToolbarButton kToolbarButtons[] = {
    {"点云工具栏：正视（简写）", "正视", "正视（快捷键 [）"},
    {"点云工具栏：侧视（简写）", "侧视", "侧视（快捷键 ;）"},
    {"点云工具栏：俯视（简写）", "俯视", "俯视（快捷键 ,）"},
    {"点云工具栏：复位（简写）", "复位", "按点云范围复位（快捷键 R）"},
};

struct KeyPreset {
    int key;
    QVector3D direction;
    QVector3D up;
    const char *label;
};

// The two presets along Z take Y as up, because an up vector parallel to the direction would leave
// the roll undefined.
const KeyPreset kKeyPresets[] = {
    {Qt::Key_BracketLeft, {0, 1, 0}, {0, 0, 1}, "主视 (+Y)"},
    {Qt::Key_BracketRight, {0, -1, 0}, {0, 0, 1}, "后视 (-Y)"},
    {Qt::Key_Semicolon, {1, 0, 0}, {0, 0, 1}, "左视 (+X)"},
    {Qt::Key_Apostrophe, {-1, 0, 0}, {0, 0, 1}, "右视 (-X)"},
    {Qt::Key_Comma, {0, 0, -1}, {0, 1, 0}, "俯视 (-Z)"},
    {Qt::Key_Period, {0, 0, 1}, {0, 1, 0}, "仰视 (+Z)"},
};

} // namespace

LightweightGlEngine::LightweightGlEngine(QWidget *parent) : QOpenGLWidget(parent) {
    m_hardwareThreads.store(std::thread::hardware_concurrency());
    // The format has to be set before Qt creates the widget's context, which happens when it is
    // first shown.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::NoProfile);
    format.setDepthBufferSize(24);
    setFormat(format);
    setMinimumSize(240, 180);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(LanguageManager::translate(QStringLiteral(
        "一键视角：[ 主视 / ] 后视 / ; 左视 / ' 右视 / , 俯视 / . 仰视 / R 复位适配\n"
        "鼠标：左键旋转 · 中键或 Shift+左键 平移 · 右键或 Ctrl+左键 推拉 · 滚轮缩放")));

    // The caption must exist before buildViewToolbar(), which ends in placeViewToolbar() and uses
    // both widgets there.
    m_overlay = new QLabel(this);
    m_overlay->setStyleSheet(QStringLiteral("color:#d7dee8;background:rgba(20,22,27,160);padding:2px 6px;"));
    m_overlay->hide();

    buildViewToolbar();
    placeViewToolbar();

    // Passing this as the timer's context drops a pending timer together with the widget.
    m_singleShot = [this](int ms, std::function<void()> fire) { QTimer::singleShot(ms, this, std::move(fire)); };
    // Started last, because the loop uses the queue, the locks and the thread count right away.
    m_builder = std::thread([this] { builderLoop(); });
}

// The builder is joined before anything else is torn down, since it uses this object until it
// returns. A build already running is finished first, so destruction can take as long as that
// build.
LightweightGlEngine::~LightweightGlEngine() {
    {
        std::lock_guard<std::mutex> lock(m_buildQueueLock);
        // Set under the queue lock, so the builder cannot check the flag, miss the notification
        // and then sleep forever.
        m_stop = true;
    }
    m_buildQueueWake.notify_all();
    if (m_builder.joinable()) m_builder.join();
    // Otherwise the context's own destruction, later in the base class, would call back into a
    // half-destroyed engine.
    QObject::disconnect(m_contextGone);
    releaseGlResources();
    m_statsCallback = nullptr;
    m_lastCloud.reset();
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_builtSources.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Sources

void LightweightGlEngine::setCloud(tarNel::ColorCloudPtr cloud, const QString &name) {
    // An empty cloud does not erase anything: the name keeps its earlier picture, and only a
    // removal or clear() takes it away.
    if (!cloud || cloud->points.empty() || name.isEmpty()) return;
    m_lastCloud = cloud;
    std::int64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        generation = ++m_generationCounter;
        // A new cloud cancels a removal still waiting for refresh(): the old picture stays until the new one is built.
        m_deferredRemovals.remove(name);
    }
    {
        std::lock_guard<std::mutex> lock(m_buildQueueLock);
        // A name has at most one waiting cloud. If three clouds of one name arrive during a single
        // build, only the third is built next and m_superseded grows by 2. The replacement keeps
        // the name's place in the queue, so a busy source cannot push the others back.
        auto it = m_pendingClouds.find(name);
        if (it == m_pendingClouds.end()) {
            m_pendingClouds.insert(name, PendingCloud{std::move(cloud), generation});
            m_pendingOrder.append(name);
        } else {
            *it = PendingCloud{std::move(cloud), generation};
            m_superseded.fetch_add(1);
        }
    }
    m_buildQueueWake.notify_one();
    scheduleRepaint();
}

// Drops only clouds numbered before the removal: removal 7 discards waiting cloud 5 but keeps
// cloud 8. The name stays in m_pendingOrder, where builderLoop() skips it. If the name is queued
// again it may stand there twice, which is harmless because the first occurrence takes the cloud
// and the second finds none.
void LightweightGlEngine::dropPendingOlderThan(const QHash<QString, std::int64_t> &removals) {
    std::lock_guard<std::mutex> lock(m_buildQueueLock);
    for (auto r = removals.cbegin(); r != removals.cend(); ++r) {
        auto it = m_pendingClouds.find(r.key());
        if (it != m_pendingClouds.end() && it->generation < r.value()) m_pendingClouds.erase(it);
    }
}

void LightweightGlEngine::removeCloud(const QString &name, bool immediate) {
    if (name.isEmpty()) return;
    std::int64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        generation = ++m_generationCounter;
        // A deferred removal is only noted with its number; the source stays visible until
        // refresh().
        if (!immediate) {
            m_deferredRemovals.insert(name, generation);
            return;
        }
        // Recorded for deliverBuild(), so that a build of this name already running cannot bring
        // the source back.
        m_removedGeneration.insert(name, generation);
        m_deferredRemovals.remove(name);
        auto it = m_builtSources.find(name);
        if (it != m_builtSources.end()) {
            // The context may not be current here, so the id is left for paintGL() or
            // releaseGlResources() to delete.
            if (it->buffer != 0) m_buffersToDelete.push_back(it->buffer);
            m_builtSources.erase(it);
        }
    }
    dropPendingOlderThan({{name, generation}});
    scheduleRepaint();
}

// Carries out the deferred removals with the numbers they got in removeCloud(), not new ones, and
// then does what an immediate removal does.
void LightweightGlEngine::refresh() {
    QHash<QString, std::int64_t> removals;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        removals.swap(m_deferredRemovals);
        for (auto r = removals.cbegin(); r != removals.cend(); ++r) {
            m_removedGeneration.insert(r.key(), r.value());
            auto it = m_builtSources.find(r.key());
            if (it != m_builtSources.end()) {
                if (it->buffer != 0) m_buffersToDelete.push_back(it->buffer);
                m_builtSources.erase(it);
            }
        }
    }
    dropPendingOlderThan(removals);
    scheduleRepaint();
}

void LightweightGlEngine::clear() {
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // This one number outdates every earlier cloud of every name, which is why the per-name
        // removal marks can be emptied below.
        m_clearedGeneration = ++m_generationCounter;
        m_deferredRemovals.clear();
        m_removedGeneration.clear();
        for (const CloudBuild &build : qAsConst(m_builtSources))
            if (build.buffer != 0) m_buffersToDelete.push_back(build.buffer);
        m_builtSources.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_buildQueueLock);
        m_pendingClouds.clear();
        m_pendingOrder.clear();
    }
    m_lastCloud.reset();
    m_camera.fitPending = true;
    scheduleRepaint();
}

// Lists built sources only, in no particular order: a cloud still queued or being built is absent,
// and one whose removal is deferred is still present.
std::vector<std::string> LightweightGlEngine::cloudNames() const {
    std::lock_guard<std::mutex> lock(m_stateLock);
    std::vector<std::string> names;
    for (auto it = m_builtSources.cbegin(); it != m_builtSources.cend(); ++it) names.push_back(it.key().toStdString());
    return names;
}

void LightweightGlEngine::setOverlayText(const QString &text) {
    if (text.isEmpty()) {
        m_overlay->hide();
        return;
    }
    m_overlay->setText(text);
    m_overlay->show();
    // The new text changes the caption's width, which decides whether it fits beside the buttons
    // or goes below them.
    placeViewToolbar();
}

void LightweightGlEngine::setStatsCallback(std::function<void(const QString &)> callback) {
    m_statsCallback = std::move(callback);
}

// The public field serves readers of the interface, while the atomic copy is what the builder
// thread reads. A change applies to builds started later; sources already built keep their
// vertices.
void LightweightGlEngine::setDownsampleLeafSize(int leafSize) {
    downsampleLeafSize = leafSize;
    m_leafSize.store(leafSize);
}

// The size is a shader uniform, so a repaint is enough and nothing is rebuilt.
void LightweightGlEngine::setPointSize(float pixels) {
    pointSize = clampPointSize(pixels);
    scheduleRepaint();
}

// The gate runs on the builder thread just before a build, with no lock held and the cloud already
// off the queue. While it blocks, newer clouds of any name can still be queued.
void LightweightGlEngine::setBuildGate(std::function<void(const QString &, const tarNel::ColorCloudPtr &)> gate) {
    m_buildGate = std::move(gate);
}

void LightweightGlEngine::setSingleShotScheduler(std::function<void(int, std::function<void()>)> scheduler) {
    m_singleShot = std::move(scheduler);
}

// ---------------------------------------------------------------------------------------------------------------
// Builder thread

void LightweightGlEngine::builderLoop() {
    while (true) {
        QString name;
        PendingCloud taken;
        {
            std::unique_lock<std::mutex> lock(m_buildQueueLock);
            // The condition is tested before sleeping and after each wake-up, so a cloud queued
            // during a build is not missed. Stopping takes precedence over clouds still waiting.
            m_buildQueueWake.wait(lock, [this] { return m_stop || !m_pendingOrder.isEmpty(); });
            if (m_stop) return;
            // Names whose entry a removal or a clear dropped are skipped here.
            while (!m_pendingOrder.isEmpty()) {
                const QString front = m_pendingOrder.takeFirst();
                auto it = m_pendingClouds.find(front);
                if (it == m_pendingClouds.end()) continue;
                name = front;
                taken = std::move(*it);
                m_pendingClouds.erase(it);
                break;
            }
        }
        // The cloud is null when every name in the queue had lost its entry.
        if (taken.cloud && !taken.cloud->points.empty()) {
            if (m_buildGate) m_buildGate(name, taken.cloud);
            QElapsedTimer timer;
            timer.start();
            CloudBuild build;
            buildCloud(taken.cloud, build);
            m_builds.fetch_add(1);
            m_buildMicros.fetch_add(static_cast<std::uint64_t>(timer.nsecsElapsed() / 1000));
            deliverBuild(name, taken.generation, std::move(build));
        }
        // A widget may only be updated from its own thread, so the call is queued to that thread's
        // event loop.
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
    }
}

void LightweightGlEngine::buildCloud(const tarNel::ColorCloudPtr &cloud, CloudBuild &out) {
    buildCloudVertices(cloud, m_leafSize.load(), m_hardwareThreads.load(), out);
}

void LightweightGlEngine::deliverBuild(const QString &name, std::int64_t generation, CloudBuild &&build) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Superseded, cleared or removed meanwhile: the newer state wins and the source keeps what it showed.
    if (!build.hasPoints || generation <= m_clearedGeneration || generation <= m_removedGeneration.value(name, 0))
        return;
    // The insert replaces the whole entry, so the old buffer id has to be carried over first or it
    // would be lost without being deleted. As an example of the check above, clear() numbered 9
    // discards a running build of cloud 8, while cloud 10 passes.
    auto it = m_builtSources.find(name);
    if (it != m_builtSources.end()) build.buffer = it->buffer; // the source's buffer is refilled, not recreated
    m_builtSources.insert(name, std::move(build));
}

// ---------------------------------------------------------------------------------------------------------------
// GL

void LightweightGlEngine::initializeGL() {
    initializeOpenGLFunctions();
    // Qt calls this again for a new context, so the connection to the previous one is dropped
    // first.
    QObject::disconnect(m_contextGone);
    // Direct, because the buffers must be freed while the context still exists.
    m_contextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
                            [this] { releaseGlResources(); }, Qt::DirectConnection);
    glClearColor(0.078f, 0.086f, 0.106f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    // ES takes the point size from the shader without being asked.
    if (!context()->isOpenGLES()) glEnable(kProgramPointSize);

    m_program = new QOpenGLShaderProgram(this);
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    // Locations take effect at link time, so they are bound before it; setAttributes in paintGL()
    // relies on 0 and 1.
    m_program->bindAttributeLocation("aPos", 0);
    m_program->bindAttributeLocation("aColor", 1);
    // With a null program paintGL() still clears the background but draws nothing.
    if (!m_program->link()) {
        delete m_program;
        m_program = nullptr;
    }
}

void LightweightGlEngine::resizeGL(int, int) { placeViewToolbar(); }

void LightweightGlEngine::paintGL() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // Done ahead of the program check, so discarded buffers are freed even when nothing can be
        // drawn.
        for (GLuint buffer : m_buffersToDelete)
            if (buffer != 0) glDeleteBuffers(1, &buffer);
        m_buffersToDelete.clear();
    }
    if (!m_program) return;

    m_camera.updateForPaint(shownSphere());
    const QMatrix4x4 viewProj = viewProjection();
    m_program->bind();

    const auto setAttributes = [this] {
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexBytes, nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kVertexBytes, reinterpret_cast<const void *>(3 * sizeof(float)));
    };

    // Three lines from the origin, one unit long: X red, Y green, Z blue. The buffer is made on
    // first use and again after releaseGlResources() has zeroed its id.
    if (m_axisBuffer == 0) {
        const float axis[] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0,
                              0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        glGenBuffers(1, &m_axisBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_axisBuffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(axis), axis, GL_STATIC_DRAW);
    }
    QMatrix4x4 gizmo = viewProj;
    // The axes are a fifth of the view radius long, so a radius of 500 gives arms of 100. The
    // lower limit keeps the scale from collapsing to zero.
    gizmo.scale(std::max(0.2f * m_camera.viewRadius, 0.001f));
    m_program->setUniformValue("uMVP", gizmo);
    m_program->setUniformValue("uPointSize", 1.0f);
    glBindBuffer(GL_ARRAY_BUFFER, m_axisBuffer);
    setAttributes();
    glLineWidth(2.0f);
    glDrawArrays(GL_LINES, 0, 6);
    glLineWidth(1.0f);

    m_program->setUniformValue("uMVP", viewProj);
    m_program->setUniformValue("uPointSize", pointSize);
    std::uint64_t bytes = 0;
    {
        // Held through upload and drawing, so deliverBuild() cannot replace the vertices while
        // they are being read.
        std::lock_guard<std::mutex> lock(m_stateLock);
        for (CloudBuild &build : m_builtSources) {
            if (!build.hasPoints || build.vertexCount <= 0) continue;
            const GLsizeiptr size = GLsizeiptr(build.vertices.size() * sizeof(float));
            if (build.uploadPending) {
                if (build.buffer == 0) glGenBuffers(1, &build.buffer);
                glBindBuffer(GL_ARRAY_BUFFER, build.buffer);
                // Clears older errors, so that the check after glBufferData() sees only its own.
                // The limit of 8 prevents an endless loop on a context that keeps reporting one.
                for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
                }
                glBufferData(GL_ARRAY_BUFFER, size, build.vertices.data(), GL_DYNAMIC_DRAW);
                if (glGetError() != GL_NO_ERROR) {
                    glDeleteBuffers(1, &build.buffer);
                    build.buffer = 0;
                    // Not retried on the next frame: the source stays undrawn until a new build
                    // arrives or the GL resources are released and set up again.
                    build.uploadPending = false;
                    m_uploadErrors.fetch_add(1);
                    continue;
                }
                // The vertices stay in memory after the upload, because releaseGlResources()
                // counts on them to refill a new context.
                build.uploadPending = false;
                m_lastUploadCount = build.vertexCount;
            }
            if (build.buffer != 0) {
                glBindBuffer(GL_ARRAY_BUFFER, build.buffer);
                setAttributes();
                glDrawArrays(GL_POINTS, 0, build.vertexCount);
                // For example, 1,500,000 vertices of 24 bytes are 36,000,000 bytes, reported as
                // 34.3 MB.
                bytes += std::uint64_t(size);
            }
        }
    }
    m_gpuBytes = bytes;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_program->release();
    reportStats();
}

void LightweightGlEngine::releaseGlResources() {
    bool madeCurrent = false;
    QOpenGLContext *ctx = context();
    // Made current only if it is not already, and released at the end only in that case, so a
    // caller's current context is left as it was.
    if (ctx && ctx->isValid() && QOpenGLContext::currentContext() != ctx) {
        makeCurrent();
        madeCurrent = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // Buffer ids mean something only in their own context. When it is not current, they are
        // forgotten instead of deleted.
        if (ctx && QOpenGLContext::currentContext() == ctx) {
            for (GLuint buffer : m_buffersToDelete)
                if (buffer != 0) glDeleteBuffers(1, &buffer);
            for (const CloudBuild &build : qAsConst(m_builtSources))
                if (build.buffer != 0) glDeleteBuffers(1, &build.buffer);
            if (m_axisBuffer != 0) glDeleteBuffers(1, &m_axisBuffer);
        }
        m_buffersToDelete.clear();
        m_axisBuffer = 0;
        m_gpuBytes = 0;
        for (CloudBuild &build : m_builtSources) {
            build.buffer = 0;
            // Marks each source for a new upload, so the pictures return in the next context
            // without a rebuild.
            build.uploadPending = build.hasPoints && !build.vertices.empty();
        }
    }
    delete m_program;
    m_program = nullptr;
    if (madeCurrent) doneCurrent();
}

void LightweightGlEngine::reportStats() {
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // The first call only starts the clock. Reports are made from painting, so the counts cover
    // the time since the previous report, at least 1000 ms.
    if (m_statsTime == 0) {
        m_statsTime = now;
        return;
    }
    if (now - m_statsTime < 1000) return;
    m_statsTime = now;
    // Reading and zeroing in one step loses no count that the builder adds meanwhile.
    const std::uint64_t builds = m_builds.exchange(0);
    const std::uint64_t micros = m_buildMicros.exchange(0);
    const std::uint64_t superseded = m_superseded.exchange(0);
    const std::uint64_t uploadErrors = m_uploadErrors.exchange(0);
    // A window without builds or upload errors is not reported, and its superseded count is
    // dropped.
    if (builds == 0 && uploadErrors == 0) return;
    // 45,000 microseconds over 3 builds give 15.0 ms per build.
    const double perBuildMs = builds == 0 ? 0.0 : double(micros) / 1000.0 / double(builds);
    const QString text =
        LanguageManager::translate(QStringLiteral("点云引擎: 后台构建 %1 帧/s · 平均 %2 ms/帧 · 渲染顶点 %3 · GPU 顶点缓冲约 %4 "
                                                  "MB · 合并丢弃 %5 · GPU 上传错误 %6"))
            .arg(builds)
            .arg(perBuildMs, 0, 'f', 1)
            .arg(m_lastUploadCount)
            .arg(double(m_gpuBytes) / 1048576.0, 0, 'f', 1)
            .arg(superseded)
            .arg(uploadErrors);
    if (m_statsCallback)
        m_statsCallback(text);
    else if (uploadErrors > 0)
        qWarning().noquote() << text;
    else
        qDebug().noquote() << text;
}

// ---------------------------------------------------------------------------------------------------------------
// Camera

std::optional<ViewSphere> LightweightGlEngine::shownSphere() const {
    QVector3D centre;
    float radius = 0;
    if (!sourceBounds(centre, radius)) return std::nullopt;
    return ViewSphere{Eigen::Vector3d(centre.x(), centre.y(), centre.z()), radius};
}

bool LightweightGlEngine::sourceBounds(QVector3D &centre, float &radius) const {
    // Takes the state lock itself, and std::mutex is not recursive, so callers must not hold it;
    // paintGL() asks for the sphere between its two locked blocks.
    std::lock_guard<std::mutex> lock(m_stateLock);
    bool any = false;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (const CloudBuild &b : m_builtSources) {
        if (!b.hasPoints) continue;
        const float bmin[3] = {b.minX, b.minY, b.minZ}, bmax[3] = {b.maxX, b.maxY, b.maxZ};
        for (int a = 0; a < 3; ++a) {
            // The first source with points sets the box and later ones widen it, so the zeros
            // above never count as a point.
            lo[a] = any ? std::min(lo[a], bmin[a]) : bmin[a];
            hi[a] = any ? std::max(hi[a], bmax[a]) : bmax[a];
        }
        any = true;
    }
    if (!any) return false;
    centre = QVector3D((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
    // Half the box diagonal: a box of 30 by 40 by 0 gives 25. A single point would give 0 and gets
    // the minimum instead.
    radius = std::max(QVector3D(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]).length() / 2, 0.001f);
    return true;
}

QMatrix4x4 LightweightGlEngine::viewProjection() const { return m_camera.viewProjection(width(), height()); }

void LightweightGlEngine::resetView() {
    m_camera.fitPending = true;
    scheduleRepaint();
}

// A null pointer leaves that part of the pose unchanged.
void LightweightGlEngine::setCameraPose(const QVector3D *eye, const QVector3D *up, const QVector3D *target) {
    if (eye) m_camera.eye = toEigen(*eye);
    if (up) m_camera.up = toEigen(*up);
    if (target) m_camera.target = toEigen(*target);
    m_camera.orthonormalizeUp();
    // Cancels a fit still waiting for the next paint, which would replace the pose just set.
    m_camera.fitPending = false;
    scheduleRepaint();
}

void LightweightGlEngine::fitView(const QVector3D &direction, const QVector3D &up) {
    m_camera.fitView(toEigen(direction), toEigen(up), shownSphere());
}

void LightweightGlEngine::applyViewPreset(const QVector3D &direction, const QVector3D &up, const QString &label) {
    fitView(direction, up);
    setOverlayText(label);
    // With presets at 0 ms and 1000 ms, the timer firing at 1500 finds a newer token and does
    // nothing; the one at 2500 hides the label.
    const int token = ++m_overlayToken;
    // Only the newest preset's timer hides the label.
    m_singleShot(1500, [this, token] {
        if (m_overlayToken == token) m_overlay->hide();
    });
    scheduleRepaint();
}

// ---------------------------------------------------------------------------------------------------------------
// Input

void LightweightGlEngine::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    m_lastMouse = event->pos();
    m_dragButton = event->button();
}

void LightweightGlEngine::mouseReleaseEvent(QMouseEvent *) { m_dragButton = Qt::NoButton; }

void LightweightGlEngine::mouseMoveEvent(QMouseEvent *event) {
    // The second test ends the effect of a drag whose release never reached this widget.
    if (m_dragButton == Qt::NoButton || !(event->buttons() & m_dragButton)) return;
    const double dx = event->pos().x() - m_lastMouse.x();
    const double dy = event->pos().y() - m_lastMouse.y();
    m_lastMouse = event->pos();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool left = m_dragButton == Qt::LeftButton;
    // Shift is tested before Ctrl, so a left drag with both held pans.
    if (m_dragButton == Qt::MiddleButton || (left && (mods & Qt::ShiftModifier)))
        pan(dx, dy);
    else if (m_dragButton == Qt::RightButton || (left && (mods & Qt::ControlModifier)))
        dolly(std::pow(1.1, -20.0 * dy / std::max(height(), 1)));
    else
        orbit(dx, dy);
    scheduleRepaint();
}

void LightweightGlEngine::wheelEvent(QWheelEvent *event) {
    // Each event is one step however large its delta, and a step up followed by a step down
    // cancels out.
    dolly(event->angleDelta().y() > 0 ? 1.1 : 1.0 / 1.1);
    event->accept();
    scheduleRepaint();
}

void LightweightGlEngine::keyPressEvent(QKeyEvent *event) {
    for (const KeyPreset &preset : kKeyPresets) {
        if (event->key() != preset.key) continue;
        applyViewPreset(preset.direction, preset.up, LanguageManager::translate(QString::fromUtf8(preset.label)));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_R) {
        resetView();
        event->accept();
        return;
    }
    // Keys not used here go to the base class, which lets a parent widget handle them.
    QOpenGLWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------------------
// View toolbar

void LightweightGlEngine::buildViewToolbar() {
    m_toolbar = new QFrame(this);
    m_toolbar->setObjectName(QStringLiteral("pointCloudViewToolbar"));
    m_toolbar->setStyleSheet(QStringLiteral(
        "QFrame#pointCloudViewToolbar{background:rgba(9,18,31,205);border:1px solid #40536d;border-radius:3px;}"
        "QFrame#pointCloudViewToolbar QPushButton{min-width:36px;max-width:36px;min-height:22px;max-height:22px;"
        "padding:0;border:0;border-right:1px solid #40536d;border-radius:0;background:transparent;color:#d9e6f5;"
        "font-size:12px;}"
        "QFrame#pointCloudViewToolbar QPushButton:hover{background:#245ea8;color:white;}"
        "QFrame#pointCloudViewToolbar QPushButton:pressed{background:#17477f;}"));
    auto *layout = new QHBoxLayout(m_toolbar);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);

    // Indexed together with kToolbarButtons in the loop below.
    const std::function<void()> actions[] = {
        [this] {
            fitView({0, 1, 0}, {0, 0, 1});
            scheduleRepaint();
        },
        [this] {
            fitView({1, 0, 0}, {0, 0, 1});
            m_camera.firstFit = false;
            scheduleRepaint();
        },
        [this] {
            fitView({0, 0, -1}, {0, 1, 0});
            scheduleRepaint();
        },
        [this] { resetView(); },
    };
    for (int i = 0; i < 4; ++i) {
        const ToolbarButton &spec = kToolbarButtons[i];
        auto *button = new QPushButton(m_toolbar);
        // A click must not take the keyboard focus from the view, or the shortcut keys would stop
        // working.
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("rq6_i18n_ignore", true);
        // Each translation starts from these source texts, never from a text already translated.
        button->setProperty("rq6_point_cloud_short_source", QString::fromUtf8(spec.shortSource));
        button->setProperty("rq6_point_cloud_full_source", QString::fromUtf8(spec.fullSource));
        button->setProperty("rq6_point_cloud_tooltip_source", QString::fromUtf8(spec.tooltipSource));
        connect(button, &QPushButton::clicked, this, actions[i]);
        layout->addWidget(button);
    }
    retranslateViewToolbar();
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this,
            [this] { retranslateViewToolbar(); });
}

void LightweightGlEngine::retranslateViewToolbar() {
    for (QPushButton *button : m_toolbar->findChildren<QPushButton *>()) {
        button->setText(LanguageManager::translate(button->property("rq6_point_cloud_short_source").toString()));
        button->setAccessibleName(LanguageManager::translate(button->property("rq6_point_cloud_full_source").toString()));
        button->setToolTip(LanguageManager::translate(button->property("rq6_point_cloud_tooltip_source").toString()));
    }
    placeViewToolbar();
}

void LightweightGlEngine::placeViewToolbar() {
    m_toolbar->adjustSize();
    // Kept 7 pixels from the right edge, but never further left than 6 in a narrow view.
    m_toolbar->move(std::max(width() - m_toolbar->width() - 7, 6), 7);
    m_toolbar->raise();
    // The caption stands left of the view buttons while it fits there, and otherwise under them, wrapped to the
    // view's width: a caption run under the buttons hides its end behind them.
    constexpr int kEdge = 6;
    constexpr int kGap = 6;
    // Wrapping left on from an earlier call would distort the one-line width measured here.
    m_overlay->setWordWrap(false);
    m_overlay->adjustSize();
    // With the buttons starting at x = 400, a caption up to 388 pixels wide fits beside them: 6 +
    // 388 + 6 = 400.
    if (kEdge + m_overlay->width() + kGap <= m_toolbar->x()) {
        m_overlay->move(kEdge, kEdge);
    } else {
        const int room = std::max(1, width() - 2 * kEdge);
        if (m_overlay->width() > room) {
            m_overlay->setWordWrap(true);
            m_overlay->resize(room, m_overlay->heightForWidth(room));
        }
        // QRect::bottom() is the last row inside the toolbar, so 1 is added to reach the first row
        // below it.
        m_overlay->move(kEdge, m_toolbar->geometry().bottom() + 1 + kGap);
    }
    m_overlay->raise();
}

void LightweightGlEngine::resizeEvent(QResizeEvent *event) {
    QOpenGLWidget::resizeEvent(event);
    // Without a context the view draws nothing, but its caption and buttons are still placed for its size.
    placeViewToolbar();
}
