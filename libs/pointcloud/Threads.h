#pragma once
// How the library's own loops use threads.
#include <opencv2/core/utility.hpp>

namespace tarNel {

// While one lives, the library's loops on the constructing thread run on that thread alone. Callers that already
// keep every core busy with workers of their own (a detector per worker) make one per worker: loops of their own
// nested in the workers' would only queue behind each other. Scopes nest; each restores what it found.
class SerialLoops {
public:
    SerialLoops();
    ~SerialLoops();
    SerialLoops(const SerialLoops &) = delete;
    SerialLoops &operator=(const SerialLoops &) = delete;

    static bool active();

private:
    bool previous_;
};

namespace detail {

// cv::parallel_for_, or the whole range on the calling thread inside a SerialLoops scope.
template <typename Body> void parallelFor(const cv::Range &range, const Body &body) {
    if (SerialLoops::active()) {
        if (range.start < range.end) body(range);
        return;
    }
    cv::parallel_for_(range, body);
}

} // namespace detail

} // namespace tarNel
