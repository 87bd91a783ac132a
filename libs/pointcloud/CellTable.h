#pragma once
// A hash table from packed grid-cell coordinates to dense cell numbers, shared by the grid searches; not installed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarNel::detail {

// Open addressing from packed cell coordinates to dense cell numbers given in order of first sight.
class CellTable {
public:
    int findOrAdd(std::uint64_t key) {
        if ((count_ + 1) * 2 > keys_.size()) grow();
        std::size_t slot = slotOf(key);
        while (keys_[slot] != kEmpty) {
            if (keys_[slot] == key) return ids_[slot];
            slot = (slot + 1) & mask_;
        }
        keys_[slot] = key;
        ids_[slot] = static_cast<int>(count_);
        return static_cast<int>(count_++);
    }

    int find(std::uint64_t key) const {
        if (keys_.empty()) return -1;
        std::size_t slot = slotOf(key);
        while (keys_[slot] != kEmpty) {
            if (keys_[slot] == key) return ids_[slot];
            slot = (slot + 1) & mask_;
        }
        return -1;
    }

    std::size_t size() const { return count_; }

private:
    static constexpr std::uint64_t kEmpty = UINT64_MAX; // packed keys use at most 62 bits

    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
    }

    void grow() {
        std::vector<std::uint64_t> oldKeys;
        std::vector<int> oldIds;
        oldKeys.swap(keys_);
        oldIds.swap(ids_);
        const std::size_t capacity = oldKeys.empty() ? 1024 : oldKeys.size() * 2;
        keys_.assign(capacity, kEmpty);
        ids_.assign(capacity, -1);
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
        for (std::size_t i = 0; i < oldKeys.size(); ++i) {
            if (oldKeys[i] == kEmpty) continue;
            std::size_t slot = slotOf(oldKeys[i]);
            while (keys_[slot] != kEmpty) slot = (slot + 1) & mask_;
            keys_[slot] = oldKeys[i];
            ids_[slot] = oldIds[i];
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<int> ids_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
    int shift_ = 64;
};

} // namespace tarNel::detail
