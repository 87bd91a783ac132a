/*
 * Feeds sequences of headers and data pieces to the reassembler and checks the state, the reason
 * text, the output and the held memory. Builder functions make valid messages, `edited` changes
 * one of them in a single spot, and the step helpers pair a message with the outcome it must have.
 * The table test runs each sequence on its own reassembler and compares a completed result with
 * the last header plus the expected bytes. The remaining tests use the same builders for zero
 * limits, the release of memory and the bound on reserved memory.
 */
#include "client/AlgoResultReassembler.h"

#include "msg.pb.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pb = algPlatformGrpc;
using Reassembler = pb::AlgoResultReassembler;
using google::protobuf::util::MessageDifferencer;

namespace {

// Default for both builders, so a header and its pieces belong to the same result unless a test
// passes another timestamp.
constexpr uint64_t kTs = 1000;

// The limits a result stream uses with a 16-byte chunk size, so that pieces stay small.
Reassembler::Limits streamLimits() {
    // After the three request flags come the largest piece, the largest joined size (512 MiB) and
    // the largest header count. The table probes the first and last at their edges: 16 and 17
    // bytes, 4096 and 4097 pieces.
    return {true, true, true, 16, 536870912, 4096};
}

// The byte payloads a header announces. `{true, false}` means the cloud only, and `{}` announces
// nothing, which is refused.
struct Declares {
    bool cloud = false;
    bool rgb = false;
};

// `count` is the number of pieces of all parts together, so one image piece and two cloud pieces
// need 3. The metadata gets non-default values so that the final comparison notices a field lost
// on the way.
pb::AlgoResult header(uint32_t count, Declares declares, uint64_t ts = kTs) {
    pb::AlgoResult m;
    m.set_timestamp(ts);
    m.set_result_json(R"({"boxes":2})");
    m.set_algorithm_type(1);
    m.set_algorithm_name("Skidlens");
    m.set_ret_code(7);
    m.set_error_str("partial");
    // Having the sub-message present is what declares a part. Its data stays unset, because bytes
    // in a header cause a reset.
    if (declares.cloud) {
        m.mutable_result_cloud()->set_camera_index(2);
        m.mutable_result_cloud()->set_format("xyzrgb32");
    }
    if (declares.rgb) {
        m.mutable_result_rgb()->set_camera_index(1);
        m.mutable_result_rgb()->mutable_intr()->set_width(4);
        m.mutable_result_rgb()->set_format("png");
    }
    // The chunk index is left at its default of zero, the only value accepted for a header.
    m.mutable_chunk()->set_part("header");
    m.mutable_chunk()->set_count(count);
    return m;
}

// `index` and `count` are relative to one part, not to the whole result: with a header count of 3,
// the image sends 0 of 1 and the cloud 0 of 2 and 1 of 2.
pb::AlgoResult piece(const std::string &part, uint32_t index, uint32_t count, const std::string &data,
                     uint64_t ts = kTs) {
    // Only the timestamp and the envelope are set. Result metadata on a piece, even an empty cloud
    // message, is a conflict.
    pb::AlgoResult m;
    m.set_timestamp(ts);
    m.mutable_chunk()->set_part(part);
    m.mutable_chunk()->set_index(index);
    m.mutable_chunk()->set_count(count);
    m.mutable_chunk()->set_data(data);
    return m;
}

// The message is taken by value, so the edit changes a private copy and the altered message can be
// written inline in the table.
template <class Edit> pb::AlgoResult edited(pb::AlgoResult m, Edit edit) {
    edit(m);
    return m;
}

// One feed together with the outcome it must have.
struct Step {
    pb::AlgoResult message;
    int32_t state = Reassembler::kPending;
    std::string reason;
    // Makes the runner pass a null output pointer for this feed.
    bool noOutput = false;
};

// A pending outcome may still carry a reason: a valid header that replaces an unfinished result is
// accepted and reports the loss.
Step pending(pb::AlgoResult m, std::string reason = "") {
    return {std::move(m), Reassembler::kPending, reason};
}
Step reset(pb::AlgoResult m, std::string reason) {
    return {std::move(m), Reassembler::kReset, std::move(reason)};
}
Step complete(pb::AlgoResult m) {
    return {std::move(m), Reassembler::kComplete, ""};
}

// The constructor's defaults let a refusal case give just its name and steps; expected bytes
// matter only for a sequence that completes.
struct Case {
    Case(const char *name, std::vector<Step> steps, Reassembler::Limits limits = streamLimits(), std::string cloud = "",
         std::string rgb = "")
        : name(name)
        , steps(std::move(steps))
        , limits(limits)
        , cloud(std::move(cloud))
        , rgb(std::move(rgb)) {}

    // Held as a pointer without a copy, so the text must outlive the case. The table uses string
    // literals, which do.
    const char *name;
    std::vector<Step> steps;
    Reassembler::Limits limits;
    // Bytes of the completed result; checked only when the last step completes.
    std::string cloud;
    // Stays empty if the image was never declared, and also if it was declared but no piece of it
    // came.
    std::string rgb;
};

std::vector<Case> cases() {
    // The sizes sit around the 16-byte piece limit: b16 just fits and b17 is one byte over.
    // Different letters make swapped or mixed bytes visible in the joined result.
    const std::string b10(10, 'a'), b5(5, 'b'), b16(16, 'c'), b17(17, 'd'), b8(8, 'e');
    Reassembler::Limits tightTotal = streamLimits();
    // With 20 bytes in total, 10 + 10 still completes, while 8 + 8 + 8 = 24 is refused at the
    // third piece, after 16 bytes were accepted.
    tightTotal.max_total_bytes = 20;
    Reassembler::Limits noCloud = streamLimits();
    noCloud.want_pointcloud = false;
    Reassembler::Limits noRgb = streamLimits();
    noRgb.want_rgb = false;
    Reassembler::Limits noDocument = streamLimits();
    noDocument.want_algorithm_result = false;

    // The counts are chosen so that one rule decides each outcome. In "parts interleaved" 2 + 2
    // equals the header's 4, so only the unfinished cloud is wrong. In "part counts above the
    // header's" the cloud is finished, but 1 + 2 exceeds 2. In "both declared, counts closed by
    // the cloud" the two cloud pieces use up the header's 2, which leaves none for the image, and
    // the result completes.
    return {
        // Completion shapes.
        {"cloud only",
         {pending(header(2, {true, false})), pending(piece("cloud", 0, 2, b10)), complete(piece("cloud", 1, 2, b5))},
         streamLimits(),
         b10 + b5},
        {"both parts, rgb first",
         {pending(header(3, {true, true})), pending(piece("rgb", 0, 1, b8)), pending(piece("cloud", 0, 2, b16)),
          complete(piece("cloud", 1, 2, b5))},
         streamLimits(),
         b16 + b5,
         b8},
        // The image is declared but its part never comes: the counts close the declaration, so it stays present
        // and empty.
        {"both declared, counts closed by the cloud",
         {pending(header(2, {true, true})), pending(piece("cloud", 0, 2, b10)), complete(piece("cloud", 1, 2, b5))},
         streamLimits(),
         b10 + b5},
        {"sum exactly at the byte limit",
         {pending(header(2, {true, false})), pending(piece("cloud", 0, 2, b10)), complete(piece("cloud", 1, 2, b10))},
         tightTotal,
         b10 + b10},
        {"a second result after the first completed",
         {pending(header(1, {true, false})), complete(piece("cloud", 0, 1, b5)),
          pending(header(1, {false, true}, 2000)), complete(piece("rgb", 0, 1, b8, 2000))},
         streamLimits(),
         "",
         b8},

        // Every reset reason.
        {"no output message", {{header(1, {true, false}), Reassembler::kReset, "completed output is null", true}}},
        {"no chunk envelope",
         {reset(edited(header(1, {true, false}), [](auto &m) { m.clear_chunk(); }), "frame has no chunk envelope")}},
        {"header index 1",
         {reset(edited(header(1, {true, false}), [](auto &m) { m.mutable_chunk()->set_index(1); }),
                "header index must be zero")}},
        {"header count 0", {reset(header(0, {true, false}), "header chunk count is invalid")}},
        {"header count 4097", {reset(header(4097, {true, false}), "header chunk count is invalid")}},
        {"header count 4096 accepted", {pending(header(4096, {true, false}))}},
        {"header with chunk bytes",
         {reset(edited(header(1, {true, false}), [](auto &m) { m.mutable_chunk()->set_data("x"); }),
                "header chunk must not carry payload bytes")}},
        {"header without payload", {reset(header(1, {}), "chunked header declares no byte payload")}},
        {"cloud not asked for", {reset(header(1, {true, false}), "header violates the stream request")}, noCloud},
        {"image not asked for", {reset(header(1, {false, true}), "header violates the stream request")}, noRgb},
        {"document not asked for",
         {reset(header(1, {true, false}), "header violates the algorithm-result request")},
         noDocument},
        {"cloud bytes in the header",
         {reset(edited(header(1, {true, false}), [](auto &m) { m.mutable_result_cloud()->set_data("x"); }),
                "header contains unchunked payload bytes")}},
        {"image bytes in the header",
         {reset(edited(header(1, {false, true}), [](auto &m) { m.mutable_result_rgb()->set_data("x"); }),
                "header contains unchunked payload bytes")}},
        {"piece without header", {reset(piece("cloud", 0, 1, b5), "data chunk has no active header")}},
        {"unknown part name",
         {pending(header(1, {true, false})), reset(piece("depth", 0, 1, b5), "data chunk part is invalid")}},
        {"another result's timestamp",
         {pending(header(1, {true, false})),
          reset(piece("cloud", 0, 1, b5, kTs + 1), "data chunk belongs to another result")}},
        {"piece with a document",
         {pending(header(1, {true, false})),
          reset(edited(piece("cloud", 0, 1, b5), [](auto &m) { m.set_result_json("{}"); }),
                "data chunk contains conflicting result metadata")}},
        {"piece with an empty cloud message",
         {pending(header(1, {true, false})),
          reset(edited(piece("cloud", 0, 1, b5), [](auto &m) { m.mutable_result_cloud(); }),
                "data chunk contains conflicting result metadata")}},
        {"piece with a return code",
         {pending(header(1, {true, false})), reset(edited(piece("cloud", 0, 1, b5), [](auto &m) { m.set_ret_code(3); }),
                                                   "data chunk contains conflicting result metadata")}},
        {"undeclared part",
         {pending(header(1, {true, false})),
          reset(piece("rgb", 0, 1, b5), "data chunk part was not declared by the header")}},
        {"piece count 0",
         {pending(header(1, {true, false})), reset(piece("cloud", 0, 0, b5), "data chunk count or index is invalid")}},
        {"piece count above the header's",
         {pending(header(2, {true, false})), reset(piece("cloud", 0, 3, b5), "data chunk count or index is invalid")}},
        {"index not below count",
         {pending(header(2, {true, false})), reset(piece("cloud", 2, 2, b5), "data chunk count or index is invalid")}},
        {"empty piece",
         {pending(header(1, {true, false})), reset(piece("cloud", 0, 1, ""), "data chunk size is invalid")}},
        {"piece one byte above the chunk size",
         {pending(header(1, {true, false})), reset(piece("cloud", 0, 1, b17), "data chunk size is invalid")}},
        {"byte limit passed on the exact piece",
         {pending(header(3, {true, false})), pending(piece("cloud", 0, 3, b8)), pending(piece("cloud", 1, 3, b8)),
          reset(piece("cloud", 2, 3, b8), "reassembled result exceeds the byte limit")},
         tightTotal},
        {"parts interleaved",
         {pending(header(4, {true, true})), pending(piece("cloud", 0, 2, b5)),
          reset(piece("rgb", 0, 2, b5), "parts are interleaved or incomplete")}},
        {"completed part again",
         {pending(header(3, {true, true})), pending(piece("cloud", 0, 1, b5)),
          reset(piece("cloud", 0, 1, b5), "completed part appeared again")}},
        {"part counts above the header's",
         {pending(header(2, {true, true})), pending(piece("cloud", 0, 1, b5)),
          reset(piece("rgb", 0, 2, b5), "part counts exceed the header count")}},
        {"part count changed",
         {pending(header(3, {true, false})), pending(piece("cloud", 0, 3, b5)),
          reset(piece("cloud", 1, 2, b5), "part count changed within a result")}},
        {"same piece twice",
         {pending(header(2, {true, false})), pending(piece("cloud", 0, 2, b5)),
          reset(piece("cloud", 0, 2, b5), "part index is duplicate or out of order")}},
        {"piece out of order",
         {pending(header(2, {true, false})),
          reset(piece("cloud", 1, 2, b5), "part index is duplicate or out of order")}},
        {"new header replaces an incomplete result",
         {pending(header(2, {true, false})), pending(piece("cloud", 0, 2, b5)),
          pending(header(1, {true, false}, 2000), "incomplete result replaced by a new header"),
          reset(piece("cloud", 1, 2, b5), "data chunk belongs to another result"),
          // That reset dropped the new header too.
          reset(piece("cloud", 0, 1, b5, 2000), "data chunk has no active header")}},
        {"invalid header drops the incomplete result",
         {pending(header(2, {true, false})), pending(piece("cloud", 0, 2, b5)),
          reset(header(0, {true, false}), "header chunk count is invalid"),
          reset(piece("cloud", 1, 2, b5), "data chunk has no active header")}},
    };
}

} // namespace

// The steps of a case share one reassembler, so what a step leaves behind acts on the next one,
// while nothing passes from case to case.
TEST(AlgoResultReassembler, TableOfChunkSequences) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Reassembler reassembler(c.limits);
        pb::AlgoResult output;
        Reassembler::Outcome outcome;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step &step = c.steps[i];
            // Dirties the output before each feed. Otherwise the size check below could pass
            // merely because the message had been empty from the start.
            output.set_result_json("left over from an earlier feed");
            outcome = reassembler.feed(step.message, step.noOutput ? nullptr : &output);
            EXPECT_EQ(outcome.state, step.state);
            EXPECT_EQ(outcome.reason, step.reason);
            // A completed output holds the result and is compared after the loop. With a null
            // output there is nothing to look at.
            if (outcome.state != Reassembler::kComplete && !step.noOutput) {
                EXPECT_EQ(output.ByteSizeLong(), 0u) << "the output is cleared on every feed";
            }
            // A result is held exactly while the outcome is pending: completion hands it over and
            // a reset drops it.
            EXPECT_EQ(reassembler.hasIncompleteResult(), outcome.state == Reassembler::kPending);
        }
        // `outcome` is that of the last step here, so sequences ending in a reset or still pending
        // have no result to compare.
        if (outcome.state != Reassembler::kComplete) continue;

        // The whole result: the last header with its envelope removed and the joined bytes of each declared part.
        pb::AlgoResult expected;
        // The last header wins. With two results in one sequence, the expected message is the
        // second one, at timestamp 2000.
        for (const Step &step : c.steps)
            if (step.message.chunk().part() == "header") expected = step.message;
        // The envelope belongs to the transfer only, and a completed result no longer has one.
        expected.clear_chunk();
        // Data is set only on parts the header declared. A declared part without pieces therefore
        // stays present with empty bytes, which differs from a missing part.
        if (expected.has_result_cloud()) expected.mutable_result_cloud()->set_data(c.cloud);
        if (expected.has_result_rgb()) expected.mutable_result_rgb()->set_data(c.rgb);
        EXPECT_TRUE(MessageDifferencer::Equals(output, expected)) << output.DebugString();
        // Completion must leave no buffer behind, otherwise a large result would keep its memory
        // until the next one.
        EXPECT_EQ(reassembler.bufferCapacity(), 0u);
    }
}

TEST(AlgoResultReassembler, ZeroLimitsBecomeOne) {
    // The last three zeros are the numeric limits. Each is raised to one, so the smallest possible
    // result, one piece of one byte, still gets through.
    Reassembler reassembler({true, true, true, 0, 0, 0});
    EXPECT_EQ(reassembler.limits().max_chunk_bytes, 1u);
    EXPECT_EQ(reassembler.limits().max_total_bytes, 1u);
    EXPECT_EQ(reassembler.limits().max_chunks, 1u);
    pb::AlgoResult output;
    // A count of 2 is above the raised limit of 1, so no header is active afterwards.
    EXPECT_EQ(reassembler.feed(header(2, {true, false}), &output).reason, "header chunk count is invalid");
    reassembler.feed(header(1, {true, false}), &output);
    // Two bytes exceed the one-byte piece limit.
    EXPECT_EQ(reassembler.feed(piece("cloud", 0, 1, "ab"), &output).reason, "data chunk size is invalid");
    // The refused piece also dropped its header, so the next attempt needs a new one.
    reassembler.feed(header(1, {true, false}), &output);
    EXPECT_EQ(reassembler.feed(piece("cloud", 0, 1, "a"), &output).state, Reassembler::kComplete);
}

TEST(AlgoResultReassembler, ClearGivesBackThePiecesMemory) {
    Reassembler::Limits limits = streamLimits();
    // Pieces of 1 MiB make the capacity far larger than what a small string keeps inline, so the
    // figures below really show allocated memory.
    limits.max_chunk_bytes = 1 << 20;
    Reassembler reassembler(limits);
    pb::AlgoResult output;
    // Three pieces are announced and two are sent, which keeps the result pending with its buffer
    // filled.
    reassembler.feed(header(3, {true, false}), &output);
    const std::string mib(1 << 20, 'm');
    reassembler.feed(piece("cloud", 0, 3, mib), &output);
    reassembler.feed(piece("cloud", 1, 3, mib), &output);
    ASSERT_TRUE(reassembler.hasIncompleteResult());
    // Two pieces of 1 MiB make a lower bound of 2 MiB. The capacity may be higher, since a string
    // can reserve more than it holds.
    EXPECT_GE(reassembler.bufferCapacity(), 2u << 20);

    reassembler.clear();
    EXPECT_FALSE(reassembler.hasIncompleteResult());
    EXPECT_EQ(reassembler.bufferCapacity(), 0u);
    // Nothing of the forgotten result survives: its last piece has no header any more.
    EXPECT_EQ(reassembler.feed(piece("cloud", 2, 3, mib), &output).reason, "data chunk has no active header");

    // A reset releases the memory as well.
    reassembler.feed(header(2, {true, false}), &output);
    // The first of two pieces keeps the result pending, so there is memory to release.
    reassembler.feed(piece("cloud", 0, 2, mib), &output);
    EXPECT_GT(reassembler.bufferCapacity(), 0u);
    // Sending index 0 again is a duplicate, which causes the reset.
    reassembler.feed(piece("cloud", 0, 2, mib), &output);
    EXPECT_EQ(reassembler.bufferCapacity(), 0u);
}

// A first piece far larger than the rest makes each part reserve for a long part that never comes; what both parts
// hold together must still stay within the byte limit (plus the few bytes a small string keeps inline).
TEST(AlgoResultReassembler, PartsThatReserveTwiceStayWithinTheByteLimit) {
    Reassembler::Limits limits = streamLimits();
    // Ten pieces as large as the first would make 10 x 1000 = 10000 bytes, the whole byte limit
    // for one part alone. Two parts reserving that way without regard to each other would hold
    // 20000.
    limits.max_chunk_bytes = 1000;
    limits.max_total_bytes = 10000;
    Reassembler reassembler(limits);
    pb::AlgoResult output;
    // The header count of 20 covers ten pieces for each of the two parts.
    ASSERT_EQ(reassembler.feed(header(20, {true, true}), &output).state, Reassembler::kPending);
    std::size_t expected = 0;
    // All pieces of the cloud come before the first image piece, because interleaved parts are
    // refused.
    for (const char *part : {"cloud", "rgb"}) {
        for (uint32_t i = 0; i < 10; ++i) {
            // One piece of 1000 bytes and nine of 1 byte give 1009 per part. The fill letter is
            // the first of the part's name, 'c' or 'r', so bytes that land in the wrong part show.
            const std::string data(i == 0 ? 1000 : 1, part[0]);
            expected += data.size();
            const Reassembler::Outcome outcome = reassembler.feed(piece(part, i, 10, data), &output);
            ASSERT_NE(outcome.state, Reassembler::kReset) << outcome.reason;
            // The bound is checked after each feed that leaves the result pending, which is when
            // both parts can hold memory. The last piece hands the bytes to the output.
            if (outcome.state == Reassembler::kPending) {
                EXPECT_LE(reassembler.bufferCapacity(), 10000u + 64u);
            }
        }
    }
    // Both parts together must hold 2 x 1009 = 2018 bytes.
    EXPECT_EQ(output.result_cloud().data().size() + output.result_rgb().data().size(), expected);
    EXPECT_EQ(output.result_rgb().data(), std::string(1000, 'r') + std::string(9, 'r'));
}
