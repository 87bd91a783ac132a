/*
 * Puts a result together from a header, which says which parts follow and how many chunks they
 * have in total, and from data chunks, which are appended to one buffer per part. The chunks of a
 * part must come in index order with none of the other part between them, but either part may come
 * first. A broken rule ends in resetWith, which drops everything, so further data chunks are
 * refused until the next good header. Once the header's count is reached, the buffers move into a
 * copy of the header and the state is cleared for the next result.
 */
#include "client/AlgoResultReassembler.h"

#include "msg.pb.h"

#include <algorithm>
#include <utility>

namespace algPlatformGrpc {

namespace {

constexpr const char *kHeaderPart = "header";
constexpr const char *kCloudPart = "cloud";
constexpr const char *kRgbPart = "rgb";

// True when the message sets a result field that belongs in the header. dataStep refuses such a
// piece, since it could contradict what the header said.
bool carriesMetadata(const AlgoResult &message) {
    return !message.result_json().empty() || message.has_result_rgb() || message.has_result_cloud() ||
           message.algorithm_type() != 0 || !message.algorithm_name().empty() || message.ret_code() != 0 ||
           !message.error_str().empty();
}

} // namespace

AlgoResultReassembler::AlgoResultReassembler(const Limits &limits)
    : limits_(limits)
    , header_(std::make_unique<AlgoResult>()) {
    limits_.max_chunk_bytes = std::max<uint64_t>(limits_.max_chunk_bytes, 1);
    limits_.max_total_bytes = std::max<uint64_t>(limits_.max_total_bytes, 1);
    limits_.max_chunks = std::max<uint32_t>(limits_.max_chunks, 1);
}

AlgoResultReassembler::~AlgoResultReassembler() = default;

AlgoResultReassembler::Outcome AlgoResultReassembler::feed(const AlgoResult &message, AlgoResult *output) {
    // A null output drops the held result too: the piece in this message is not kept, so the
    // result could no longer be completed.
    if (!output) return resetWith("completed output is null");
    output->Clear();
    if (!message.has_chunk()) return resetWith("frame has no chunk envelope");
    if (message.chunk().part() == kHeaderPart) return headerStep(message);
    return dataStep(message, *output);
}

AlgoResultReassembler::Outcome AlgoResultReassembler::headerStep(const AlgoResult &message) {
    // A new header gives up an incomplete result in every case, valid or not.
    const bool wasActive = active_;
    clear();
    const AlgoResultChunk &chunk = message.chunk();
    if (chunk.index() != 0) return resetWith("header index must be zero");
    if (chunk.count() == 0 || chunk.count() > limits_.max_chunks) return resetWith("header chunk count is invalid");
    if (!chunk.data().empty()) return resetWith("header chunk must not carry payload bytes");
    if (!message.has_result_rgb() && !message.has_result_cloud())
        return resetWith("chunked header declares no byte payload");
    if ((message.has_result_cloud() && !limits_.want_pointcloud) || (message.has_result_rgb() && !limits_.want_rgb))
        return resetWith("header violates the stream request");
    if (!limits_.want_algorithm_result && !message.result_json().empty())
        return resetWith("header violates the algorithm-result request");
    // The payload messages are present to declare the parts, but their bytes must be empty here
    // because they follow in chunks.
    if ((message.has_result_cloud() && !message.result_cloud().data().empty()) ||
        (message.has_result_rgb() && !message.result_rgb().data().empty()))
        return resetWith("header contains unchunked payload bytes");

    header_->CopyFrom(message);
    headerTimestamp_ = message.timestamp();
    // The sum over both parts: a cloud of 3 chunks and an image of 2 are announced as 5.
    expected_ = chunk.count();
    active_ = true;
    return {kPending, wasActive ? "incomplete result replaced by a new header" : ""};
}

AlgoResultReassembler::Outcome AlgoResultReassembler::dataStep(const AlgoResult &message, AlgoResult &output) {
    const AlgoResultChunk &chunk = message.chunk();
    const std::string &part = chunk.part();
    const std::string &data = chunk.data();
    if (!active_) return resetWith("data chunk has no active header");
    const bool isCloud = part == kCloudPart;
    if (!isCloud && part != kRgbPart) return resetWith("data chunk part is invalid");
    if (message.timestamp() != headerTimestamp_) return resetWith("data chunk belongs to another result");
    if (carriesMetadata(message)) return resetWith("data chunk contains conflicting result metadata");
    if (isCloud ? !header_->has_result_cloud() : !header_->has_result_rgb())
        return resetWith("data chunk part was not declared by the header");
    // In a data chunk, count is that of its own part, so it may be below expected_, and index runs
    // from 0 to count - 1.
    if (chunk.count() == 0 || chunk.count() > expected_ || chunk.index() >= chunk.count())
        return resetWith("data chunk count or index is invalid");
    if (data.empty() || data.size() > limits_.max_chunk_bytes) return resetWith("data chunk size is invalid");
    // The subtraction cannot wrap, because this check keeps total_ within the limit. With a limit
    // of 100 and 90 received, a piece of 10 fits and one of 11 resets.
    if (data.size() > limits_.max_total_bytes - total_) return resetWith("reassembled result exceeds the byte limit");

    std::string &bytes = isCloud ? cloudBytes_ : rgbBytes_;
    if (!currentPart_.empty()) {
        if (currentPart_ != part) return resetWith("parts are interleaved or incomplete");
    } else {
        // currentPart_ is empty before the first part and also between the parts, so these flags
        // tell a new part from a finished one.
        bool &begun = isCloud ? cloudBegun_ : rgbBegun_;
        if (begun) return resetWith("completed part appeared again");
        currentPart_ = part;
        begun = true;
        partCount_ = chunk.count();
        partReceived_ = 0;
        // With 5 chunks expected and 3 declared by the first part, the second may declare 2 at
        // most.
        if (chunk.count() > expected_ - declared_) return resetWith("part counts exceed the header count");
        declared_ += chunk.count();
        // Pieces but the last are usually full, so count times the first piece is a close upper bound.
        growWithinLimit(bytes, isCloud ? rgbBytes_ : cloudBytes_, uint64_t{chunk.count()} * data.size(), 0);
    }
    if (chunk.count() != partCount_) return resetWith("part count changed within a result");
    // Pieces carry no byte offset and are simply appended, so strict order is what puts each at
    // its place.
    if (chunk.index() != partReceived_) return resetWith("part index is duplicate or out of order");

    // The estimate from the first piece falls short when later ones are larger: 3 chunks and a
    // first piece of 10 bytes reserve 30, and a second piece of 40 needs 50. Doubling to 60 keeps
    // repeated copying rare.
    if (bytes.size() + data.size() > bytes.capacity())
        growWithinLimit(bytes, isCloud ? rgbBytes_ : cloudBytes_, 2 * uint64_t{bytes.capacity()},
                        bytes.size() + data.size());
    bytes.append(data);
    ++partReceived_;
    ++received_;
    total_ += data.size();
    // An empty currentPart_ lets the other part begin. A part with a count of 1 opens and closes
    // in the same call.
    if (partReceived_ == partCount_) {
        currentPart_.clear();
        partCount_ = 0;
        partReceived_ = 0;
    }
    if (received_ < expected_) return {kPending, ""};
    if (received_ != expected_ || !currentPart_.empty() || declared_ != expected_)
        return resetWith("received chunks do not close the header declaration");

    output.CopyFrom(*header_);
    // Without the envelope the result reads like one that was sent whole.
    output.clear_chunk();
    if (header_->has_result_cloud()) output.mutable_result_cloud()->set_data(std::move(cloudBytes_));
    if (header_->has_result_rgb()) output.mutable_result_rgb()->set_data(std::move(rgbBytes_));
    clear();
    return {kComplete, ""};
}

void AlgoResultReassembler::growWithinLimit(std::string &bytes, std::string &other, uint64_t wanted,
                                            uint64_t needed) {
    // What both buffers hold counts against the byte limit, not only what was received: a first part whose count
    // lied keeps room that the other part must not reserve again. The other part is complete whenever this one
    // grows, so its spare room is given back when this part really needs it.
    const uint64_t limit = limits_.max_total_bytes;
    auto room = [&] { return limit > other.capacity() ? limit - other.capacity() : 0; };
    // room() is asked again after the shrink. With a limit of 100 MB and another buffer of 40 MB
    // that holds 25, the room is 60; a need of 70 shrinks that buffer and leaves about 75.
    if (needed > room() && other.capacity() > other.size()) other.shrink_to_fit();
    // The needed size wins over the room. dataStep has already checked that the content of both
    // parts stays within the limit.
    const uint64_t target = std::max(std::min(wanted, room()), needed);
    if (target <= bytes.capacity()) return;
    // A fresh string gets exactly what it reserves; growing in place would round up to twice the old capacity.
    std::string grown;
    grown.reserve(target);
    grown.append(bytes);
    bytes.swap(grown);
}

AlgoResultReassembler::Outcome AlgoResultReassembler::resetWith(const char *reason) {
    clear();
    return {kReset, reason};
}

void AlgoResultReassembler::clear() {
    header_->Clear();
    active_ = false;
    headerTimestamp_ = 0;
    expected_ = 0;
    received_ = 0;
    declared_ = 0;
    currentPart_.clear();
    cloudBegun_ = false;
    rgbBegun_ = false;
    partCount_ = 0;
    partReceived_ = 0;
    total_ = 0;
    // Swapping with a temporary frees the memory, whereas std::string::clear would usually keep
    // the capacity.
    std::string().swap(cloudBytes_);
    std::string().swap(rgbBytes_);
}

} // namespace algPlatformGrpc
