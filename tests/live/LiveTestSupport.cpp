/*
 * Prepares the process that the live-view tests run in, and gives them point cloud builders and a
 * wait that keeps the Qt event loop turning. The environment object is registered while statics
 * are initialised, so its set-up runs before the first test and its tear-down after the last.
 * Set-up moves the settings into a temporary directory, creates the application, writes the
 * translations and only then starts the language manager. Tear-down undoes this in reverse, with
 * the directory going last.
 */
#include "LiveTestSupport.h"

#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

tarNel::ColorCloudPtr makeCloud(std::initializer_list<TestPoint> points) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    for (const TestPoint &p : points) {
        pcl::PointXYZRGB q;
        q.x = p.x, q.y = p.y, q.z = p.z, q.r = p.r, q.g = p.g, q.b = p.b;
        cloud->push_back(q);
    }
    return cloud;
}

tarNel::ColorCloudPtr makeBlock(float cx, float cy, float cz, float halfEdge, unsigned char r, unsigned char g,
                                unsigned char b, int perEdge) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    // The points span the full edge including both ends, so there is one gap fewer than points: 10
    // points with a half edge of 0.45 lie 0.1 apart. One point per edge has no gap, and the test
    // avoids dividing by zero.
    const float step = perEdge > 1 ? 2 * halfEdge / float(perEdge - 1) : 0;
    for (int i = 0; i < perEdge; ++i)
        for (int j = 0; j < perEdge; ++j)
            for (int k = 0; k < perEdge; ++k) {
                pcl::PointXYZRGB q;
                q.x = cx - halfEdge + i * step, q.y = cy - halfEdge + j * step, q.z = cz - halfEdge + k * step;
                q.r = r, q.g = g, q.b = b;
                cloud->push_back(q);
            }
    return cloud;
}

// The condition is checked before the clock, so one that already holds succeeds even with a
// timeout of 0. It runs on the calling thread between rounds of events, so a slow event handler
// can stretch the wait beyond the limit.
bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

namespace {

QJsonObject g_sourceTexts;
QString g_root;

// Translations of the tests' language folder, source -> English; read once, when the language manager starts.
void writeFixtureTranslation(const char *source, const char *english) {
    // Entries pile up in the global object and every call rewrites the whole file, so after the
    // last call it holds all translations.
    g_sourceTexts.insert(QString::fromUtf8(source),
                         QJsonObject{{QStringLiteral("zh-CN"), QString::fromUtf8(source)},
                                     {QStringLiteral("en-US"), QString::fromUtf8(english)}});
    QFile file(QDir(g_root).filePath(QStringLiteral("i18n/fixture.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("source_texts"), g_sourceTexts}}).toJson());
}

class LiveTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Offscreen tests check the machine without OpenGL, whatever display the shell that runs them has; the
        // OpenGL tests ask for the X platform on the display they were given.
        if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
            qunsetenv("DISPLAY");
            qunsetenv("WAYLAND_DISPLAY");
        }
        QStandardPaths::setTestModeEnabled(true);
        m_root = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_root->isValid());
        g_root = m_root->path();
        // QSettings paths affect only objects created afterwards, so both formats are redirected
        // before the application exists.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root->filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_root->filePath(QStringLiteral("settings")));
        // QApplication keeps a reference to argc and the argv pointers, so they are static and
        // outlive it.
        static int argc = 1;
        static char name[] = "live_test";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarnel-test"));
        QCoreApplication::setApplicationName(QStringLiteral("live view tests"));
        ASSERT_TRUE(QDir(g_root).mkpath(QStringLiteral("i18n")));
        writeFixtureTranslation("相机 %1", "Camera %1");
        writeFixtureTranslation("当前: %1", "Current: %1");
        writeFixtureTranslation("轻量 GL", "Lightweight GL");
        writeFixtureTranslation("无 (无 OpenGL)", "None (no OpenGL)");
        writeFixtureTranslation("点云工具栏：正视（简写）", "Front");
        m_previousDirectory = QDir::currentPath();
        QDir::setCurrent(g_root);
        LanguageManager::instance().initialize(QString());
    }

    void TearDown() override {
        // The working directory is left before it is deleted, and the application is destroyed
        // while its files still exist.
        QDir::setCurrent(m_previousDirectory);
        m_app.reset();
        m_root.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QApplication> m_app;
    QString m_previousDirectory;
};

// GoogleTest takes ownership of the environment and deletes it. The variable exists only so that
// the registration runs during static initialisation.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new LiveTestEnvironment);

} // namespace

