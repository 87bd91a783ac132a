#pragma once

// Rebuilds an algorithm result that a camera group sent as a header followed by data chunks. Every piece is checked
// against the chunk rules before it is kept, so a peer that breaks them costs one dropped result, never unbounded
// memory. One reassembler belongs to one result stream thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace algPlatformGrpc {

class AlgoResult;

class AlgoResultReassembler {
public:
    struct Limits {
        bool want_pointcloud = false;
        bool want_rgb = false;
        bool want_algorithm_result = false;
        uint64_t max_chunk_bytes = 0; // largest piece; the stream's effective chunk size
        uint64_t max_total_bytes = 0; // largest sum of all pieces of one result
        uint32_t max_chunks = 0;      // largest header count
    };

    static constexpr int32_t kPending = 0;
    static constexpr int32_t kComplete = 1;
    static constexpr int32_t kReset = 2;

    struct Outcome {
        int32_t state = kPending;
        std::string reason; // why the result was dropped, or a note on a pending outcome; usually empty
    };

    // Numeric limits of 0 become 1.
    explicit AlgoResultReassembler(const Limits &limits);
    ~AlgoResultReassembler();
    AlgoResultReassembler(const AlgoResultReassembler &) = delete;
    AlgoResultReassembler &operator=(const AlgoResultReassembler &) = delete;

    // Takes one message of a chunked result. `output` is cleared on every call and holds the whole result when the
    // outcome is complete. A reset drops everything received so far.
    Outcome feed(const AlgoResult &message, AlgoResult *output);

    // Forgets the held result and gives back the memory of its bytes.
    void clear();

    // A header was accepted and its result is not complete yet.
    bool hasIncompleteResult() const { return active_; }

    const Limits &limits() const { return limits_; }

    // Memory held for the pieces of the incomplete result, in bytes beyond what two empty buffers take.
    std::size_t bufferCapacity() const {
        return cloudBytes_.capacity() + rgbBytes_.capacity() - 2 * std::string().capacity();
    }

private:
    Outcome headerStep(const AlgoResult &message);
    Outcome dataStep(const AlgoResult &message, AlgoResult &output);
    Outcome resetWith(const char *reason);
    // Gives `bytes` room for `wanted` bytes as far as the byte limit allows, and for `needed` bytes in any case,
    // with `other` (the other part's buffer) counted at what it holds.
    void growWithinLimit(std::string &bytes, std::string &other, uint64_t wanted, uint64_t needed);

    Limits limits_;
    std::unique_ptr<AlgoResult> header_;
    bool active_ = false;
    uint64_t headerTimestamp_ = 0;
    uint32_t expected_ = 0;
    uint32_t received_ = 0;
    uint32_t declared_ = 0;
    std::string currentPart_;
    bool cloudBegun_ = false;
    bool rgbBegun_ = false;
    uint32_t partCount_ = 0;
    uint32_t partReceived_ = 0;
    uint64_t total_ = 0;
    std::string cloudBytes_;
    std::string rgbBytes_;
};

} // namespace algPlatformGrpc
