// The one writer in the places that users and administrators have: links, names as long as a folder entry may be,
// files made read-only, another user's file saved by root, a disk that is full or read-only, a folder that is
// missing, and other processes saving the same file at the same time. Each save lands as the user expects, or fails
// at once for its own reason.
//
// Rights are tried as the unprivileged user "nobody" (a child process drops to it when the test runs as root); full
// and read-only disks are a small tmpfs in a mount namespace of a child's own, so nothing outside the test sees them.

#include "outside/FileWrite.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using rq6outside::FileFailure;
using rq6test::inChild;
using rq6test::kNobody;

// Opens through links, so reading a link gives the bytes of the file it names. A file that is
// missing or cannot be opened reads as "", just like an empty one; callers therefore compare with
// text that is not empty.
std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets a scene with a plain stream instead of the writer under test, so a fault there cannot hide
// in the preparation. The stream closes on return, which puts the bytes in the file before the
// caller's next step.
bool put(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return bool(out << bytes);
}

// Skips just the two standard entries, so a leftover temporary shows up even if its name starts
// with a dot. A folder that cannot be opened gives the same empty set as an empty one.
std::set<std::string> namesIn(const std::string &folder) {
    std::set<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// lstat looks at the entry itself: a dangling link still counts as a link, while a missing path or
// a regular file gives false. stat would follow the link and could not tell the two apart.
bool isLink(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// "" when the save did what was expected; otherwise what it did instead.
std::string expectSaved(const std::string &path, const std::string &bytes) {
    // Success needs two things: the writer says yes, and reading the same path back gives exactly
    // the bytes. The path may be a link, since the read follows it.
    FileFailure failure;
    if (!rq6outside::writeFileWhole(path, bytes, &failure)) return "refused: " + failure.what;
    return readAll(path) == bytes ? "" : "saved, but the file reads otherwise";
}

// Takes the outcome of a call already made, so one check serves whole saves, records and folders.
// The failure must stay a reference: callers write the call and its failure into one argument
// list, and only a reference shows what the call filled in, whichever argument is evaluated first.
std::string expectRefused(bool ok, const FileFailure &failure, int code) {
    if (ok) return "saved";
    if (failure.code != code) return "refused for another reason: " + failure.what;
    return "";
}

// A whole save and an append over a file its owner made read-only are refused, whoever runs them (root too), and the
// file keeps its bytes and its rights.
std::string readOnlyFileIsRefusedAndKept(const std::string &folder) {
    const std::string path = folder + "/mine.conf";
    // The bytes go in before the rights are taken away; afterwards an unprivileged user could no
    // longer open the file for writing.
    put(path, "kept");
    ::chmod(path.c_str(), 0444);
    FileFailure failure;
    const bool ok = rq6outside::writeFileWhole(path, "replaced", &failure);
    if (std::string why = expectRefused(ok, failure, EACCES); !why.empty()) return why;
    // The same failure object is used again, so the whole save had to be judged before this call.
    const bool logged = rq6outside::appendRecord(path, "record", &failure);
    if (std::string why = expectRefused(logged, failure, EACCES); !why.empty()) return "log " + why;
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100444 becomes 0444.
    if ((info.st_mode & 07777) != 0444) return "the rights changed";
    return readAll(path) == "kept" ? std::string() : std::string("the file changed");
}

// One row of the table: the test runs check in a new folder and prints name when it fails. A row
// that leaves out the last field runs for any user.
struct Place {
    const char *name;
    // Given a fresh folder (0777, so that "nobody" may use it); "" when all went as the user expects.
    std::function<std::string(const std::string &folder)> check;
    // Set for rows that give files away, mount a disk or check root's own treatment. Without root
    // the test prints that it passed them over and does not fail.
    bool needsRoot = false;
};

// Each check builds its own scene in the folder it is given and returns at the first surprise, so
// rows do not depend on their order and a new one can go anywhere.
std::vector<Place> oddPlaces() {
    return {
        {"a link to the file: the file it names is replaced and the link stays",
         [](const std::string &folder) -> std::string {
             // The scene is a chain: chain.conf names folder-link/link.conf, folder-link names
             // this same folder, and link.conf names real.conf. A save to chain.conf thus has to
             // follow a link at the end of the path and one in the middle. Relative targets count
             // from the folder that holds the link, not from the working folder.
             put(folder + "/real.conf", "old");
             ::symlink("real.conf", (folder + "/link.conf").c_str());
             ::symlink(folder.c_str(), (folder + "/folder-link").c_str());
             ::symlink("folder-link/link.conf", (folder + "/chain.conf").c_str());
             if (std::string why = expectSaved(folder + "/link.conf", "new"); !why.empty()) return why;
             // Other bytes than the first save, so that finding "newer" in real.conf proves this
             // second save landed and not just the one before.
             if (std::string why = expectSaved(folder + "/chain.conf", "newer"); !why.empty()) return why;
             if (!isLink(folder + "/link.conf") || !isLink(folder + "/chain.conf")) return "a link was replaced by a file";
             if (readAll(folder + "/real.conf") != "newer") return "the file the links name was not replaced";
             FileFailure failure;
             if (!rq6outside::appendRecord(folder + "/link.conf", "record", &failure)) return "log refused: " + failure.what;
             // The file ended in "newer" without a line break. The record must start on a line of
             // its own, so a break is expected before it as well as after it: "newer", break,
             // "record", break.
             if (!isLink(folder + "/link.conf") || readAll(folder + "/real.conf") != "newer\nrecord\n")
                 return "the record did not go to the file the link names";
             return "";
         }},
        {"a link planted under a name the program gives a file of a data set: replaced, never written through",
         [](const std::string &folder) -> std::string {
             put(folder + "/victim", "keep me");
             ::symlink("victim", (folder + "/merged.pcd").c_str());
             FileFailure failure;
             // ReplaceEntry is the opposite of the row above: the name itself is replaced,
             // whatever it links to. The mode is spelled out only because the target comes after
             // it in the argument list.
             if (!rq6outside::writeFileWhole(folder + "/merged.pcd", "cloud", &failure, 0644,
                                             rq6outside::FileReplacer::Target::ReplaceEntry))
                 return "refused: " + failure.what;
             // Both halves are needed: the read follows links, so a write through the link would
             // also read "cloud" here. Only the link test tells the cases apart, and the next line
             // then checks the victim's bytes.
             if (isLink(folder + "/merged.pcd") || readAll(folder + "/merged.pcd") != "cloud") return "the link stayed";
             return readAll(folder + "/victim") == "keep me" ? "" : "written through the link";
         }},
        {"a link to a file not made yet: the save makes it",
         [](const std::string &folder) -> std::string {
             ::symlink("made-by-save", (folder + "/dangling").c_str());
             if (std::string why = expectSaved(folder + "/dangling", "made"); !why.empty()) return why;
             // The read names the target directly, which shows that the file was made under the
             // name the link gives and not somewhere else.
             return isLink(folder + "/dangling") && readAll(folder + "/made-by-save") == "made" ? "" : "the link was replaced";
         }},
        {"links in a loop: refused as such",
         [](const std::string &folder) -> std::string {
             ::symlink("b", (folder + "/a").c_str());
             ::symlink("a", (folder + "/b").c_str());
             FileFailure failure;
             // a names b and b names a, so following them has no end. The writer must report ELOOP
             // and may not settle the matter by replacing one of the links, which the last line
             // checks.
             const bool ok = rq6outside::writeFileWhole(folder + "/a", "x", &failure);
             if (std::string why = expectRefused(ok, failure, ELOOP); !why.empty()) return why;
             return isLink(folder + "/a") && isLink(folder + "/b") ? "" : "a link of the loop was replaced";
         }},
        {"a name of 255 bytes (85 CJK characters)",
         [](const std::string &folder) -> std::string {
             std::string name;
             // The character takes three bytes in UTF-8, so 85 of them make 255, the longest entry
             // name usual Linux file systems allow. A temporary named by adding anything to this
             // name would be too long, and the save would fail.
             for (int i = 0; i < 85; ++i) name += "設";
             if (std::string why = expectSaved(folder + "/" + name, "long"); !why.empty()) return why;
             // The first save made the file; this one replaces it, so both ways are tried with the
             // longest name.
             if (std::string why = expectSaved(folder + "/" + name, "longer"); !why.empty()) return why;
             return namesIn(folder) == std::set<std::string>{name} ? "" : "something else was left in the folder";
         }},
        {"a name longer than a folder entry may be: refused at once as too long",
         [](const std::string &folder) -> std::string {
             FileFailure failure;
             // One byte over the limit of 255.
             const bool ok = rq6outside::writeFileWhole(folder + "/" + std::string(256, 'n'), "x", &failure);
             if (std::string why = expectRefused(ok, failure, ENAMETOOLONG); !why.empty()) return why;
             // The name that is too long stands in the middle of the path here, so the refusal
             // must come from a folder on the way and not from the last one.
             const bool made = rq6outside::makeFolders(folder + "/" + std::string(256, 'd') + "/inner", &failure);
             if (std::string why = expectRefused(made, failure, ENAMETOOLONG); !why.empty()) return "folder " + why;
             return namesIn(folder).empty() ? "" : "something was left in the folder";
         }},
        {"a folder that is missing: the save says so, and the folder can be made",
         [](const std::string &folder) -> std::string {
             FileFailure failure;
             const std::string inner = folder + "/missing/deeper";
             const bool ok = rq6outside::writeFileWhole(inner + "/file", "x", &failure);
             // The save must not make missing folders on its own; that is left to makeFolders
             // further down.
             if (std::string why = expectRefused(ok, failure, ENOENT); !why.empty()) return why;
             put(folder + "/plain", "a file");
             // A plain file stands where a folder is needed, which is ENOTDIR and not the ENOENT
             // of a missing one.
             if (std::string why = expectRefused(rq6outside::makeFolders(folder + "/plain/inner", &failure), failure, ENOTDIR);
                 !why.empty())
                 return "a file in the way: " + why;
             // Called twice on purpose: the second call finds the folders there and must still
             // succeed.
             if (!rq6outside::makeFolders(inner, &failure) || !rq6outside::makeFolders(inner, &failure))
                 return "folder not made: " + failure.what;
             // makeNewFolder differs from makeFolders in just this: a folder that already exists
             // is a refusal with EEXIST.
             if (std::string why = expectRefused(rq6outside::makeNewFolder(inner, &failure), failure, EEXIST); !why.empty())
                 return "a folder that is there taken as new: " + why;
             return expectSaved(inner + "/file", "x");
         }},
        {"a file its owner made read-only: refused as not writable, and kept",
         [](const std::string &folder) -> std::string {
             // The change of user happens in a child, because a process that gave up root could
             // not take it back for the rows that follow or for the clean-up.
             return inChild([folder] { return readOnlyFileIsRefusedAndKept(folder); }, true);
         }},
        {"as root, a file its owner made read-only: refused as for any user, and kept",
         [](const std::string &folder) -> std::string { return readOnlyFileIsRefusedAndKept(folder); }, true},
        {"a folder the user may not write: refused as not allowed",
         [](const std::string &folder) -> std::string {
             ::mkdir((folder + "/closed").c_str(), 0555);
             // Permission bits do not hold root back, so as root this folder would take the file
             // after all. The parent makes the folder, and the child tries it with an ordinary
             // user's rights.
             return inChild([folder] {
                 FileFailure failure;
                 const bool ok = rq6outside::writeFileWhole(folder + "/closed/file", "x", &failure);
                 if (std::string why = expectRefused(ok, failure, EACCES); !why.empty()) return why;
                 const bool made = rq6outside::makeFolders(folder + "/closed/inner", &failure);
                 return expectRefused(made, failure, EACCES);
             }, true);
         }},
        {"another user's file saved by root: it stays theirs, with its rights",
         [](const std::string &folder) -> std::string {
             const std::string path = folder + "/theirs.conf";
             put(path, "old");
             ::chown(path.c_str(), kNobody, kNobody);
             ::chmod(path.c_str(), 0640);
             // Root may read a 0640 file of another user, so the read inside expectSaved works
             // here.
             if (std::string why = expectSaved(path, "new"); !why.empty()) return why;
             struct stat info {};
             ::stat(path.c_str(), &info);
             // A file that root newly creates belongs to root. A save that puts a new file in the
             // old one's place must hand over owner and group, or the user is locked out of their
             // own settings.
             if (info.st_uid != kNobody || info.st_gid != kNobody) return "the file became root's";
             return (info.st_mode & 07777) == 0640 ? "" : "the rights changed";
         },
         true},
        {"a full disk: refused as full, the file kept, no temporary left",
         [](const std::string &folder) -> std::string {
             return inChild([folder] {
                 // Leaves a disk at folder that already holds "before" and "~filler". When it
                 // cannot be set up, its reason is returned as this row's failure.
                 if (std::string why = rq6test::failingDisk(folder, false); !why.empty()) return why;
                 FileFailure failure;
                 // The text must be larger than the room left on the disk, or the save would
                 // succeed. The old file is there to be lost if a writer empties it before it
                 // knows that the new bytes fit.
                 const bool ok = rq6outside::writeFileWhole(folder + "/before", std::string(20000, 'n'), &failure);
                 if (std::string why = expectRefused(ok, failure, ENOSPC); !why.empty()) return why;
                 // Written as std::string because the lambda declares no return type: its returns
                 // must all have one type, and a bare literal would not compile beside them.
                 if (readAll(folder + "/before") != "what was there") return std::string("the file changed");
                 // Looked up inside the child: the disk is mounted in its namespace only, and the
                 // parent would see the bare folder beneath. A third name would be a leftover
                 // temporary.
                 return namesIn(folder) == std::set<std::string>{"before", "~filler"} ? std::string()
                                                                                    : std::string("a temporary was left");
             }, false, true);
         },
         true},
        {"a read-only disk: files and folders refused as read-only",
         [](const std::string &folder) -> std::string {
             return inChild([folder] {
                 if (std::string why = rq6test::failingDisk(folder, true); !why.empty()) return why;
                 FileFailure failure;
                 const bool ok = rq6outside::writeFileWhole(folder + "/before", "new", &failure);
                 if (std::string why = expectRefused(ok, failure, EROFS); !why.empty()) return why;
                 const bool made = rq6outside::makeNewFolder(folder + "/export/RQ6_Frame", &failure);
                 if (std::string why = expectRefused(made, failure, EROFS); !why.empty()) return "folder " + why;
                 // The code alone would not tell the user which folder is meant. The search is for
                 // a part of the text, so a message naming the folder inside export passes too.
                 return failure.what.find(folder + "/export") != std::string::npos
                            ? std::string()
                            : "the failure does not name the folder: " + failure.what;
             }, false, true);
         },
         true},
        {"three processes saving one file many times: every save lands, the file is one save's whole",
         [](const std::string &folder) -> std::string {
             const std::string path = folder + "/shared.json";
             // Makes 900 saves in all, enough for the processes to get in each other's way many
             // times.
             constexpr int kWriters = 3, kSaves = 300;
             std::vector<pid_t> writers;
             for (int w = 0; w < kWriters; ++w) {
                 const pid_t child = ::fork();
                 if (child == 0) {
                     // Each writer has its own letter and its own length: 40000 of a, 40001 of b,
                     // 40002 of c. The final file therefore tells which save it came from and
                     // whether it is complete.
                     const std::string bytes(40000 + w, char('a' + w));
                     // The child counts its failures and passes them on only as its exit code. It
                     // leaves by _exit, so it neither runs the rest of the tests nor flushes
                     // output buffers copied from the parent.
                     int failed = 0;
                     for (int i = 0; i < kSaves; ++i) failed += rq6outside::writeFileWhole(path, bytes) ? 0 : 1;
                     ::_exit(failed > 0 ? 1 : 0);
                 }
                 writers.push_back(child);
             }
             std::string why;
             // All writers must have ended before the file is read and the folder listed; a save
             // still going on would have its temporary there rightly.
             for (const pid_t child : writers) {
                 int status = 0;
                 ::waitpid(child, &status, 0);
                 // A writer killed by a signal has no exit code and counts as failed as well.
                 if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) why = "a writer's save failed";
             }
             const std::string last = readAll(path);
             // The empty test comes first because front needs a character. Then every byte must
             // equal the first, which rules out a mix of writers, and the length must fit the
             // letter: a file starting with c must hold 40000 + 2 bytes. A b file cut to 40000
             // bytes is all one letter but still fails, as 40001 are due.
             if (last.empty() || last.size() < 40000 || last != std::string(last.size(), last.front()) ||
                 last.size() != 40000u + std::size_t(last.front() - 'a'))
                 why += " the file is not one save's whole";
             if (namesIn(folder) != std::set<std::string>{"shared.json"}) why += " a temporary was left";
             return why;
         }},
    };
}

TEST(FileWrite, OddPlacesAreSavedAsTheUserExpectsOrRefusedForTheirOwnReason) {
    for (const Place &place : oddPlaces()) {
        SCOPED_TRACE(place.name);
        if (place.needsRoot && ::geteuid() != 0) {
            std::cout << "not root, passed over: " << place.name << std::endl;
            continue;
        }
        // mkdtemp writes the chosen name over the X's, so the array must be writable and made anew
        // for each row.
        char pattern[] = "/tmp/rq6-file-write-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // mkdtemp gives the folder mode 0700, which would shut out "nobody"; the chmod that
        // follows opens it.
        const std::string folder = pattern;
        ::chmod(folder.c_str(), 0777);
        // EXPECT and not ASSERT: after a failed row the folder is still removed and the remaining
        // rows still run.
        EXPECT_EQ(place.check(folder), "");
        ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
}

// A folder another user may write (the program's own, by default) where that user planted links to root's files: a
// link of anyone but the program's user or root is refused, as the file or as a folder on the way, for records and
// whole files alike; nothing lands where it leads, not even a temporary.
struct PlantedLink {
    const char *name;
    // Given the folder, and "victim" in it: a folder of root's with "root.conf" ("root's"). "" when all went well.
    std::function<std::string(const std::string &folder, const std::string &victim)> check;
    bool followed = false; // root's file is meant to change
};

// lchown gives away the link itself, where chown would follow it and change the owner of root's
// file. Giving a link to another user takes root. The target is stored as written, so a relative
// one counts from the link's folder.
std::string plantLink(const std::string &target, const std::string &link, uid_t owner) {
    if (::symlink(target.c_str(), link.c_str()) != 0 || ::lchown(link.c_str(), owner, owner) != 0)
        return "cannot plant " + link + ": " + std::strerror(errno);
    return "";
}

// EACCES alone could be an ordinary lack of rights, so the text of the refusal must match too; it
// shows that the link's owner was the reason. The failure is a reference for the same reason as in
// expectRefused.
std::string expectForeignLink(bool ok, const FileFailure &failure) {
    if (ok) return "written through the link";
    if (failure.code != EACCES || failure.system != rq6outside::kForeignLinkText)
        return "refused for another reason: " + failure.what;
    return "";
}

// The checks look at the answers and at the link. That root's file and folder stayed as they were
// is checked by the test afterwards, for each row not marked as followed.
std::vector<PlantedLink> plantedLinks() {
    return {
        {"the log file as another user's link to root's file: no record appended",
         [](const std::string &folder, const std::string &victim) -> std::string {
             ::mkdir((folder + "/logs").c_str(), 0777);
             if (std::string why = plantLink(victim + "/root.conf", folder + "/logs/rq6.log", kNobody); !why.empty())
                 return why;
             FileFailure failure;
             return expectForeignLink(rq6outside::appendRecord(folder + "/logs/rq6.log", "record", &failure), failure);
         }},
        {"a whole save over another user's link: refused, the file it names kept, no temporary beside it",
         [](const std::string &folder, const std::string &victim) -> std::string {
             if (std::string why = plantLink(victim + "/root.conf", folder + "/result.json", kNobody); !why.empty())
                 return why;
             FileFailure failure;
             if (std::string why =
                     expectForeignLink(rq6outside::writeFileWhole(folder + "/result.json", "saved", &failure), failure);
                 !why.empty())
                 return why;
             // The streamed way is tried by itself: the refusal must already come from open,
             // before there are bytes to write.
             rq6outside::FileReplacer streamed(folder + "/result.json");
             if (streamed.open() || streamed.failure().system != rq6outside::kForeignLinkText)
                 return "a streamed save was not refused: " + streamed.failure().what;
             return isLink(folder + "/result.json") ? "" : "the link was replaced";
         }},
        {"another user's link as a folder on the way: every writer refuses it",
         [](const std::string &folder, const std::string &victim) -> std::string {
             if (std::string why = plantLink(victim, folder + "/logs", kNobody); !why.empty()) return why;
             FileFailure failure;
             using Target = rq6outside::FileReplacer::Target;
             // The writers share one failure, caught by reference; each call fills it anew and is
             // judged before the next one runs. Between them they cover files that exist, files to
             // be made and missing folders two levels deep, all behind the same link.
             const std::vector<std::pair<const char *, std::function<bool()>>> writes = {
                 {"record", [&] { return rq6outside::appendRecord(folder + "/logs/rq6.log", "record", &failure); }},
                 {"whole file", [&] { return rq6outside::writeFileWhole(folder + "/logs/root.conf", "x", &failure); }},
                 {"new file",
                  [&] {
                      return rq6outside::writeFileWhole(folder + "/logs/new", "x", &failure, 0644, Target::CreateNew);
                  }},
                 {"entry",
                  [&] {
                      // ReplaceEntry replaces a link only as the last name of the path. Here the
                      // link is a folder on the way, so it must be refused like the others.
                      return rq6outside::writeFileWhole(folder + "/logs/root.conf", "x", &failure, 0644,
                                                        Target::ReplaceEntry);
                  }},
                 {"folder", [&] { return rq6outside::makeFolders(folder + "/logs/deeper/still", &failure); }},
                 {"link inside the link",
                  [&] { return rq6outside::writeFileWhole(folder + "/logs/../logs/root.conf", "x", &failure); }},
             };
             for (const auto &[what, write] : writes)
                 if (std::string why = expectForeignLink(write(), failure); !why.empty())
                     return std::string(what) + ": " + why;
             return std::string();
         }},
        {"a link of the program's own user, also as a folder, is followed",
         [](const std::string &folder, const std::string &victim) -> std::string {
             if (std::string why = plantLink(victim, folder + "/own-folder", ::geteuid()); !why.empty()) return why;
             // Two links in a row: own.conf leads through own-folder into the victim folder, to
             // root.conf. Both belong to the user running the test, so both may be followed.
             if (std::string why = plantLink("own-folder/root.conf", folder + "/own.conf", ::geteuid()); !why.empty())
                 return why;
             if (std::string why = expectSaved(folder + "/own.conf", "saved"); !why.empty()) return why;
             FileFailure failure;
             if (!rq6outside::appendRecord(folder + "/own.conf", "record", &failure))
                 return "log refused: " + failure.what;
             // Read at the real path and not through the links, which proves where the save and
             // the record went.
             if (readAll(victim + "/root.conf") != "saved\nrecord\n")
                 return std::string("not written where the links lead");
             return isLink(folder + "/own.conf") ? "" : "the link was replaced";
         },
         true},
        {"another user's link where the program names a file itself: the entry is replaced as before",
         [](const std::string &folder, const std::string &victim) -> std::string {
             if (std::string why = plantLink(victim + "/root.conf", folder + "/merged.pcd", kNobody); !why.empty())
                 return why;
             FileFailure failure;
             if (!rq6outside::writeFileWhole(folder + "/merged.pcd", "cloud", &failure, 0644,
                                             rq6outside::FileReplacer::Target::ReplaceEntry))
                 return "refused: " + failure.what;
             // The link belongs to another user, yet this is no refusal: replacing the entry does
             // not follow it. That root.conf kept its bytes is checked by the test after this
             // returns.
             return isLink(folder + "/merged.pcd") ? "the link stayed" : "";
         }},
    };
}

TEST(FileWrite, AsRootNothingIsWrittenThroughAnotherUsersLink) {
    // Skips the whole test and not single rows, since each row plants its links with plantLink.
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user is planted by root (lchown)";
    for (const PlantedLink &planted : plantedLinks()) {
        SCOPED_TRACE(planted.name);
        char pattern[] = "/tmp/rq6-file-write-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string folder = pattern;
        ::chmod(folder.c_str(), 0777);
        const std::string victim = folder + "/victim";
        ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
        // ASSERT, because a victim without its first bytes would make the comparison after the
        // check meaningless.
        ASSERT_TRUE(put(victim + "/root.conf", "root's"));
        EXPECT_EQ(planted.check(folder, victim), "");
        // Bytes and names are both compared: a temporary made beside root.conf and left there
        // would not change the file, but it would add a name.
        if (!planted.followed) {
            EXPECT_EQ(readAll(victim + "/root.conf"), "root's") << "root's file changed";
            EXPECT_EQ(namesIn(victim), std::set<std::string>{"root.conf"}) << "something landed where the link leads";
        }
        ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
}

} // namespace
