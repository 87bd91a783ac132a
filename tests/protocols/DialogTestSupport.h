#pragma once

#include <QApplication>
#include <QDeadlineTimer>

// The widget tests of this folder share one application object per process.
inline QApplication &testApplication()
{
    if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return *existing;
    static int argc = 1;
    static char name[] = "protocols_test";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Runs the event loop until the dialog's worker is idle, follow-up jobs included.
template <typename Dialog> void waitUntilIdle(const Dialog &dialog)
{
    QDeadlineTimer deadline(20000);
    while (dialog.isBusy() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
}
