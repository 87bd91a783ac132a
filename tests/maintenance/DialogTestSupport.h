#pragma once

// Shared by the dialog tests: waiting on the event loop, finding widgets, a started fake center.

#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace rq6test {

// Runs the event loop until the condition holds; generous, since the CI machine may be loaded.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

template <class Widget = QWidget> Widget *child(QWidget *root, const char *name) {
    auto *found = root->findChild<Widget *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline QString labelText(QWidget *root, const char *name) {
    QLabel *label = child<QLabel>(root, name);
    return label ? label->text() : QString();
}

inline std::unique_ptr<FakeCenter> startedCenter(int groups = 1) {
    FakeCenterOptions options;
    options.groups = groups;
    auto center = std::make_unique<FakeCenter>(options);
    EXPECT_TRUE(center->start());
    return center;
}

// A stored file of the center's export store; paths as the center keeps them: category/camera/algorithm/file.
inline void addExportFile(FakeCenterState &s, const std::string &category, const std::string &camera,
                          const std::string &relPath, const std::string &algorithm, std::string data,
                          std::uint64_t mtime = 1704067200000) {
    FakeExportFile f;
    f.info.set_category(category);
    f.info.set_camera(camera);
    f.info.set_rel_path(relPath);
    f.info.set_size(data.size());
    f.info.set_mtime_ms(mtime);
    f.algorithm = algorithm;
    f.data = std::move(data);
    s.exportFiles.push_back(std::move(f));
}

// Milliseconds that the callable took.
inline long long millisecondsOf(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace rq6test
