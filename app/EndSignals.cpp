#include "app/EndSignals.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rq6ui {

namespace {

int signalPipe[2] = {-1, -1};

void onEndSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    (void)::write(signalPipe[1], &byte, 1);
    errno = saved;
}

class DialogDismissal : public QObject {
public:
    explicit DialogDismissal(QObject *owner) : QObject(owner) { qApp->installEventFilter(this); }
    ~DialogDismissal() override { qApp->removeEventFilter(this); }

    QStringList dismissOpen() {
        // A dialog that refuses stays the active modal one.
        QPointer<QWidget> tried;
        while (QWidget *modal = QApplication::activeModalWidget()) {
            if (modal == tried) break;
            tried = modal;
            dismiss(modal);
        }
        QStringList stayed;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!qobject_cast<QDialog *>(window) || !window->isVisible()) continue;
            if (window != tried) dismiss(window);
            if (window->isVisible()) stayed << window->windowTitle();
        }
        return stayed;
    }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override {
        // Rejected from the next turn of the loop: its exec has not started yet while it shows.
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QDialog *>(receiver); dialog && dialog->isWindow())
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        return false;
    }

private:
    static void dismiss(QWidget *window) {
        if (auto *dialog = qobject_cast<QDialog *>(window)) dialog->reject();
    }
};

} // namespace

void closeOnEndSignals(QObject *context, std::function<void(int signal)> end) {
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return; // the default action stays: the program ends without its close
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [context, end = std::move(end)] {
        char bytes[16];
        ssize_t count = 0;
        while ((count = ::read(signalPipe[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < count; ++i)
                // The end may open an event loop of its own (a restore waits for the center's answer): it runs
                // after the notifier has returned, so that the next signal is read meanwhile.
                QMetaObject::invokeMethod(context, [end, signal = int(bytes[i])] { end(signal); },
                                          Qt::QueuedConnection);
    });
    struct sigaction action {};
    action.sa_handler = &onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

QString endSignalName(int signal) {
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::number(signal);
    }
}

QStringList dismissDialogsFromNowOn(QObject *owner) {
    return (new DialogDismissal(owner))->dismissOpen();
}

} // namespace rq6ui
