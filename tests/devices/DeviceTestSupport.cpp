/*
 * Prepares the Qt application that the device tests share and offers helpers for waiting and for
 * loopback ports. A global gtest environment, registered during static initialization, moves
 * settings and working folder into a temporary directory and creates the QApplication before the
 * first test; its teardown leaves the folder before deleting it.
 */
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Closed dialogs delete themselves later; a test waits for that too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

namespace {

int boundLoopbackPort(int fd, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    socklen_t length = sizeof(a);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

} // namespace

int freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Closing the socket below releases the port for the caller's own bind; nothing reserves it
    // after that.
    const int port = boundLoopbackPort(fd, 0);
    ::close(fd);
    return port;
}

bool RefusingTcpPort::hold(int port) {
    // The socket is kept between calls, so after a taken port another one can be tried on it.
    if (fd < 0) fd = ::socket(AF_INET, SOCK_STREAM, 0);
    heldPort = boundLoopbackPort(fd, port);
    return heldPort != 0;
}

RefusingTcpPort::~RefusingTcpPort() {
    if (fd >= 0) ::close(fd);
}

namespace {

class DeviceTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        root = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(root->isValid());
        // setPath does not affect QSettings objects that already exist, so it runs before the
        // application and LanguageManager are set up.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root->filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root->filePath(QStringLiteral("settings")));
        // Static because QApplication keeps references to argc and argv for its whole life.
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
        // The application goes before the temporary folder that holds its settings.
        app.reset();
        root.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<QApplication> app;
    QString previous;
};

// gtest owns and deletes the environment; the variable exists only so that the registration runs
// before main.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new DeviceTestEnvironment);

} // namespace
