#pragma once

// When each of the four stream views last got a picture, so that a view whose picture stopped can say so. GUI thread
// only; the clock is the caller's (monotonic milliseconds).

#include <array>
#include <cstdint>

namespace rq6ui {

class FrameAges {
public:
    static constexpr std::int64_t kStaleAfterMs = 3000;

    void shown(int view, std::int64_t nowMs) {
        if (!valid(view)) return;
        at[std::size_t(view)] = nowMs;
        ++counts[std::size_t(view)];
    }
    // Pictures the view got since the start (not reset by clear).
    std::uint64_t shownCount(int view) const { return valid(view) ? counts[std::size_t(view)] : 0; }
    // The views were emptied: nothing they show can be old.
    void clear() { at.fill(-1); }
    // Whole seconds since the view's picture when it is older than kStaleAfterMs; 0 when it is newer or the view
    // shows nothing.
    int staleSeconds(int view, std::int64_t nowMs) const {
        if (!valid(view) || at[std::size_t(view)] < 0) return 0;
        const std::int64_t age = nowMs - at[std::size_t(view)];
        return age > kStaleAfterMs ? int(age / 1000) : 0;
    }

private:
    static bool valid(int view) { return view >= 0 && view < 4; }
    std::array<std::int64_t, 4> at{{-1, -1, -1, -1}};
    std::array<std::uint64_t, 4> counts{{0, 0, 0, 0}};
};

} // namespace rq6ui
