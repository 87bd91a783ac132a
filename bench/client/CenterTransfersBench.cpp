// Throughput of the center client's model upload and export stream, each beside a bare loop on the generated stub
// that moves the same bytes in the same chunks, in the same run and against the same peer. Two peers: the fake
// center, which records every message and stores every byte it receives (so its own copying sets the pace), and a
// lean peer that only counts bytes, where the transport sets the pace and the client's own overhead shows.
#include "client/CenterClient.h"

#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.grpc.pb.h"

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pb = algPlatformGrpc;

namespace {

constexpr std::size_t kChunkBytes = 1024 * 1024;
constexpr uint64_t kLargeFileBytes = 1024ull * 1024 * 1024;
constexpr int kSmallFiles = 10000;
constexpr std::size_t kSmallFileBytes = 4096;
// The fake center's own chunk size for a zipped export.
constexpr std::size_t kExportChunkBytes = 65536;

// The fake center copies every byte it receives into fresh buffers and frees them after each iteration. Keeping
// freed memory in the process stops those copies from turning into page faults that would swamp what is measured.
const bool allocatorKeepsMemory = [] {
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, -1);
    return true;
}();

// The test data, generated once per run in a temporary folder and removed when the program ends.
class Workspace {
public:
    static Workspace &get() {
        static Workspace workspace;
        return workspace;
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path largeModel() {
        const fs::path dir = root / "large";
        if (!fs::exists(dir)) {
            fs::create_directories(dir);
            std::ofstream out(dir / "weights.bin", std::ios::binary);
            std::string block(kChunkBytes, '\0');
            for (uint64_t written = 0; written < kLargeFileBytes; written += block.size()) {
                for (std::size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<char>(written / 64 + i);
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        return dir;
    }

    fs::path smallModel() {
        const fs::path dir = root / "small";
        if (!fs::exists(dir)) {
            const std::string data(kSmallFileBytes, 's');
            for (int i = 0; i < kSmallFiles; ++i) {
                const fs::path file = dir / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".bin");
                fs::create_directories(file.parent_path());
                std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
            }
        }
        return dir;
    }

private:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "rq6-transfer-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    fs::path root;
};

// What an export sends: `count` chunks of `bytes` each.
struct ExportShape {
    uint64_t count;
    std::size_t bytes;
    uint64_t total() const { return count * bytes; }
};
const ExportShape kLargeExport{kLargeFileBytes / kChunkBytes, kChunkBytes};
const ExportShape kSmallExport{kSmallFiles * kSmallFileBytes / kExportChunkBytes, kExportChunkBytes};

// A center that takes uploads and sends exports without keeping anything.
class LeanCenter final : public pb::CenterService::Service {
public:
    explicit LeanCenter(ExportShape shape)
        : shape(shape) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(this);
        server = builder.BuildAndStart();
        if (!server) throw std::runtime_error("lean center did not start");
    }
    ~LeanCenter() override { server->Shutdown(); }

    grpc::Status UploadAlgorithmModel(grpc::ServerContext *, grpc::ServerReader<pb::UploadModelChunk> *reader,
                                      pb::UploadModelResponse *reply) override {
        pb::UploadModelChunk chunk;
        uint64_t received = 0;
        while (reader->Read(&chunk)) received += chunk.data().size();
        reply->set_received(received);
        reply->mutable_status()->set_code(0);
        return grpc::Status::OK;
    }

    grpc::Status ExportLogsData(grpc::ServerContext *, const pb::ExportLogsDataRequest *,
                                grpc::ServerWriter<pb::ExportChunk> *writer) override {
        pb::ExportChunk chunk;
        chunk.set_data(std::string(shape.bytes, 'x'));
        chunk.set_file_count(1);
        chunk.set_total_bytes(shape.total());
        for (uint64_t i = 0; i < shape.count; ++i) {
            chunk.set_last(i + 1 == shape.count);
            if (!writer->Write(chunk)) break;
            chunk.clear_file_count();
            chunk.clear_total_bytes();
        }
        return grpc::Status::OK;
    }

    int port = 0;

private:
    const ExportShape shape;
    std::unique_ptr<grpc::Server> server;
};

enum Peer { kFakeCenter = 0, kLeanCenter = 1 };

// The peer of one benchmark, with the client under test and the bare stub beside it.
struct Connection {
    Connection(Peer peer, ExportShape exportShape) {
        if (peer == kFakeCenter) {
            fake = std::make_unique<rq6test::FakeCenter>();
            if (!fake->start()) throw std::runtime_error("fake center did not start");
            port = fake->port();
        } else {
            lean = std::make_unique<LeanCenter>(exportShape);
            port = lean->port;
        }
        stub = pb::CenterService::NewStub(
            grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
        client.connect("127.0.0.1", static_cast<uint16_t>(port));
    }
    // Drops what the fake center recorded, between transfers.
    void reset() {
        if (fake) fake->clearCalls();
    }

    std::unique_ptr<rq6test::FakeCenter> fake;
    std::unique_ptr<LeanCenter> lean;
    int port = 0;
    std::unique_ptr<pb::CenterService::Stub> stub;
    pb::CenterClient client;
};

// Runs the client and the bare loop in turn, in alternating order so that neither always finds the other's warm
// caches, after one untimed run of each. The benchmark's time is the client's; the counters give both rates and
// vs_bare, the client's rate as a fraction of the bare loop's.
void compare(benchmark::State &state, Connection &connection, uint64_t bytes, const std::function<bool()> &client,
             const std::function<bool()> &bare) {
    const auto timed = [&](const std::function<bool()> &transfer, double &total) {
        const auto started = std::chrono::steady_clock::now();
        const bool ok = transfer();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        total += elapsed;
        connection.reset();
        if (!ok) state.SkipWithError("transfer failed");
        return elapsed;
    };
    double clientSeconds = 0, bareSeconds = 0, warmUp = 0;
    timed(client, warmUp);
    timed(bare, warmUp);
    bool clientFirst = true;
    for (auto _ : state) {
        if (!clientFirst) timed(bare, bareSeconds);
        state.SetIterationTime(timed(client, clientSeconds));
        if (clientFirst) timed(bare, bareSeconds);
        clientFirst = !clientFirst;
    }
    const double moved = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(moved));
    if (clientSeconds <= 0 || bareSeconds <= 0) return;
    state.counters["client_MB_per_s"] = moved / clientSeconds / 1e6;
    state.counters["bare_MB_per_s"] = moved / bareSeconds / 1e6;
    state.counters["vs_bare"] = bareSeconds / clientSeconds;
}

struct SourceEntry {
    std::string fullPath;
    std::string relativePath;
};

std::vector<SourceEntry> sortedFiles(const fs::path &dir) {
    std::vector<SourceEntry> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files.push_back({entry.path().string(), entry.path().lexically_relative(dir).generic_string()});
    std::sort(files.begin(), files.end(),
              [](const SourceEntry &a, const SourceEntry &b) { return a.relativePath < b.relativePath; });
    return files;
}

// The reference upload: the same chunk sequence written straight on the stub, without walk, checks or callbacks.
bool bareUpload(pb::CenterService::Stub &stub, const std::vector<SourceEntry> &files, uint64_t total) {
    grpc::ClientContext context;
    pb::UploadModelResponse reply;
    const auto writer = stub.UploadAlgorithmModel(&context, &reply);
    std::vector<char> buffer(kChunkBytes);
    pb::UploadModelChunk chunk;
    bool first = true;
    for (const auto &file : files) {
        const int fd = ::open(file.fullPath.c_str(), O_RDONLY | O_CLOEXEC);
        bool produced = false;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0 && produced) break;
            chunk.Clear();
            chunk.set_relative_path(file.relativePath);
            if (first) {
                chunk.set_model_name("bench");
                chunk.set_algorithm_type(1);
                chunk.set_total_size(total);
                chunk.set_overwrite(true);
                first = false;
            }
            if (n > 0) chunk.set_data(buffer.data(), static_cast<std::size_t>(n));
            writer->Write(chunk);
            produced = true;
            if (n <= 0) break;
        }
        ::close(fd);
    }
    chunk.Clear();
    chunk.set_last(true);
    writer->Write(chunk);
    writer->WritesDone();
    return writer->Finish().ok() && reply.status().code() == 0;
}

void upload(benchmark::State &state, const fs::path &dir) {
    Connection connection(static_cast<Peer>(state.range(0)), kSmallExport);
    const auto files = sortedFiles(dir);
    uint64_t total = 0;
    for (const auto &f : files) total += fs::file_size(f.fullPath);
    const auto client = [&] {
        std::string modelPath;
        uint64_t received = 0, fileCount = 0;
        const auto status = connection.client.uploadAlgorithmModel(
            dir.string(), "bench", true, modelPath, received, fileCount, [](uint64_t, uint64_t) {},
            [] { return false; }, 1);
        return status.code == 0;
    };
    compare(state, connection, total, client, [&] { return bareUpload(*connection.stub, files, total); });
}

// The fake center's export of one 1 GiB archive, in 1 MiB chunks.
void scriptLargeExport(rq6test::FakeCenterState &s) {
    std::string data(kChunkBytes, '\0');
    for (uint64_t i = 0; i < kLargeExport.count; ++i) {
        for (std::size_t k = 0; k < data.size(); k += 64) data[k] = static_cast<char>(i + k);
        pb::ExportChunk chunk;
        chunk.set_data(data);
        if (i == 0) {
            chunk.set_file_count(1);
            chunk.set_total_bytes(kLargeExport.total());
        }
        chunk.set_last(i + 1 == kLargeExport.count);
        s.scriptedExport.push_back(std::move(chunk));
    }
}

// The fake center's own archive of 10000 small files of one category.
void storeSmallFiles(rq6test::FakeCenterState &s) {
    s.exportCategories.clear();
    pb::ExportCategory category;
    category.set_key("bench");
    category.set_group("data");
    s.exportCategories.push_back(category);
    s.exportFiles.clear();
    for (int i = 0; i < kSmallFiles; ++i) {
        rq6test::FakeExportFile file;
        file.info.set_category("bench");
        file.info.set_rel_path("f" + std::to_string(i) + ".bin");
        file.info.set_size(kSmallFileBytes);
        file.data.assign(kSmallFileBytes, static_cast<char>('a' + i % 26));
        s.exportFiles.push_back(std::move(file));
    }
    s.exportChunkBytes = kExportChunkBytes;
}

// The reference export: the stream read straight off the stub.
bool bareExport(pb::CenterService::Stub &stub, const pb::ExportLogsDataRequest &request, uint64_t &bytes) {
    grpc::ClientContext context;
    const auto reader = stub.ExportLogsData(&context, request);
    pb::ExportChunk chunk;
    while (reader->Read(&chunk)) bytes += chunk.data().size();
    return reader->Finish().ok();
}

void exportStream(benchmark::State &state, ExportShape shape,
                  const std::function<void(rq6test::FakeCenterState &)> &fakeContent) {
    Connection connection(static_cast<Peer>(state.range(0)), shape);
    if (connection.fake) connection.fake->editState(fakeContent);
    pb::ExportLogsDataRequest request;
    request.add_categories("bench");
    request.set_result_status("all");
    uint64_t archiveBytes = 0;
    if (!bareExport(*connection.stub, request, archiveBytes)) throw std::runtime_error("export failed");
    const auto client = [&] {
        uint64_t bytes = 0;
        const auto status = connection.client.exportLogsData(
            0, 0, {"bench"}, false, {}, {}, {}, "all",
            [&](const char *, uint64_t size) {
                bytes += size;
                return true;
            },
            [] { return false; });
        return status.code == 0 && bytes == archiveBytes;
    };
    const auto bare = [&] {
        uint64_t bytes = 0;
        return bareExport(*connection.stub, request, bytes) && bytes == archiveBytes;
    };
    compare(state, connection, archiveBytes, client, bare);
}

void BM_UploadLargeFile(benchmark::State &state) {
    upload(state, Workspace::get().largeModel());
}
void BM_UploadSmallFiles(benchmark::State &state) {
    upload(state, Workspace::get().smallModel());
}
void BM_ExportLargeArchive(benchmark::State &state) {
    exportStream(state, kLargeExport, scriptLargeExport);
}
void BM_ExportSmallFiles(benchmark::State &state) {
    exportStream(state, kSmallExport, storeSmallFiles);
}

// Argument: 0 the fake center, 1 the lean peer.
BENCHMARK(BM_UploadLargeFile)
    ->Arg(kFakeCenter)
    ->Arg(kLeanCenter)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_UploadSmallFiles)
    ->Arg(kFakeCenter)
    ->Arg(kLeanCenter)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_ExportLargeArchive)
    ->Arg(kFakeCenter)
    ->Arg(kLeanCenter)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_ExportSmallFiles)
    ->Arg(kFakeCenter)
    ->Arg(kLeanCenter)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

} // namespace
