/*
 * Keeps one process-wide set of directory keys behind a mutex: a claim inserts its key, and the
 * end of the claim object erases it, so a second claim on the same directory fails while the first
 * is held.
 */
#include "calibration/WorkDirectoryClaims.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <set>

namespace rq6ui {

namespace {

std::mutex claimsMutex;
std::set<QString> &heldKeys() {
    static std::set<QString> keys;
    return keys;
}

} // namespace

QString workDirectoryKey(const QString &directory) {
    const QString trimmed = directory.trimmed();
    if (trimmed.isEmpty()) return QString();
    const QFileInfo info(trimmed);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isWorkDirectoryBusy(const QString &directory) {
    const QString key = workDirectoryKey(directory);
    std::lock_guard<std::mutex> lock(claimsMutex);
    return !key.isEmpty() && heldKeys().count(key) > 0;
}

WorkDirectoryClaim::WorkDirectoryClaim(QString key) : m_key(std::move(key)) {}

WorkDirectoryClaim::~WorkDirectoryClaim() { release(); }

void WorkDirectoryClaim::release() {
    if (!m_held) return;
    // Cleared first, so that the destructor after an explicit release does not erase a key that
    // another task has claimed since.
    m_held = false;
    std::lock_guard<std::mutex> lock(claimsMutex);
    heldKeys().erase(m_key);
}

std::unique_ptr<WorkDirectoryClaim> tryClaimWorkDirectory(const QString &directory) {
    const QString key = workDirectoryKey(directory);
    if (key.isEmpty()) return nullptr;
    std::lock_guard<std::mutex> lock(claimsMutex);
    // Insert reports false for a key already present, so test and claim are one step under the
    // lock.
    if (!heldKeys().insert(key).second) return nullptr;
    return std::make_unique<WorkDirectoryClaim>(key);
}

} // namespace rq6ui
