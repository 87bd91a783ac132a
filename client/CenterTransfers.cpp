// The center client's three streaming transfers: model upload, export stream and upgrade package upload.

#include "client/CenterClient.h"

#include "client/CallCancel.h"
#include "client/CenterClientImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace algPlatformGrpc {
namespace gt = algPlatform::GrpcTypes;
namespace fs = std::filesystem;

namespace {

// Each chunk carries at most this many data bytes, well below the channel's 4 MiB message limit.
constexpr std::size_t kChunkBytes = 1024 * 1024;
constexpr std::size_t kMaxModelFiles = 20000;
constexpr uint64_t kMaxModelBytes = 16ull * 1024 * 1024 * 1024;
constexpr std::size_t kMaxModelNameBytes = 128;
constexpr std::size_t kMaxRelativePathBytes = 512;

constexpr char kModelUploadAborted[] = "model upload cancelled or source file could not be read";
constexpr char kBrokenOffByCenter[] = "the center broke off the transfer";

// The center takes names and paths as UTF-8 text; a file name on disk is only bytes.
bool isValidUtf8(const std::string &text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        uint32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The name becomes a folder on the center: one path element, no drive.
bool isValidModelName(const std::string &name) {
    if (name.empty() || name.size() > kMaxModelNameBytes) return false;
    if (name.find_first_of("/\\") != std::string::npos) return false;
    const auto first = static_cast<unsigned char>(name[0]);
    if (name.size() >= 2 && first < 0x80 && std::isalpha(first) && name[1] == ':') return false;
    return name != "." && name != ".." && isValidUtf8(name);
}

struct ModelFile {
    std::string fullPath;
    std::string relativePath; // UTF-8, "/" separators
    uint64_t size = 0;
};

struct ModelFileList {
    std::vector<ModelFile> files;
    uint64_t totalBytes = 0;
};

gt::Status cannotEnumerate(const std::error_code &error) {
    return {-1, "cannot enumerate model directory: " + error.message()};
}

// Walks the whole tree once, before anything is sent, so that the first chunk can carry the total and every limit
// is checked while nothing is open on the center.
gt::Status listModelFiles(const std::string &modelDir, ModelFileList &list) {
    std::error_code error;
    const fs::path root(modelDir);
    if (!fs::is_directory(root, error)) return {-1, "model directory not found"};

    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error) return cannotEnumerate(error);
    const std::string &rootText = root.native();
    for (const fs::recursive_directory_iterator end; it != end;) {
        const fs::directory_entry &entry = *it;
        const fs::file_status status = entry.symlink_status(error);
        if (error) return cannotEnumerate(error);
        if (fs::is_symlink(status)) return {-1, "model directory contains a symbolic link"};
        if (fs::is_regular_file(status)) {
            // Entries are the root joined with their relative part, so the prefix comes off as it stands.
            std::string relative = entry.path().native().substr(rootText.size());
            if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
            std::replace(relative.begin(), relative.end(), '\\', '/');
            if (relative.empty() || relative.size() > kMaxRelativePathBytes || !isValidUtf8(relative))
                return {-1, "model file path is invalid or too long"};
            const uint64_t size = fs::file_size(entry.path(), error);
            if (error || size > kMaxModelBytes - list.totalBytes) return {-1, "model directory is too large"};
            list.totalBytes += size;
            list.files.push_back({entry.path().native(), std::move(relative), size});
            if (list.files.size() > kMaxModelFiles) return {-1, "model directory contains too many files"};
        } else if (!fs::is_directory(status)) {
            return {-1, "model directory contains a non-regular file"};
        }
        it.increment(error);
        if (error) return cannotEnumerate(error);
    }
    return {0, ""};
}

// A local file read as raw bytes through the transfer buffer.
class SourceFile {
public:
    explicit SourceFile(const std::string &path, int extraFlags = 0)
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags)) {}
    ~SourceFile() {
        if (fd >= 0) ::close(fd);
    }
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    bool isOpen() const { return fd >= 0; }
    // The size of a regular file, or nothing for anything else (a folder opens too, but cannot be read).
    bool regularSize(uint64_t &size) const {
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
        size = static_cast<uint64_t>(info.st_size);
        return true;
    }
    // Fills the buffer as far as the file goes: 0 at its end, -1 on a read error.
    long read(char *buffer, std::size_t capacity) {
        std::size_t filled = 0;
        while (filled < capacity && !ended) {
            const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            ended = n == 0;
            filled += static_cast<std::size_t>(n);
        }
        return static_cast<long>(filled);
    }
    // The last read met the end, so a small file costs no extra read to learn it.
    bool atEnd() const { return ended; }

private:
    int fd;
    bool ended = false;
};

// A transfer that failed in transport, not by the caller's cancel. A center that cancels the call (it broke off, or
// it is shutting down) says "cancelled" in gRPC's words, which would read as the user's own cancel; a center that is
// gone is named unavailable whatever text its transport gave, so that the message table calls it unreachable.
gt::Status transferTransportFailure(const grpc::Status &transport) {
    switch (transport.error_code()) {
    case grpc::StatusCode::CANCELLED:
        return {-1, kBrokenOffByCenter};
    case grpc::StatusCode::UNAVAILABLE:
        return {-1, "unavailable: " + transport.error_message()};
    default:
        return {-1, transport.error_message()};
    }
}

bool askCancel(const CenterClient::TransferCancel &cancel) {
    return cancel && cancel();
}

// One client-stream upload: the call with its cancel watch, the transfer buffer, and the data bytes sent so far.
// Once it has failed nothing more is written; finish() then closes the call either way. A write that fails by itself
// is the transport's failure (a center that went away) and leaves its reason to the call's status; only abort()
// and the cancel watch make the upload an aborted one.
template <class Chunk, class Reply> class ChunkUpload {
public:
    using Open = std::unique_ptr<grpc::ClientWriter<Chunk>> (CenterService::Stub::*)(grpc::ClientContext *, Reply *);

    ChunkUpload(CenterService::Stub &stub, Open open, const CenterClient::TransferProgress &progress,
                const CenterClient::TransferCancel &cancel)
        : watch(context, cancel)
        , writer((stub.*open)(&context, &reply))
        , progress(progress)
        , cancel(cancel) {}

    char *buffer() { return data.get(); }
    bool failed() const { return broken; }

    // A chunk without data: an empty file's.
    void write(const Chunk &chunk) { broken = broken || !writer->Write(chunk); }
    // The final chunk. Whether it went through is left to the call's status: a center that broke off answers so.
    void writeLast(const Chunk &chunk) { writer->Write(chunk); }
    // A chunk carrying `size` bytes of the buffer; then progress against `total`, then the cancel query.
    void writeData(const Chunk &chunk, uint64_t size, uint64_t total) {
        write(chunk);
        if (broken) return;
        sent += size;
        if (progress) progress(sent, total);
        if (askCancel(cancel)) abort();
    }
    // The source cannot be read, or the caller cancelled: the center sees a cancelled call.
    void abort() {
        context.TryCancel();
        broken = true;
        stopped = true;
    }
    // The transport's status; `aborted` also covers a cancel that the watch caught while the call waited.
    grpc::Status finish(bool &aborted) {
        writer->WritesDone();
        const grpc::Status status = writer->Finish();
        watch.stop();
        aborted = stopped || watch.fired();
        return status;
    }

    Reply reply;

private:
    grpc::ClientContext context;
    CancelWatch watch;
    std::unique_ptr<grpc::ClientWriter<Chunk>> writer;
    std::unique_ptr<char[]> data = std::make_unique<char[]>(kChunkBytes);
    const CenterClient::TransferProgress &progress;
    const CenterClient::TransferCancel &cancel;
    uint64_t sent = 0;
    bool broken = false;
    bool stopped = false;
};

template <class Field> void addTexts(const std::vector<std::string> &texts, Field *field) {
    field->Reserve(static_cast<int>(texts.size()));
    for (const std::string &text : texts) *field->Add() = text;
}

} // namespace

CenterClient::Status CenterClient::uploadAlgorithmModel(const std::string &modelDir, const std::string &modelName,
                                                        bool overwrite, std::string &modelPath, uint64_t &received,
                                                        uint64_t &fileCount, const TransferProgress &progress,
                                                        const TransferCancel &cancel, int32_t algorithmType) {
    modelPath.clear();
    received = 0;
    fileCount = 0;
    if (!d->stub) return {-1, "stub not ready"};
    if (!isValidModelName(modelName)) return {-1, "invalid model name"};
    ModelFileList list;
    if (Status walked = listModelFiles(modelDir, list); walked.code != 0) return walked;
    if (list.files.empty()) return {-1, "model directory contains no files"};
    // Byte order: the center sees the same sequence whatever the platform's collation.
    std::sort(list.files.begin(), list.files.end(),
              [](const ModelFile &a, const ModelFile &b) { return a.relativePath < b.relativePath; });

    ChunkUpload<UploadModelChunk, UploadModelResponse> upload(*d->stub, &CenterService::Stub::UploadAlgorithmModel,
                                                              progress, cancel);
    UploadModelChunk chunk;
    bool first = true;
    const auto startChunk = [&](const ModelFile &file) {
        chunk.Clear();
        chunk.set_relative_path(file.relativePath);
        if (!first) return;
        chunk.set_model_name(modelName);
        chunk.set_algorithm_type(algorithmType);
        chunk.set_total_size(list.totalBytes);
        chunk.set_overwrite(overwrite);
        first = false;
    };

    for (auto file = list.files.begin(); file != list.files.end() && !upload.failed(); ++file) {
        // No link is followed here either: the walk refused them, and a file swapped for one since stays refused.
        SourceFile source(file->fullPath, O_NOFOLLOW);
        bool produced = false;
        while (!upload.failed()) {
            const long n = source.isOpen() ? source.read(upload.buffer(), kChunkBytes) : -1;
            if (n < 0) {
                upload.abort();
            } else if (n == 0) {
                // An empty file still exists on the center: one chunk that names it.
                if (!produced) {
                    startChunk(*file);
                    upload.write(chunk);
                }
                break;
            } else {
                produced = true;
                startChunk(*file);
                chunk.set_data(upload.buffer(), static_cast<std::size_t>(n));
                upload.writeData(chunk, static_cast<uint64_t>(n), list.totalBytes);
                if (source.atEnd()) break;
            }
        }
    }
    if (!upload.failed()) {
        chunk.Clear();
        chunk.set_last(true);
        upload.writeLast(chunk);
    }
    bool aborted = false;
    const grpc::Status transport = upload.finish(aborted);

    if (aborted) return {-2, kModelUploadAborted};
    if (!transport.ok()) return transferTransportFailure(transport);
    modelPath = upload.reply.model_path();
    received = upload.reply.received();
    fileCount = upload.reply.file_count();
    return replyStatus(upload.reply);
}

CenterClient::Status
CenterClient::exportLogsData(uint64_t startMs, uint64_t endMs, const std::vector<std::string> &categories,
                             bool clearAfter, const std::vector<std::string> &cameras,
                             const std::vector<std::string> &extensions, const std::vector<std::string> &algorithms,
                             const std::string &resultStatus, const ExportSink &sink, const TransferCancel &cancel,
                             uint64_t *fileCount, uint64_t *totalBytes) {
    if (!d->stub) return {-1, "stub not ready"};
    ExportLogsDataRequest request;
    request.set_start_ms(startMs);
    request.set_end_ms(endMs);
    addTexts(categories, request.mutable_categories());
    request.set_clear_after(clearAfter);
    addTexts(cameras, request.mutable_cameras());
    addTexts(extensions, request.mutable_extensions());
    addTexts(algorithms, request.mutable_algorithms());
    request.set_result_status(resultStatus);

    grpc::ClientContext context;
    CancelWatch watch(context, cancel);
    const auto reader = d->stub->ExportLogsData(&context, request);
    ExportChunk chunk;
    bool first = true;
    bool cancelled = false;
    bool sinkFailed = false;
    // The stream's end alone ends the archive; the chunks' own "last" flag is not needed for that.
    while (reader->Read(&chunk)) {
        if (first) {
            if (fileCount) *fileCount = chunk.file_count();
            if (totalBytes) *totalBytes = chunk.total_bytes();
            first = false;
        }
        const std::string &data = chunk.data();
        if (!data.empty() && sink && !sink(data.data(), data.size())) {
            context.TryCancel();
            sinkFailed = true;
            break;
        }
        if (askCancel(cancel)) {
            context.TryCancel();
            cancelled = true;
            break;
        }
    }
    const grpc::Status transport = reader->Finish();
    watch.stop();

    if (sinkFailed) return {-1, "write failed"};
    if (cancelled || watch.fired()) return {-2, "cancelled"};
    if (!transport.ok()) return transferTransportFailure(transport);
    return {0, ""};
}

CenterClient::Status CenterClient::uploadUpgradePackage(const std::string &packagePath, const std::string &fileName,
                                                        const std::string &sha256, std::string &uploadId,
                                                        uint64_t &received, const TransferProgress &progress,
                                                        const TransferCancel &cancel) {
    uploadId.clear();
    received = 0;
    if (!d->stub) return {-1, "stub not ready"};
    SourceFile source(packagePath);
    uint64_t total = 0;
    if (!source.regularSize(total)) return {-1, "cannot open package file"};

    ChunkUpload<UploadUpgradeChunk, UploadUpgradeAck> upload(*d->stub, &CenterService::Stub::UploadUpgradePackage,
                                                             progress, cancel);
    UploadUpgradeChunk chunk;
    bool first = true;
    bool unreadable = false;
    const auto startChunk = [&] {
        chunk.Clear();
        if (!first) return;
        chunk.set_file_name(fileName);
        chunk.set_total_size(total);
        first = false;
    };

    while (!upload.failed()) {
        const long n = source.read(upload.buffer(), kChunkBytes);
        if (n < 0) {
            unreadable = true;
            upload.abort();
            break;
        }
        if (n == 0) break;
        startChunk();
        chunk.set_data(upload.buffer(), static_cast<std::size_t>(n));
        upload.writeData(chunk, static_cast<uint64_t>(n), total);
        if (source.atEnd()) break;
    }
    if (!upload.failed()) {
        startChunk(); // an empty package names itself in the final chunk
        chunk.set_sha256(sha256);
        chunk.set_last(true);
        upload.writeLast(chunk);
    }
    bool aborted = false;
    const grpc::Status transport = upload.finish(aborted);

    if (unreadable) return {-1, "cannot read package file"};
    if (aborted) return {-2, "cancelled"};
    if (!transport.ok()) return transferTransportFailure(transport);
    uploadId = upload.reply.upload_id();
    received = upload.reply.received();
    return replyStatus(upload.reply);
}

} // namespace algPlatformGrpc
