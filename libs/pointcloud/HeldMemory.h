#pragma once
// Large working buffers of the neighbour searches, kept between calls.
//
// A search over a whole frame needs buffers of a few hundred megabytes (the neighbour lists of 1.3 M points at
// k = 25 take about 260 MB); asking the system for them on every frame costs more than the search itself, because
// every fresh page is faulted in and zeroed. The searches therefore take their large buffers (1 MiB and up) from
// blocks the library keeps: each kind of buffer has its own few blocks, shared by all threads. Held memory:
// - a block returned by a finished call stays held (about 1/8 more than that call needed), at most
//   `kHeldBlocksPerKind` blocks per kind of buffer (so about one frame's worth per concurrent search);
// - a held block is freed as soon as a call of its kind needs less than a quarter of it, or more than it holds;
// - the normals' copy of a cloud's coordinates (16 bytes a point) is kept the same way;
// - releaseScratch() frees every held block; long-lived callers (calibration runs) call it when done.
// Elements of these buffers are not zeroed when made: every user writes an element before reading it.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarNel {

// Frees every buffer the neighbour searches hold for later calls (blocks in use stay with their users and are
// freed when those finish). Safe from any thread at any time.
void releaseScratch();

// Bytes held for later calls, not counting blocks in use.
std::size_t heldScratchBytes();

namespace detail {

// The kinds of large buffers; each keeps its own blocks, so that a small buffer of one kind never takes, nor frees,
// the block another kind keeps.
enum class HeldKind : int {
    ListNeighbours,
    ListDistances,
    ListCounts,
    MeanDistances,
    Searched,
    EntryIndex,
    EntryX,
    EntryY,
    EntryZ,
    CellKeys,
    CellIds,
    SlotPositions,
    SlotX,
    SlotY,
    SlotZ,
    QueryCells,
    QueryOrder,
    GroupCounts,
    Renumbered,
    Settled,
    Count
};

constexpr std::size_t kHeldBlocksPerKind = 8;
constexpr std::size_t kHeldMinimumBytes = std::size_t{1} << 20;

// The coordinate clouds the normals copy their input into, held by the same rules (defined with the normals).
void releaseHeldClouds();
std::size_t heldCloudBytes();

void *takeHeld(HeldKind kind, std::size_t bytes);
void giveHeld(HeldKind kind, void *block, std::size_t bytes) noexcept;

// An allocator drawing buffers of 1 MiB and more from the held blocks of its kind; smaller ones come from the heap.
// Elements made without a value are left as the memory holds them.
template <typename T, HeldKind Kind> struct HeldAllocator {
    using value_type = T;
    template <typename U> struct rebind {
        using other = HeldAllocator<U, Kind>;
    };

    HeldAllocator() noexcept = default;
    template <typename U> HeldAllocator(const HeldAllocator<U, Kind> &) noexcept {}

    T *allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHeldMinimumBytes) return static_cast<T *>(::operator new(bytes));
        return static_cast<T *>(takeHeld(Kind, bytes));
    }
    void deallocate(T *p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHeldMinimumBytes)
            ::operator delete(p);
        else
            giveHeld(Kind, p, bytes);
    }

    template <typename U> void construct(U *p) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args> void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U> bool operator==(const HeldAllocator<U, Kind> &) const noexcept { return true; }
    template <typename U> bool operator!=(const HeldAllocator<U, Kind> &) const noexcept { return false; }
};

template <typename T, HeldKind Kind> using HeldVector = std::vector<T, HeldAllocator<T, Kind>>;

} // namespace detail

} // namespace tarNel
