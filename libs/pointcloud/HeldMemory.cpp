#include "pointcloud/HeldMemory.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace tarNel {

namespace detail {

namespace {

struct Block {
    void *memory;
    std::size_t bytes;
};

struct Kind {
    std::mutex lock;
    std::vector<Block> free;  // held for later calls
    std::vector<Block> inUse; // handed out, with their real sizes
};

// Never destroyed: buffers of static objects may come back after the end of main.
std::array<Kind, static_cast<std::size_t>(HeldKind::Count)> &kinds() {
    static auto *all = new std::array<Kind, static_cast<std::size_t>(HeldKind::Count)>();
    return *all;
}

Kind &kindOf(HeldKind kind) {
    return kinds()[static_cast<std::size_t>(kind)];
}

void freeAll(const std::vector<Block> &blocks) {
    for (const Block &b : blocks) ::operator delete(b.memory);
}

} // namespace

void *takeHeld(HeldKind which, std::size_t bytes) {
    Kind &kind = kindOf(which);
    std::vector<Block> dropped;
    {
        std::lock_guard<std::mutex> guard(kind.lock);
        auto fits = kind.free.end();
        for (auto it = kind.free.begin(); it != kind.free.end(); ++it)
            if (it->bytes >= bytes && (fits == kind.free.end() || it->bytes < fits->bytes)) fits = it;
        if (fits != kind.free.end() && bytes >= fits->bytes / 4) {
            const Block taken = *fits;
            kind.free.erase(fits);
            kind.inUse.push_back(taken);
            return taken.memory;
        }
        // The nearest block is more than four times what this call needs, and blocks smaller than the call have
        // been outgrown: both go, rather than stay held for sizes that no longer come.
        const void *tooLarge = fits != kind.free.end() ? fits->memory : nullptr;
        const auto keep = std::stable_partition(kind.free.begin(), kind.free.end(), [&](const Block &b) {
            return b.memory != tooLarge && b.bytes >= bytes;
        });
        dropped.assign(keep, kind.free.end());
        kind.free.erase(keep, kind.free.end());
    }
    freeAll(dropped);
    // Room for frames a little larger than this one.
    const std::size_t size = (bytes + bytes / 8 + 4095) & ~std::size_t{4095};
    void *memory = ::operator new(size);
    std::lock_guard<std::mutex> guard(kind.lock);
    kind.inUse.push_back({memory, size});
    return memory;
}

void giveHeld(HeldKind which, void *memory, std::size_t) noexcept {
    Kind &kind = kindOf(which);
    Block unwanted{nullptr, 0};
    {
        std::lock_guard<std::mutex> guard(kind.lock);
        const auto it = std::find_if(kind.inUse.begin(), kind.inUse.end(),
                                     [&](const Block &b) { return b.memory == memory; });
        if (it == kind.inUse.end()) {
            unwanted.memory = memory;
        } else {
            const Block block = *it;
            kind.inUse.erase(it);
            kind.free.push_back(block);
            if (kind.free.size() > kHeldBlocksPerKind) {
                const auto smallest = std::min_element(kind.free.begin(), kind.free.end(),
                                                       [](const Block &a, const Block &b) { return a.bytes < b.bytes; });
                unwanted = *smallest;
                kind.free.erase(smallest);
            }
        }
    }
    if (unwanted.memory) ::operator delete(unwanted.memory);
}

} // namespace detail

void releaseScratch() {
    detail::releaseHeldClouds();
    for (auto &kind : detail::kinds()) {
        std::vector<detail::Block> blocks;
        {
            std::lock_guard<std::mutex> guard(kind.lock);
            blocks.swap(kind.free);
        }
        detail::freeAll(blocks);
    }
}

std::size_t heldScratchBytes() {
    std::size_t total = detail::heldCloudBytes();
    for (auto &kind : detail::kinds()) {
        std::lock_guard<std::mutex> guard(kind.lock);
        for (const auto &b : kind.free) total += b.bytes;
    }
    return total;
}

} // namespace tarNel
