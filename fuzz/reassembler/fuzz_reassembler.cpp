// A chunked result stream as a broken or hostile camera group could send it. The input is read as limits followed
// by a list of compact message records, so that mutations stay within the chunk protocol's vocabulary:
//   limits:  wants (bit 0 cloud, 1 rgb, 2 documents), max chunk bytes, max total bytes (16 bit), max chunks
//   record:  kind, index, count, flags, data length, data
// kind: low 2 bits part (header, cloud, rgb, other); 0x04 no envelope; 0x10 declares cloud; 0x20 declares rgb;
// 0x40 carries a result document. flags: 0x01 another timestamp; 0x02 metadata on a data piece; 0x04 payload bytes
// in the header's declared parts.
#include "client/AlgoResultReassembler.h"

#include "fuzz/FuzzCheck.h"
#include "msg.pb.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pb = algPlatformGrpc;

namespace {

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string bytes(size_t n) {
        n = std::min(n, size - at);
        std::string out(reinterpret_cast<const char *>(data + at), n);
        at += n;
        return out;
    }
};

pb::AlgoResult message(Reader &in) {
    const uint8_t kind = in.byte();
    const uint8_t index = in.byte();
    const uint8_t count = in.byte();
    const uint8_t flags = in.byte();
    const std::string data = in.bytes(in.byte());

    static const char *const kParts[] = {"header", "cloud", "rgb", "rgbx"};
    pb::AlgoResult m;
    m.set_timestamp(flags & 0x01 ? 2 : 1);
    if (kind & 0x10) m.mutable_result_cloud()->set_format("xyz");
    if (kind & 0x20) m.mutable_result_rgb()->set_format("png");
    if (kind & 0x40) m.set_result_json("{}");
    if (flags & 0x02) m.set_algorithm_type(1);
    if (flags & 0x04) {
        if (m.has_result_cloud()) m.mutable_result_cloud()->set_data("c");
        if (m.has_result_rgb()) m.mutable_result_rgb()->set_data("r");
    }
    if (!(kind & 0x04)) {
        pb::AlgoResultChunk *chunk = m.mutable_chunk();
        chunk->set_part(kParts[kind & 0x03]);
        chunk->set_index(index);
        chunk->set_count(count);
        chunk->set_data(data);
    }
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    const uint8_t wants = in.byte();
    pb::AlgoResultReassembler::Limits limits;
    limits.want_pointcloud = wants & 0x01;
    limits.want_rgb = wants & 0x02;
    limits.want_algorithm_result = wants & 0x04;
    limits.max_chunk_bytes = in.byte();
    limits.max_total_bytes = in.byte();
    limits.max_total_bytes = limits.max_total_bytes << 8 | in.byte();
    limits.max_chunks = in.byte();

    pb::AlgoResultReassembler reassembler(limits);
    const uint64_t maxTotal = reassembler.limits().max_total_bytes;
    pb::AlgoResult output;
    // Small strings live inside the string object itself; their rounding is all the slack the bound allows.
    constexpr uint64_t kSlack = 64;
    while (in.more()) {
        const pb::AlgoResult m = message(in);
        const pb::AlgoResultReassembler::Outcome outcome = reassembler.feed(m, &output);
        FUZZ_CHECK(reassembler.bufferCapacity() <= maxTotal + kSlack);
        if (outcome.state == pb::AlgoResultReassembler::kComplete) {
            FUZZ_CHECK(!output.has_chunk());
            FUZZ_CHECK(output.result_cloud().data().size() + output.result_rgb().data().size() <= maxTotal);
            FUZZ_CHECK(!reassembler.hasIncompleteResult());
        } else {
            FUZZ_CHECK(output.ByteSizeLong() == 0);
        }
        if (outcome.state == pb::AlgoResultReassembler::kReset) {
            FUZZ_CHECK(!reassembler.hasIncompleteResult());
            FUZZ_CHECK(!outcome.reason.empty());
        }
    }
    return 0;
}
