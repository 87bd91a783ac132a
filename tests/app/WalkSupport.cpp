/*
 * Polls the event loop for a condition and lists translation files from a directory fixed at
 * compile time.
 */
#include "WalkSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

namespace rq6test {

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Tested after the condition, so one that already holds succeeds even with a time-out of
        // 0.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QStringList shippedTranslationFiles() {
    QStringList files;
    const QDir folder(QStringLiteral(RQ6_SHIPPED_I18N_DIR));
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

} // namespace rq6test
