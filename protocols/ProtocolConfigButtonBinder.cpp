/*
 * Polls the top-level windows from the event loop until one holds the protocol button, then
 * connects its click to open the configuration window. The start-up hook queues scan 0, and each
 * scan without a result schedules the next by timer. Settings live in one store behind a mutex and
 * are read as copies, so a replacement takes effect at the next scan or click.
 */
#include "protocols/ProtocolConfigButtonBinder.h"

#include "protocols/ProtocolConfigDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace rq6protocols {

namespace {

// Attempts count from 0, so there are up to 41 scans; at the default 250 ms the last comes about
// 10 seconds after the first.
constexpr int kLastAttempt = 40;
const char *const kBoundProperty = "rq6_protocol_config_bound";

QMutex &settingsMutex()
{
    static QMutex mutex;
    return mutex;
}

ProtocolConfigButtonBinderSettings defaultSettings()
{
    ProtocolConfigButtonBinderSettings settings;
    settings.factory = [](const QString &host, int port, QWidget *parent) -> QWidget * {
        return new ProtocolConfigDialog(host, static_cast<quint16>(port), parent, true, -1);
    };
    return settings;
}

ProtocolConfigButtonBinderSettings &settingsStore()
{
    static ProtocolConfigButtonBinderSettings settings = defaultSettings();
    return settings;
}

// Returns a copy so that the factory and the scan callback run without the lock; either may then
// call a setter, which would deadlock on this non-recursive mutex.
ProtocolConfigButtonBinderSettings currentSettings()
{
    QMutexLocker lock(&settingsMutex());
    return settingsStore();
}

void openProtocolConfig(const QPointer<QWidget> &window)
{
    if (!window)
        return;
    QString host = QStringLiteral("127.0.0.1");
    if (auto *hostEdit = window->findChild<QLineEdit *>(QStringLiteral("centerHostEdit"))) {
        const QString text = hostEdit->text().trimmed();
        if (!text.isEmpty())
            host = text;
    }
    // Without the spin box in the window the port stays 50051, just as a missing or blank host
    // field leaves the local address.
    int port = 50051;
    if (auto *portSpin = window->findChild<QSpinBox *>(QStringLiteral("centerPortSpinBox")))
        port = portSpin->value();
    const auto settings = currentSettings();
    if (!settings.factory)
        return;
    QWidget *dialog = settings.factory(host, port, window.data());
    if (!dialog)
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

void queueFirstScan()
{
    // A zero timer fires once the event loop runs, which gives start-up code the chance to create
    // its windows first.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { bindProtocolConfigButtons(0); });
}

void setProtocolConfigButtonBinderSettings(ProtocolConfigButtonBinderSettings settings)
{
    QMutexLocker lock(&settingsMutex());
    settingsStore() = std::move(settings);
}

void setProtocolDialogFactory(ProtocolDialogFactory factory)
{
    QMutexLocker lock(&settingsMutex());
    settingsStore().factory = std::move(factory);
}

void bindProtocolConfigButtons(int attempt)
{
    // Only a widget application has windows to look through.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    const auto settings = currentSettings();
    if (settings.onScan)
        settings.onScan(attempt);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window)
            continue;
        auto *button = window->findChild<QPushButton *>(QStringLiteral("protocolConfigButton"));
        if (!button)
            continue;
        // The mark on the button keeps a repeated scan from connecting twice, which would open two
        // windows per click.
        if (!button->property(kBoundProperty).toBool()) {
            button->setProperty(kBoundProperty, true);
            QPointer<QWidget> guarded(window);
            QObject::connect(button, &QPushButton::clicked, button, [guarded] { openProtocolConfig(guarded); });
        }
        return;
    }
    if (attempt >= kLastAttempt)
        return;
    QTimer::singleShot(settings.intervalMs, app, [attempt] { bindProtocolConfigButtons(attempt + 1); });
}

} // namespace rq6protocols

namespace {
// The start-up macro builds identifiers from the function's name, so it needs an unqualified one.
void queueFirstProtocolButtonScan() { rq6protocols::queueFirstScan(); }
} // namespace

// Runs when the application object is constructed.
Q_COREAPP_STARTUP_FUNCTION(queueFirstProtocolButtonScan)
