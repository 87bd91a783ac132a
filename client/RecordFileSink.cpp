#include "client/RecordFileSink.h"

#include "outside/FileWrite.h"

#include <spdlog/common.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include <sys/stat.h>

namespace rq6log {

namespace {

std::mutex observerLock;
std::function<void(const std::string &)> &observer() {
    static auto *instance = new std::function<void(const std::string &)>;
    return *instance;
}
// Why the record file could not be opened at start, until someone is there to be told (or one opens after all).
std::string &untoldStartFailure() {
    static auto *instance = new std::string;
    return *instance;
}

} // namespace

void setRecordWriteFailureObserver(std::function<void(const std::string &what)> o) {
    std::lock_guard<std::mutex> lock(observerLock);
    observer() = std::move(o);
    if (observer() && !untoldStartFailure().empty()) observer()(std::exchange(untoldStartFailure(), {}));
}

RecordFileSink::RecordFileSink(std::string path, std::size_t maxBytes, std::size_t maxFiles)
    : path_(std::move(path)), maxBytes_(maxBytes), maxFiles_(maxFiles) {
    // A file that cannot be opened at all is known now, so the logger can fall back to the console at once; the
    // window that comes later says so too.
    rq6outside::FileFailure failure;
    if (!rq6outside::appendRecord(path_, std::string(), &failure)) {
        std::lock_guard<std::mutex> lock(observerLock);
        if (observer()) observer()(failure.system);
        else untoldStartFailure() = failure.system;
        throw spdlog::spdlog_ex(failure.what);
    }
    {
        std::lock_guard<std::mutex> lock(observerLock);
        untoldStartFailure().clear();
    }
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0) size_ = static_cast<std::size_t>(info.st_size);
}

std::string RecordFileSink::rotatedName(std::size_t index) const {
    if (index == 0) return path_;
    const std::size_t slash = path_.rfind('/');
    const std::size_t dot = path_.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path_ + "." + std::to_string(index);
    return path_.substr(0, dot) + "." + std::to_string(index) + path_.substr(dot);
}

void RecordFileSink::rotate() {
    // A rename moves the entry itself, never what a link there names; but a folder on the way that is another user's
    // link would move files of wherever it leads. The record that follows is refused and says why.
    std::string folders = path_;
    if (!rq6outside::followOwnLinks(folders, false, nullptr, std::string())) return;
    // Renames need no room, so a full disk still rotates; the oldest file is replaced by the one before it.
    for (std::size_t i = maxFiles_; i > 0; --i) std::rename(rotatedName(i - 1).c_str(), rotatedName(i).c_str());
    size_ = 0;
}

void RecordFileSink::sink_it_(const spdlog::details::log_msg &message) {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    const std::string record(formatted.data(), formatted.size());
    if (maxFiles_ > 0 && size_ > 0 && size_ + record.size() > maxBytes_) rotate();
    rq6outside::FileFailure failure;
    if (rq6outside::appendRecord(path_, record, &failure)) {
        size_ += record.size();
        // A short record that still fits where a longer one did not is no sign that the disk has room again: the
        // spell of failures ends only when the file takes a record as long as the shortest it lost.
        if (record.size() >= shortestLost_) shortestLost_ = kNotFailing;
        return;
    }
    const bool told = shortestLost_ != kNotFailing;
    shortestLost_ = std::min(shortestLost_, record.size());
    if (told) return;
    std::cerr << "[RQ_LOG] " << failure.what << std::endl;
    std::lock_guard<std::mutex> lock(observerLock);
    if (observer()) observer()(failure.system);
}

} // namespace rq6log
