/*
 * Collects a run's callbacks into public fields behind one mutex, so several threads can post at
 * once. Rows, tooltips and progress keep just the latest values, while log lines accumulate in
 * arrival order. The cancel flag is atomic, so cancelled() needs no lock.
 */
#pragma once

#include "batch/BatchRun.h"

#include <QStringList>

#include <atomic>
#include <map>
#include <mutex>

namespace rq6batch::test {

struct RecordedRow {
    QString status;
    int percent = -1;
    QString detail;
};

// Keeps what the threads of a run report, for reading once the run has returned.
class RecordingReporter : public BatchReporter {
public:
    void postRow(int index, const QString &status, int percent, const QString &detail) override {
        std::lock_guard lock(mutex);
        // Replaces the whole row: posting 10 and then 50 percent for index 3 leaves one entry with
        // 50, while rowPosts reads 2.
        rows[index] = {status, percent, detail};
        ++rowPosts;
    }
    void postRowToolTip(int index, const QString &text) override {
        std::lock_guard lock(mutex);
        toolTips[index] = text;
    }
    void log(const QString &text) override {
        std::lock_guard lock(mutex);
        lines << text;
    }
    void postProgress(const QString &phase, const BatchCounts &counts, int total) override {
        std::lock_guard lock(mutex);
        lastPhase = phase;
        last = counts;
        lastTotal = total;
        ++progressPosts;
    }
    bool cancelled() const override { return cancel.load(); }

    std::atomic<bool> cancel{false};
    // Readers must hold this too while threads may still be posting.
    mutable std::mutex mutex;
    std::map<int, RecordedRow> rows;
    std::map<int, QString> toolTips;
    QStringList lines;
    QString lastPhase;
    BatchCounts last;
    // Stays -1 until the first postProgress(), which tells a posted total of 0 from no post.
    int lastTotal = -1;
    int rowPosts = 0;
    int progressPosts = 0;
};

} // namespace rq6batch::test
