#include "DeviceTestSupport.h"

#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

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

class DeviceTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        root = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(root->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root->filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root->filePath(QStringLiteral("settings")));
        static int argc = 1;
        static char name[] = "devices_test";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarnel-test"));
        QCoreApplication::setApplicationName(QStringLiteral("device tests"));
        previous = QDir::currentPath();
        QDir::setCurrent(root->path());
        LanguageManager::instance().initialize(QString());
    }
    void TearDown() override {
        QDir::setCurrent(previous);
        app.reset();
        root.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<QApplication> app;
    QString previous;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new DeviceTestEnvironment);

} // namespace
