// The center client's streaming transfers against the fake center, with real files in temporary folders.
#include "client/CenterClient.h"

#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
namespace pb = algPlatformGrpc;
using algPlatformGrpc::CenterClient;
using rq6test::FakeCenter;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
const char kModelAborted[] = "model upload cancelled or source file could not be read";

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "rq6-transfers-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Bytes that differ from file to file and from offset to offset, so that a chunk sent twice or out of place shows.
std::string content(uint64_t size, char seed) {
    std::string data(size, '\0');
    for (uint64_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + (i * 7) % 251);
    return data;
}

void writeFile(const fs::path &path, const std::string &data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file of the given size that takes no disk space.
bool sparseFile(const fs::path &path, uint64_t size) {
    std::ofstream(path, std::ios::binary).close();
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

std::string sha256Hex(const std::string &data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string text;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof(hex), "%02x", digest[i]);
        text += hex;
    }
    return text;
}

template <class Message> std::vector<Message> received(const FakeCenter &center, const char *method) {
    std::vector<Message> out;
    for (const auto &call : center.calls(FakeCenter::centerMethod(method)))
        for (std::size_t i = 0; i < call.requests.size(); ++i) out.push_back(call.template request<Message>(i));
    return out;
}

// A cancel flag another thread sets, read the way a dialog's worker reads its own.
struct CancelFlag {
    std::atomic<bool> set{false};
    CenterClient::TransferCancel query() {
        return [this] { return set.load(); };
    }
};

class CenterTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(center.start());
        ASSERT_TRUE(client.connect(center.host(), static_cast<uint16_t>(center.port())));
    }

    CenterClient::Status uploadModel(const fs::path &dir, const std::string &name,
                                     CenterClient::TransferCancel cancel = {}, int32_t algorithmType = 1) {
        return client.uploadAlgorithmModel(
            dir.string(), name, true, modelPath, modelBytes, modelFiles,
            [&](uint64_t sent, uint64_t total) {
                progress.emplace_back(sent, total);
                ++chunksSent;
            },
            cancel, algorithmType);
    }

    CenterClient::Status uploadPackage(const fs::path &file, const std::string &sha256,
                                       CenterClient::TransferCancel cancel = {}) {
        return client.uploadUpgradePackage(
            file.string(), file.filename().string(), sha256, uploadId, packageBytes,
            [&](uint64_t sent, uint64_t total) {
                progress.emplace_back(sent, total);
                ++chunksSent;
            },
            cancel);
    }

    CenterClient::Status exportAll(CenterClient::ExportSink sink, CenterClient::TransferCancel cancel = {}) {
        return client.exportLogsData(0, 0, {"camera_data"}, false, {}, {}, {}, "all", std::move(sink), cancel,
                                     &exportFiles, &exportBytes);
    }

    FakeCenter center;
    CenterClient client;
    TempDir temp;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    // The cancel query is also asked from the client's watcher thread, so it reads this rather than `progress`.
    std::atomic<int> chunksSent{0};
    CenterClient::TransferCancel afterFirstChunk = [this] { return chunksSent.load() > 0; };
    std::string modelPath = "stale";
    uint64_t modelBytes = 99, modelFiles = 99;
    std::string uploadId = "stale";
    uint64_t packageBytes = 99;
    uint64_t exportFiles = 77, exportBytes = 77;
};

pb::UploadModelChunk modelChunk(const std::string &path, const std::string &data) {
    pb::UploadModelChunk chunk;
    chunk.set_relative_path(path);
    chunk.set_data(data);
    return chunk;
}

void expectSameChunks(const std::vector<pb::UploadModelChunk> &got, const std::vector<pb::UploadModelChunk> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].SerializeAsString(), want[i].SerializeAsString())
            << "chunk " << i << " (" << got[i].relative_path() << ")";
}

TEST_F(CenterTransfers, ModelUploadSendsFilesInByteOrderAsExactChunks) {
    const fs::path dir = temp.path / "model";
    const std::string small = content(3, 'B'), exact = content(kMiB, 'a'), over = content(kMiB + 1, 'c');
    writeFile(dir / "a" / "b", over);
    writeFile(dir / "a.txt", exact);
    writeFile(dir / "B" / "x.bin", small);
    writeFile(dir / "a" / "empty", "");
    const uint64_t total = small.size() + exact.size() + over.size();

    const auto status = uploadModel(dir, "pallet-v2");
    EXPECT_EQ(status.code, 0) << status.message;

    // Upper case before lower case, "." before "/"; the first chunk names the model, the last says only "last".
    pb::UploadModelChunk first = modelChunk("B/x.bin", small);
    first.set_model_name("pallet-v2");
    first.set_algorithm_type(1);
    first.set_total_size(total);
    first.set_overwrite(true);
    pb::UploadModelChunk last;
    last.set_last(true);
    expectSameChunks(received<pb::UploadModelChunk>(center, "UploadAlgorithmModel"),
                     {first, modelChunk("a.txt", exact), modelChunk("a/b", over.substr(0, kMiB)),
                      modelChunk("a/b", over.substr(kMiB)), modelChunk("a/empty", ""), last});

    EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{
                            {3, total}, {3 + kMiB, total}, {3 + 2 * kMiB, total}, {total, total}}));
    EXPECT_EQ(modelPath, center.state().modelsRoot + "/Skidlens/pallet-v2");
    EXPECT_EQ(modelBytes, total);
    EXPECT_EQ(modelFiles, 4u);
}

TEST_F(CenterTransfers, ModelOfOneEmptyFileIsTwoMessages) {
    const fs::path dir = temp.path / "model";
    writeFile(dir / "labels.txt", "");
    EXPECT_EQ(uploadModel(dir, "m", {}, 5).code, 0);

    pb::UploadModelChunk first = modelChunk("labels.txt", "");
    first.set_model_name("m");
    first.set_algorithm_type(5);
    first.set_overwrite(true);
    pb::UploadModelChunk last;
    last.set_last(true);
    expectSameChunks(received<pb::UploadModelChunk>(center, "UploadAlgorithmModel"), {first, last});
    EXPECT_TRUE(progress.empty());
}

TEST_F(CenterTransfers, ModelUploadRefusesBeforeOpeningACall) {
    const fs::path good = temp.path / "good";
    writeFile(good / "w.bin", "x");
    struct Case {
        const char *name;
        std::function<fs::path()> makeDir;
        std::string modelName;
        const char *message;
    };
    const auto dirWith = [&](const char *folder, const std::function<void(const fs::path &)> &fill) {
        return [=] {
            const fs::path dir = temp.path / folder;
            fs::create_directories(dir);
            fill(dir);
            return dir;
        };
    };
    const auto goodDir = [&] { return good; };
    const Case cases[] = {
        {"empty name", goodDir, "", "invalid model name"},
        {"one dot", goodDir, ".", "invalid model name"},
        {"two dots", goodDir, "..", "invalid model name"},
        {"slash", goodDir, "a/b", "invalid model name"},
        {"backslash", goodDir, "a\\b", "invalid model name"},
        {"drive", goodDir, "C:x", "invalid model name"},
        {"129 bytes", goodDir, std::string(129, 'n'), "invalid model name"},
        {"not UTF-8", goodDir, "model\xff", "invalid model name"},
        {"missing folder", [&] { return temp.path / "absent"; }, "m", "model directory not found"},
        {"a file, not a folder", [&] { return good / "w.bin"; }, "m", "model directory not found"},
        {"symbolic link inside",
         dirWith("link", [&](const fs::path &d) { fs::create_symlink(good / "w.bin", d / "w.bin"); }), "m",
         "model directory contains a symbolic link"},
        {"special file inside", dirWith("fifo", [](const fs::path &d) { ::mkfifo((d / "pipe").c_str(), 0600); }), "m",
         "model directory contains a non-regular file"},
        {"only empty folders", dirWith("hollow", [](const fs::path &d) { fs::create_directories(d / "a" / "b"); }), "m",
         "model directory contains no files"},
        {"path over 512 bytes",
         dirWith("deep",
                 [](const fs::path &d) {
                     writeFile(d / std::string(200, 'a') / std::string(200, 'b') / std::string(111, 'c'), // 513 bytes
                               "x");
                 }),
         "m", "model file path is invalid or too long"},
        {"file name not UTF-8", dirWith("latin1", [](const fs::path &d) { writeFile(d / "caf\xe9.bin", "x"); }), "m",
         "model file path is invalid or too long"},
        {"16 GiB and one byte",
         dirWith("huge",
                 [](const fs::path &d) {
                     ASSERT_TRUE(sparseFile(d / "a.bin", 8ull << 30));
                     ASSERT_TRUE(sparseFile(d / "b.bin", (8ull << 30) + 1));
                 }),
         "m", "model directory is too large"},
        {"20001 files",
         dirWith("many",
                 [](const fs::path &d) {
                     for (int i = 0; i <= 20000; ++i) std::ofstream(d / ("f" + std::to_string(i))).close();
                 }),
         "m", "model directory contains too many files"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = uploadModel(c.makeDir(), c.modelName);
        EXPECT_EQ(status.code, -1);
        EXPECT_EQ(status.message, c.message);
        EXPECT_TRUE(modelPath.empty());
        EXPECT_EQ(modelBytes, 0u);
        EXPECT_EQ(modelFiles, 0u);
    }
    EXPECT_EQ(center.callCount(FakeCenter::centerMethod("UploadAlgorithmModel")), 0);
}

TEST_F(CenterTransfers, ModelUploadAcceptsItsLimits) {
    // A linked model folder is followed; only links inside it are refused.
    const fs::path many = temp.path / "many";
    fs::create_directories(many);
    for (int i = 0; i < 20000; ++i) std::ofstream(many / ("f" + std::to_string(i))).close();
    fs::create_directory_symlink(many, temp.path / "linked");
    auto status = uploadModel(temp.path / "linked", std::string(128, 'n'));
    EXPECT_EQ(status.code, 0) << status.message;
    EXPECT_EQ(modelFiles, 20000u);
    EXPECT_EQ(received<pb::UploadModelChunk>(center, "UploadAlgorithmModel").size(), 20001u);

    // Exactly 16 GiB passes the check; a cancel once the center has the first chunk spares the test the rest.
    center.clearCalls();
    const fs::path huge = temp.path / "huge";
    fs::create_directories(huge);
    ASSERT_TRUE(sparseFile(huge / "a.bin", 8ull << 30));
    ASSERT_TRUE(sparseFile(huge / "b.bin", 8ull << 30));
    const auto centerHasFirstChunk = [&] {
        const auto calls = center.calls(FakeCenter::centerMethod("UploadAlgorithmModel"));
        return !calls.empty() && !calls.front().requests.empty();
    };
    status = uploadModel(huge, "big", centerHasFirstChunk);
    EXPECT_EQ(status.code, -2);
    EXPECT_EQ(status.message, kModelAborted);
    const auto chunks = received<pb::UploadModelChunk>(center, "UploadAlgorithmModel");
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().total_size(), 16ull << 30);
    EXPECT_FALSE(chunks.back().last());
}

TEST_F(CenterTransfers, ModelUploadCancelledAfterItsOnlyChunk) {
    const fs::path dir = temp.path / "model";
    writeFile(dir / "w.bin", content(1000, 'w'));
    const auto status = uploadModel(dir, "m", afterFirstChunk);
    EXPECT_EQ(status.code, -2);
    EXPECT_EQ(status.message, kModelAborted);
    EXPECT_EQ(progress.size(), 1u);
    const auto chunks = received<pb::UploadModelChunk>(center, "UploadAlgorithmModel");
    EXPECT_TRUE(chunks.empty() || !chunks.back().last()); // the center never sees a complete upload
    EXPECT_TRUE(center.state().models["Skidlens"].empty() || center.state().models["Skidlens"].back().name != "m");
}

TEST_F(CenterTransfers, UpgradeUploadCarriesItsDigestLast) {
    const std::string data = content(2 * kMiB + 5, 'u');
    const fs::path package = temp.path / "rq6-center-2.0.0.pkg";
    writeFile(package, data);
    const std::string digest = sha256Hex(data);

    const auto status = uploadPackage(package, digest);
    EXPECT_EQ(status.code, 0) << status.message;
    EXPECT_FALSE(uploadId.empty());
    EXPECT_EQ(packageBytes, data.size());
    EXPECT_EQ(center.state().upgradeUploads.at(uploadId).data, data);

    const auto chunks = received<pb::UploadUpgradeChunk>(center, "UploadUpgradePackage");
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].file_name(), "rq6-center-2.0.0.pkg");
    EXPECT_EQ(chunks[0].total_size(), data.size());
    EXPECT_EQ(chunks[0].data().size(), kMiB);
    for (int i : {1, 2}) {
        EXPECT_TRUE(chunks[i].file_name().empty());
        EXPECT_EQ(chunks[i].total_size(), 0u);
        EXPECT_TRUE(chunks[i].sha256().empty());
    }
    EXPECT_EQ(chunks[2].data().size(), 5u);
    EXPECT_TRUE(chunks[3].data().empty());
    EXPECT_EQ(chunks[3].sha256(), digest);
    EXPECT_TRUE(chunks[3].last());
    EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{
                            {kMiB, data.size()}, {2 * kMiB, data.size()}, {data.size(), data.size()}}));
}

TEST_F(CenterTransfers, UpgradeUploadEdgeSizesAndRefusals) {
    // An empty package is one final chunk that also names it.
    const fs::path empty = temp.path / "empty.pkg";
    writeFile(empty, "");
    EXPECT_EQ(uploadPackage(empty, sha256Hex("")).code, 0);
    auto chunks = received<pb::UploadUpgradeChunk>(center, "UploadUpgradePackage");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].file_name(), "empty.pkg");
    EXPECT_EQ(chunks[0].total_size(), 0u);
    EXPECT_EQ(chunks[0].sha256(), sha256Hex(""));
    EXPECT_TRUE(chunks[0].last());

    // Exactly 1 MiB: one data chunk and the final one. The center's refusal of a wrong digest comes back as its
    // own code and text.
    center.clearCalls();
    const fs::path exact = temp.path / "exact.pkg";
    writeFile(exact, content(kMiB, 'e'));
    const auto refused = uploadPackage(exact, std::string(64, '0'));
    EXPECT_NE(refused.code, 0);
    EXPECT_NE(refused.code, -1);
    EXPECT_EQ(refused.message, "package digest does not match");
    chunks = received<pb::UploadUpgradeChunk>(center, "UploadUpgradePackage");
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].data().size(), kMiB);
    EXPECT_TRUE(chunks[1].data().empty());
    EXPECT_EQ(chunks[1].sha256(), std::string(64, '0'));

    center.clearCalls();
    for (const fs::path &bad : {temp.path / "absent.pkg", temp.path}) {
        const auto status = uploadPackage(bad, "x");
        EXPECT_EQ(status.code, -1);
        EXPECT_EQ(status.message, "cannot open package file");
        EXPECT_TRUE(uploadId.empty());
        EXPECT_EQ(packageBytes, 0u);
    }
    EXPECT_EQ(center.callCount(FakeCenter::centerMethod("UploadUpgradePackage")), 0);

    const auto cancelled = uploadPackage(exact, "x", afterFirstChunk);
    EXPECT_EQ(cancelled.code, -2);
    EXPECT_EQ(cancelled.message, "cancelled");
}

// Only the caller's cancel is a cancel: a center that cuts the call failed it.
TEST_F(CenterTransfers, BrokenUploadsAreTransportFailuresNotCancels) {
    // Large enough that the client is still writing when the center drops the call.
    const fs::path package = temp.path / "big.pkg";
    ASSERT_TRUE(sparseFile(package, 64 * kMiB));
    rq6test::InjectedFailure drop;
    drop.drop = true;
    drop.afterMessages = 1;
    center.injectFailure(FakeCenter::centerMethod("UploadUpgradePackage"), drop);
    auto status = uploadPackage(package, "x");
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.message, "the center broke off the transfer");

    const fs::path dir = temp.path / "model";
    ASSERT_TRUE(fs::create_directory(dir));
    ASSERT_TRUE(sparseFile(dir / "weights.bin", 64 * kMiB));
    center.injectFailure(FakeCenter::centerMethod("UploadAlgorithmModel"), drop);
    status = uploadModel(dir, "m");
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.message, "the center broke off the transfer");

    // A center that goes away is named unavailable, whatever words its transport used.
    rq6test::InjectedFailure gone;
    gone.code = 14;
    gone.message = "center went away";
    center.injectFailure(FakeCenter::centerMethod("UploadUpgradePackage"), gone);
    status = uploadPackage(package, "x");
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.message, "unavailable: center went away");
}

TEST_F(CenterTransfers, UploadsToACenterThatStopsReadingEndSoonAfterACancel) {
    const fs::path package = temp.path / "big.pkg";
    ASSERT_TRUE(sparseFile(package, 256 * kMiB));
    const fs::path dir = temp.path / "model";
    ASSERT_TRUE(fs::create_directory(dir));
    ASSERT_TRUE(sparseFile(dir / "weights.bin", 256 * kMiB));
    rq6test::InjectedFailure stall;
    stall.delayMs = 60000; // the center accepts the call and then reads nothing
    center.injectFailure(FakeCenter::centerMethod("UploadUpgradePackage"), stall);
    center.injectFailure(FakeCenter::centerMethod("UploadAlgorithmModel"), stall);

    const std::function<CenterClient::Status(CenterClient::TransferCancel)> uploads[] = {
        [&](CenterClient::TransferCancel cancel) { return uploadPackage(package, "x", cancel); },
        [&](CenterClient::TransferCancel cancel) { return uploadModel(dir, "m", cancel); },
    };
    for (const auto &upload : uploads) {
        CancelFlag flag;
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancelledAt = std::chrono::steady_clock::now();
            flag.set = true;
        });
        const auto status = upload(flag.query());
        const auto returnedAt = std::chrono::steady_clock::now();
        canceller.join();
        EXPECT_EQ(status.code, -2);
        EXPECT_LT(returnedAt - cancelledAt, std::chrono::seconds(1));
    }
}

TEST(CenterTransfersUnconnected, EveryTransferNeedsAStub) {
    CenterClient client;
    std::string text = "x";
    uint64_t a = 1, b = 1, c = 1;
    bool sinkCalled = false;
    const auto expectNoStub = [](const CenterClient::Status &status) {
        EXPECT_EQ(status.code, -1);
        EXPECT_EQ(status.message, "stub not ready");
    };
    expectNoStub(client.uploadAlgorithmModel("/", "m", false, text, a, b, {}, {}, 1));
    expectNoStub(client.uploadUpgradePackage("/dev/null", "p", "", text, a, {}, {}));
    expectNoStub(client.exportLogsData(
        0, 0, {}, false, {}, {}, {}, "all", [&](const char *, uint64_t) { return sinkCalled = true; }, {}, &c));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(c, 1u);
    EXPECT_FALSE(sinkCalled);
}

pb::ExportChunk exportChunk(const std::string &data, uint64_t files = 0, uint64_t bytes = 0, bool last = false) {
    pb::ExportChunk chunk;
    chunk.set_data(data);
    chunk.set_file_count(files);
    chunk.set_total_bytes(bytes);
    chunk.set_last(last);
    return chunk;
}

TEST_F(CenterTransfers, ExportHandsChunksToTheSinkInOrder) {
    center.editState([](rq6test::FakeCenterState &s) {
        s.scriptedExport = {exportChunk("PK", 3, 1000), exportChunk("", 9, 9), exportChunk("abc", 8, 8),
                            exportChunk("defg", 7, 7, true)};
    });
    std::vector<std::string> pieces;
    std::vector<uint64_t> totalsSeen;
    const auto status = client.exportLogsData(
        100, 200, {"camera_data", "camera_algo_logs"}, true, {"vc_1"}, {"jpg", "json"}, {"Skidlens"}, "all",
        [&](const char *data, uint64_t size) {
            pieces.emplace_back(data, size);
            totalsSeen.push_back(exportBytes); // the totals are out before the first byte
            return true;
        },
        {}, &exportFiles, &exportBytes);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.message, "");
    EXPECT_EQ(pieces, (std::vector<std::string>{"PK", "abc", "defg"}));
    EXPECT_EQ(totalsSeen, (std::vector<uint64_t>{1000, 1000, 1000}));
    EXPECT_EQ(exportFiles, 3u);
    EXPECT_EQ(exportBytes, 1000u);

    const auto requests = received<pb::ExportLogsDataRequest>(center, "ExportLogsData");
    ASSERT_EQ(requests.size(), 1u);
    const pb::ExportLogsDataRequest &r = requests[0];
    EXPECT_EQ(r.start_ms(), 100u);
    EXPECT_EQ(r.end_ms(), 200u);
    EXPECT_EQ(std::vector<std::string>(r.categories().begin(), r.categories().end()),
              (std::vector<std::string>{"camera_data", "camera_algo_logs"}));
    EXPECT_TRUE(r.clear_after());
    EXPECT_EQ(std::vector<std::string>(r.cameras().begin(), r.cameras().end()), std::vector<std::string>{"vc_1"});
    EXPECT_EQ(std::vector<std::string>(r.extensions().begin(), r.extensions().end()),
              (std::vector<std::string>{"jpg", "json"}));
    EXPECT_EQ(std::vector<std::string>(r.algorithms().begin(), r.algorithms().end()),
              std::vector<std::string>{"Skidlens"});
    EXPECT_EQ(r.result_status(), "all");
}

TEST_F(CenterTransfers, ExportCancelAndSinkFailureAreToldApart) {
    struct Case {
        const char *name;
        std::vector<pb::ExportChunk> chunks;
        bool sinkFails;
        int code;
        const char *message;
    };
    const Case cases[] = {
        {"cancel after the first of three",
         {exportChunk("a", 1, 3), exportChunk("b"), exportChunk("c")},
         false,
         -2,
         "cancelled"},
        {"cancel after the only chunk", {exportChunk("a", 1, 1, true)}, false, -2, "cancelled"},
        {"sink cannot write", {exportChunk("a", 1, 3), exportChunk("b"), exportChunk("c")}, true, -1, "write failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        center.editState([&](rq6test::FakeCenterState &s) { s.scriptedExport = c.chunks; });
        std::atomic<int> sinkCalls{0};
        const auto status = exportAll(
            [&](const char *, uint64_t) {
                ++sinkCalls;
                return !c.sinkFails;
            },
            [&] { return sinkCalls > 0; });
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(sinkCalls.load(), 1);
    }
}

// A center that goes away is named unavailable whatever words its transport used, so that the window names it in the
// user's words; one that cuts the call is no cancel of the caller's.
TEST_F(CenterTransfers, ExportTransportFailureLeavesTheTotals) {
    rq6test::InjectedFailure failure;
    failure.code = 14;
    failure.message = "center went away";
    center.injectFailure(FakeCenter::centerMethod("ExportLogsData"), failure);
    auto status = exportAll([](const char *, uint64_t) { return true; });
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.message, "unavailable: center went away");
    EXPECT_EQ(exportFiles, 77u);
    EXPECT_EQ(exportBytes, 77u);

    failure.code = 1; // CANCELLED, as a center that shuts down answers a call it was serving
    failure.message = "Cancelled on the server side";
    center.injectFailure(FakeCenter::centerMethod("ExportLogsData"), failure);
    status = exportAll([](const char *, uint64_t) { return true; });
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.message, "the center broke off the transfer");
}

// Holds the center's export after its first message until the test lets it go. The center's thread may still be
// waking up when the test ends, so it shares the latch.
class ExportStall {
public:
    void holdSecondMessage(FakeCenter &center) {
        center.setReplyEditor(FakeCenter::centerMethod("ExportLogsData"), [latch = latch](google::protobuf::Message &) {
            std::unique_lock lock(latch->mutex);
            if (++latch->messages == 2)
                latch->released.wait_for(lock, std::chrono::seconds(30), [&] { return latch->free; });
        });
    }
    void release() {
        {
            std::lock_guard lock(latch->mutex);
            latch->free = true;
        }
        latch->released.notify_all();
    }

private:
    struct Latch {
        std::mutex mutex;
        std::condition_variable released;
        int messages = 0;
        bool free = false;
    };
    std::shared_ptr<Latch> latch = std::make_shared<Latch>();
};

TEST_F(CenterTransfers, ExportFromAStalledCenterEndsSoonAfterACancel) {
    center.editState([](rq6test::FakeCenterState &s) {
        s.scriptedExport = {exportChunk("a", 1, 2), exportChunk("b", 0, 0, true)};
    });
    ExportStall stall;
    stall.holdSecondMessage(center);
    CancelFlag flag;
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller;
    const auto status = exportAll(
        [&](const char *, uint64_t) {
            // The dialog's cancel button, pressed while the center sits on the next chunk.
            if (canceller.joinable()) return true;
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancelledAt = std::chrono::steady_clock::now();
                flag.set = true;
            });
            return true;
        },
        flag.query());
    const auto returnedAt = std::chrono::steady_clock::now();
    canceller.join();
    stall.release();
    EXPECT_EQ(status.code, -2);
    EXPECT_EQ(status.message, "cancelled");
    EXPECT_LT(returnedAt - cancelledAt, std::chrono::seconds(1));
}

} // namespace
