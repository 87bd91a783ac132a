#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace rq6ui {

// Calls `then(true)` once `ready` holds, or `then(false)` when it did not within `boundMs`; looked at on the event
// loop, so that the window goes on meanwhile. Nothing is called once `context` is gone.
inline void whenReady(QObject *context, std::function<bool()> ready, int boundMs, std::function<void(bool)> then) {
    auto *timer = new QTimer(context);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, context, [timer, clock, boundMs, ready, then] {
        const bool done = ready();
        if (!done && clock.elapsed() < boundMs) return;
        timer->stop();
        timer->deleteLater();
        then(done);
    });
    timer->start(50);
}

} // namespace rq6ui
