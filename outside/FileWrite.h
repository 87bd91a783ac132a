#pragma once

// The one way every program of the project puts a file on disk. A whole file is written to a temporary beside its
// target, every write, the flush and the sync are checked, and only then is it renamed over the target: a save lands
// whole or fails, and on failure the file that was there stays byte for byte and the temporary is gone. A record
// appended to a log is whole or absent, and always starts on a line of its own.
//
// Plain C++ over POSIX, so that the libraries use it as the client does. Failures come back as the operating
// system's own words ("No space left on device"), which the client turns into the user's through its error table.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace rq6outside {

struct FileFailure {
    int code = 0;       // errno of the call that failed
    std::string system; // the system's text for it ("No space left on device")
    std::string what;   // the step and the path that failed with the system's text, for the record
};

// What a write refused for a link of another user fails with, in the place of the system's text (the system has none):
// the client's error table gives it in the user's words.
extern const char kForeignLinkText[];

// Follows the links along `path` (the last entry's too when `followLast`), each only when it belongs to the user the
// program runs as or to root. A link of anyone else is refused, as a folder on the way or as the file itself: another
// user who may write the working folder plants `logs` or `logs/rq6.log` as a link to a file of root's, and root's
// program would write into that file. On success `path` names the same place with no link left on the way; on a
// refusal `failure` names the link and its owner. Every writer of this header goes through it.
bool followOwnLinks(std::string &path, bool followLast, FileFailure *failure, const std::string &step);

// Writes one file as a stream of chunks (an archive from a center, an encoded image) and puts it in place on commit.
// Until commit nothing at the target changes; a writer destroyed without commit removes its temporary.
//
// A path that is a link replaces the file the link names, so the link stays; a link of another user is refused (see
// followOwnLinks), as is one among the folders on the way for every target. A file that may not be written (its
// owner made it read-only) is refused, even for root; a replaced file keeps its owner, group and rights. The
// temporary is held (locked) from its creation until it is renamed or removed, so writers of one file in several
// threads or processes never take each other's for a leftover: each save lands whole, the last one stays.
class FileReplacer {
public:
    enum class Target {
        Replace,      // the new file replaces the file at the path, or the file a link there names
        CreateNew,    // the path must not exist yet; a file that appeared meanwhile is never replaced
        // The new file replaces whatever entry is at the path, a link included, and never writes through it: for the
        // files the programs name themselves inside a folder that comes from elsewhere (a data set), where a link
        // under that name was planted there rather than made by the user.
        ReplaceEntry,
    };

    // `mode` is used for a new file (the umask applies); a replaced file keeps the access rights it had.
    explicit FileReplacer(std::string path, mode_t mode = 0666, Target target = Target::Replace);
    ~FileReplacer();
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;

    bool open();
    bool write(const void *data, std::size_t size);
    bool write(const std::string &bytes) { return write(bytes.data(), bytes.size()); }
    // Syncs the temporary and moves it to the path. False (and nothing changed at the path) on any failure.
    bool commit();
    // Drops what was written; the path keeps what it had.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    int handle() const { return fd_; }
    const std::string &path() const { return path_; }
    const FileFailure &failure() const { return failure_; }

private:
    bool fail(const char *step, const std::string &where, int code);

    std::string path_;
    std::string file_; // the path with its links followed: the file that is replaced
    mode_t mode_;
    Target target_;
    std::string temporary_;
    int fd_ = -1;
    bool failed_ = false;
    FileFailure failure_;
};

// The whole of `bytes` as the file at `path` (see FileReplacer). On failure `failure` says why.
bool writeFileWhole(const std::string &path, const std::string &bytes, FileFailure *failure = nullptr,
                    mode_t mode = 0666, FileReplacer::Target target = FileReplacer::Target::Replace);

// Appends one record to a log file (created with `mode` when absent). A newline ends the record when it has none, and
// a file whose last record was cut by something else gets one first, so each record starts on its own line. A record
// that cannot be written whole is taken back out: the file ends as it was. An empty record only opens (creates) the
// log. Links are followed as for a whole file: only the program user's and root's.
bool appendRecord(const std::string &path, const std::string &record, FileFailure *failure = nullptr,
                  mode_t mode = 0644);

// Removes the temporaries that killed writes left in `folder` (a live writer's temporary is never touched), and those
// an earlier build left beside `targetName` when one is given. Writers call it themselves; it is public for the
// places that clean up folders they own.
void removeLeftoverTemporaries(const std::string &folder, const std::string &targetName = {});

// Makes this user's files in `folder` whose names start with `prefix` owner-only (the group's and others' rights taken
// away), never through a link: for files that hold secrets which an earlier build left readable to all, closed at every
// start before anything reads them.
void closeToOthers(const std::string &folder, const std::string &prefix);

// Whether `name` is the shape of a temporary that FileReplacer makes (short, whatever its target's name).
bool isTemporaryName(const std::string &name);

// Makes the folder and the folders above it that are missing (`mode` for each, the umask applies). On failure
// `failure` says which folder could not be made and why: not allowed, read-only, full, name too long, a file in the way.
bool makeFolders(const std::string &path, FileFailure *failure = nullptr, mode_t mode = 0777);
// As makeFolders, but the last folder must not exist yet: a folder of that name that is there already is refused.
bool makeNewFolder(const std::string &path, FileFailure *failure = nullptr, mode_t mode = 0777);

} // namespace rq6outside
