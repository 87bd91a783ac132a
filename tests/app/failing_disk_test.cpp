// Every writer of the programs against a disk that fails: full, with one page free, and read-only. Each must say that
// it failed, leave the file that was there byte for byte, and leave no temporary behind; once the disk is healthy
// again the next write works and starts clean.
//
// As root (CI) the folder is a 64 KB tmpfs of its own, filled or remounted read-only; otherwise a file-size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored) stands for the full disk and the folder's rights for the read-only one.

#include "FileBytes.h"
#include "TranslationTestEnvironment.h"
#include "WalkSupport.h"

#include "app/ConnectionWatch.h"
#include "app/PermissionDialogs.h"
#include "app/Permissions.h"
#include "app/SavedFiles.h"
#include "app/SelfCheck.h"
#include "app/SettingsStore.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "batch/EmbeddedSshTools.h"
#include "calibration/CalibrationDataSet.h"
#include "batch/HostKeyStore.h"
#include "batch/ParameterRuns.h"
#include "client/Logger.h"
#include "client/RecordFileSink.h"
#include "handeye/HandEyeSolve.h"
#include "live/CurrentFrameExport.h"
#include "outside/CheckedNumbers.h"
#include "outside/FileWrite.h"
#include "pages/docking/P3dParams.h"
#include "pointcloud/Calibration.h"
#include "pointcloud/PcdFile.h"
#include "pointcloud/XyzImage.h"
#include "tests/support/ChildProcess.h"

#include <QApplication>
#include <QFileInfo>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <spdlog/logger.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace rq6ui;

namespace {

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// environment, and the variable exists just to make the call happen.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_failing_disk_test", QStringLiteral("rq6 failing disk"), nullptr, 0, QStringLiteral("en-US"), {},
         rq6test::shippedTranslationFiles()}));

// Full leaves no room at all, OnePageFree lets 4096 bytes through so that a write can fail
// halfway, and ReadOnly refuses changes to the folder.
enum class Failure { Full, OnePageFree, ReadOnly };

const char *nameOf(Failure f) {
    switch (f) {
    case Failure::Full: return "full";
    case Failure::OnePageFree: return "one page free";
    case Failure::ReadOnly: return "read-only";
    }
    return "";
}

// More than a page, so that one free page cannot take it.
QByteArray bulk(int size, char seed) {
    // Uninitialized is fine because the first loop sets each byte. The same size and seed give the
    // same bytes, so results can be compared.
    QByteArray bytes(size, Qt::Uninitialized);
    // Steps through the alphabet by 7: with seed 3 the first bytes are 'd' (3), 'k' (10) and 'r'
    // (17).
    for (int i = 0; i < size; ++i) bytes[i] = char('a' + (seed + i * 7) % 26);
    // Puts a newline at 80, 161, 242 and so on, which makes lines of 80 letters.
    for (int i = 80; i < size; i += 81) bytes[i] = '\n';
    return bytes;
}

// Every file below `folder` with its bytes.
std::map<QString, QByteArray> snapshotOf(const QString &folder) {
    std::map<QString, QByteArray> files;
    // Hidden files count, because the writers' temporaries can start with a dot. Folders are not
    // recorded, so an empty folder left behind does not show.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The relative path is the key, so names do not depend on where the temporary folder lies.
        files[QDir(folder).relativeFilePath(path)] = readAll(path);
    }
    return files;
}

// A folder whose disk can be made to fail, and made healthy again.
class FailingFolder {
public:
    // Mounts a small tmpfs over the temporary folder. Without root, or when the mount is refused,
    // mounted stays false and fail() uses the limits of an ordinary user instead.
    FailingFolder() {
        mounted = ::geteuid() == 0 &&
                  ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    // Heals first, so that limits and rights are back to normal even when a test ended early. The
    // member dir is destroyed after this body and can then remove the bare folder.
    ~FailingFolder() {
        heal();
        // MNT_DETACH takes the mount away even while a file in it is still open.
        if (mounted) ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    bool isTmpfs() const { return mounted; }

    // Call heal() before failing again: with the file-size limit, a second call would read the
    // lowered limit into saved, and heal() could no longer restore the real one.
    void fail(Failure how) {
        failing = how;
        // An unprivileged run takes the write bit from the folders, which stops files from being
        // created, renamed or removed there.
        if (how == Failure::ReadOnly) {
            if (mounted)
                ::mount(nullptr, QFile::encodeName(path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
            else
                setRights(0555);
            return;
        }
        if (mounted) {
            // Filled to the last byte; one page given back for the second kind.
            const QByteArray filler = QFile::encodeName(filePath(QStringLiteral("~filler")));
            // The filler exists between fail() and heal(), so snapshots taken outside that span do
            // not contain it.
            const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const QByteArray block(4096, 'f');
            // Whole blocks go in until one is refused, then the loop below adds single bytes to
            // use up whatever a block no longer fitted into.
            while (::write(fd, block.constData(), size_t(block.size())) > 0) {
            }
            while (::write(fd, block.constData(), 1) > 0) {
            }
            if (how == Failure::OnePageFree) {
                // Cutting the filler by 4096 frees one page: a filler of 65536 bytes shrinks to
                // 61440.
                const off_t size = ::lseek(fd, 0, SEEK_END);
                (void)::ftruncate(fd, size > 4096 ? size - 4096 : 0);
            }
            ::close(fd);
        } else {
            // By default SIGXFSZ ends the process at the first write past the limit; ignored, it
            // lets that write fail with an error the writer can report.
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &saved);
            // Starts from the present limits and lowers just the soft one; with the hard limit
            // untouched, heal() can raise it again without privileges.
            rlimit limit = saved;
            // The limit applies to the size of each file and not to free space, so "one page free"
            // lets every file grow to 4096 bytes. It holds for the whole process, beyond this
            // folder too.
            limit.rlim_cur = how == Failure::Full ? 0 : 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    }

    // Undoes the last fail() and does nothing when there is none, so the destructor may call it
    // after a test already has.
    void heal() {
        if (!failing) return;
        if (*failing == Failure::ReadOnly) {
            // Remounting without MS_RDONLY makes the file system writable again and keeps its
            // files.
            if (mounted) ::mount(nullptr, QFile::encodeName(path()).constData(), nullptr, MS_REMOUNT, nullptr);
            else setRights(0755);
        } else if (mounted) {
            QFile::remove(filePath(QStringLiteral("~filler")));
        } else {
            ::setrlimit(RLIMIT_FSIZE, &saved);
        }
        failing.reset();
    }

private:
    // Changes the folder and all folders below it, such as logs/LYNX of the hand-eye record; files
    // keep their own rights.
    void setRights(mode_t mode) {
        QDirIterator it(path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // The iterator does not yield the starting folder, so it is put in by hand. The list is
        // complete before the first chmod, so changing rights cannot disturb the walk.
        QStringList folders{path()};
        while (it.hasNext()) folders << it.next();
        for (const QString &folder : folders) ::chmod(QFile::encodeName(folder).constData(), mode);
    }

    // Declared first and therefore destroyed last, after the destructor body has unmounted what
    // lay over it.
    QTemporaryDir dir;
    bool mounted = false;
    std::optional<Failure> failing;
    // Filled by fail() when it uses the file-size limit; heal() reads it in that case alone.
    rlimit saved{};
};

// QSettings cannot be copied; the object is built directly in the caller's variable, which C++17
// guarantees for a returned temporary.
QSettings storeIn(const QString &folder, const QString &name) {
    return QSettings(folder + QLatin1Char('/') + name + QStringLiteral(".conf"), checkedSettingsFormat());
}

// One writer of the programs: `prepare` puts what was there before (the folder is healthy), `write` is the save
// (the folder fails), true when the writer says it saved.
struct Writer {
    const char *name;
    // May be empty for a writer that needs nothing there beforehand, so callers test it before the
    // call.
    std::function<void(const QString &folder)> prepare;
    // Runs once against the failing folder and again on the healed one, so it must not depend on
    // state that the first call used up.
    std::function<bool(const QString &folder)> write;
    // Writes small enough that one free page legitimately takes them (or some of them) are not failures there.
    bool fitsOnePage = false;
    // What the writer does with a folder given as a link of the program's own user.
    enum class LinkedFolder {
        // Goes through a link that root made, but refuses one that belongs to another user.
        Followed,
        Entered, // made the working folder first: the link is followed then, before the writer sees a path
        Refused, // a private folder of its own, never a link
    } linkedFolder = LinkedFolder::Followed;
};

// Gives each point its own place: point 18 gets x 4.5, y 1, z 4. The red value wraps at 256, so
// point 300 has 44.
tarNel::ColorCloudPtr noisyCloud(int points) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    for (int i = 0; i < points; ++i) {
        pcl::PointXYZRGB p;
        p.x = float(i) * 0.25f;
        p.y = float(i % 17);
        p.z = float(i % 5) + 1.0f;
        p.r = std::uint8_t(i);
        cloud->push_back(p);
    }
    return cloud;
}

// Random pixels hardly compress, so the PNG stays far above one page: 96 x 96 pixels with three
// noisy bytes each are 27648 bytes. The fixed seed gives the same picture each time.
QImage noisyImage() {
    QImage image(96, 96, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate());
    return image;
}

// Builds the table anew on each call. The closures hold copies of the texts below, so they stay
// valid after this function returns.
std::vector<Writer> everyWriter() {
    const QByteArray previous = bulk(1600, 3);
    const auto placePrevious = [previous](const QString &name) {
        // ASSERT_TRUE needs a function returning void, and on failure it leaves just this closure;
        // the test itself goes on.
        return [previous, name](const QString &folder) { ASSERT_TRUE(writeRaw(folder + QLatin1Char('/') + name, previous)); };
    };
    // Over a page of text inside each seeded store, so that rewriting the store cannot fit into
    // one free page even when the changed value is tiny. Newlines become spaces to keep it a
    // single line of text.
    const QString padding = QString::fromLatin1(bulk(6000, 1)).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const auto seedStore = [padding](const QString &name, std::function<void(QSettings &)> more = {}) {
        return [=](const QString &folder) {
            QSettings store = storeIn(folder, name);
            store.setValue(QStringLiteral("other/padding"), padding);
            if (more) more(store);
            // Forces the values to disk now, while the folder is healthy, so that the snapshot
            // taken next contains them.
            store.sync();
            ASSERT_EQ(store.status(), QSettings::NoError);
        };
    };
    return {
        {"whole file (results Save JSON, calibration result.json, hand-eye images)", placePrevious("result.json"),
         [](const QString &folder) { return saveFileWhole(folder + "/result.json", bulk(9000, 5)); }},
        {"streamed file (log export archive)", placePrevious("export.zip"),
         [](const QString &folder) {
             rq6outside::FileReplacer file(QFile::encodeName(folder + "/export.zip").toStdString());
             // Three chunks make 9000 bytes, more than two pages. The chain stops at the first
             // step that reports failure, and without commit() the earlier archive must stay in
             // place.
             const std::string chunk = bulk(3000, 9).toStdString();
             return file.open() && file.write(chunk) && file.write(chunk) && file.write(chunk) && file.commit();
         }},
        {"batch parameter backup", {},
         [](const QString &folder) {
             rq6batch::ParameterChange change;
             change.centerLabel = QStringLiteral("center");
             change.originalJson = bulk(6000, 2).toStdString();
             change.updatedJson = change.originalJson;
             rq6batch::ParameterReplacement request;
             request.key = QStringLiteral("key");
             QString error;
             // The backup's path is the result and an empty one means failure, hence the negation.
             return !rq6batch::writeParameterBackup({change}, request, folder, error).isEmpty();
         }},
        {"SSH host-key pin",
         [](const QString &folder) {
             // Eighty lines of 63 or 64 bytes give 5110 bytes, so the file already there is larger
             // than a page and a rewritten copy does not fit into the free one.
             QByteArray text;
             for (int i = 0; i < 80; ++i)
                 text += QStringLiteral("10.0.%1.1 22 SHA256:%2\n").arg(i).arg(QString(43, QLatin1Char('A' + i % 26))).toLatin1();
             ASSERT_TRUE(writeRaw(folder + "/ssh-host-keys", text));
         },
         [](const QString &folder) {
             // This host is not among the eighty, so the call has to add a pin and cannot succeed
             // by finding one.
             return rq6batch::HostKeyStore(folder + "/ssh-host-keys")
                 .pin(QStringLiteral("10.9.9.9"), 22, QStringLiteral("SHA256:") + QString(43, QLatin1Char('Q')));
         },
         false, Writer::LinkedFolder::Refused},
        {"SSH tools written for an upgrade", {},
         [](const QString &folder) {
             QString error;
             return rq6batch::writeVerifiedFile(bulk(9000, 4), folder + "/plink", error);
         }},
        {"current-frame export", {},
         [](const QString &folder) {
             CurrentFrameSnapshot snapshot;
             snapshot.rawCloudByCamera[0] = noisyCloud(2000);
             snapshot.shownCloud = noisyCloud(1500);
             const CurrentFrameExportOutcome outcome =
                 writeCurrentFrameExport(snapshot, folder, QDateTime::currentDateTime());
             // Every file counted must be on disk whole; a failing disk lands none of them.
             return outcome.filesWritten > 0 || outcome.errors.isEmpty();
         },
         true},
        {"permission level switch", seedStore(QStringLiteral("permissions"), [](QSettings &s) {
             // The stored level is 3 and the stub below answers 1, so a refused save can be told
             // from a successful one by the level that remains.
             s.setValue(QLatin1String(PermissionLevels::kLevelKey), 3);
         }),
         [](const QString &folder) {
             QSettings store = storeIn(folder, QStringLiteral("permissions"));
             PermissionLevels levels;
             levels.load({}, QByteArray(), store);
             PermissionQuestions ask;
             // Stubs replace both questions, so no window opens and the warning text can be
             // inspected.
             ask.chooseLevel = [](QWidget *, int) { return std::make_pair(1, QString()); };
             QString warned;
             ask.warn = [&warned](QWidget *, const QString &, const QString &text) { warned = text; };
             const bool switched = switchPermissionLevel(nullptr, levels, store, ask, [](const QString &) {});
             // What was not stored is not taken: the window stays at the level a restart finds, and says so.
             EXPECT_EQ(levels.level(), switched ? 1 : 3);
             // A warning must appear exactly when the switch failed: a silent failure and a
             // warning after success are both wrong.
             EXPECT_EQ(warned.isEmpty(), switched);
             return switched;
         }},
        {"language choice", seedStore(QStringLiteral("viewer")),
         [](const QString &folder) {
             // With "." as organization and "viewer" as application, Qt resolves the store to
             // viewer.conf directly in this folder, the file seedStore wrote. These are
             // process-wide settings, so each writer that relies on them sets them again.
             QSettings::setPath(checkedSettingsFormat(), QSettings::UserScope, folder);
             QCoreApplication::setOrganizationName(QStringLiteral("."));
             QCoreApplication::setApplicationName(QStringLiteral("viewer"));
             const bool kept = LanguageManager::instance().setLanguage(QStringLiteral("ja-JP"));
             // The language changes for the running program even when it could not be stored; only
             // the returned value tells the difference.
             EXPECT_EQ(LanguageManager::instance().currentLanguage(), QStringLiteral("ja-JP"));
             // Goes back to English so that the second call, on the healthy disk, is a real change
             // again.
             LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
             return kept;
         }},
        {"pallet template", seedStore(QStringLiteral("viewer")),
         [padding](const QString &folder) {
             QSettings::setPath(checkedSettingsFormat(), QSettings::UserScope, folder);
             QCoreApplication::setOrganizationName(QStringLiteral("."));
             QCoreApplication::setApplicationName(QStringLiteral("viewer"));
             // The note carries the 6000 characters of padding, so the new document alone is
             // larger than a page.
             return saveP3dTemplates({{"Euro", {{"note", padding.toStdString()}}}});
         }},
        {"any other setting", seedStore(QStringLiteral("viewer")),
         [](const QString &folder) {
             QSettings store = storeIn(folder, QStringLiteral("viewer"));
             const bool kept = keepSetting(store, QStringLiteral("export/current_frame_parent"), QString(5000, 'x'));
             // The store in memory follows what is on disk.
             EXPECT_EQ(store.value(QStringLiteral("export/current_frame_parent")).toString(), kept ? QString(5000, 'x') : QString());
             return kept;
         }},
        {"hand-eye monthly record",
         [previous](const QString &folder) {
             // The record lives in subfolders, which must exist before its earlier content can be
             // put there.
             ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("logs/LYNX")));
             ASSERT_TRUE(writeRaw(folder + "/" + rq6handeye::monthlyLogPath(QDateTime(QDate(2026, 1, 2), QTime(3, 4))),
                                  previous));
         },
         [](const QString &folder) {
             // appendMonthlyLog() gets no folder and works relative to the current one, so the
             // test enters the folder and goes back before returning, whether or not the append
             // succeeded.
             const QString before = QDir::currentPath();
             QDir::setCurrent(folder);
             // Same date as in the preparation, so the append meets the file seeded for that
             // month.
             const bool ok = rq6handeye::appendMonthlyLog(QDateTime(QDate(2026, 1, 2), QTime(3, 4)),
                                                          bulk(7000, 8).toStdString());
             QDir::setCurrent(before);
             return ok;
         },
         false, Writer::LinkedFolder::Entered},
        {"program record file", placePrevious("rq6.log"),
         [](const QString &folder) {
             std::shared_ptr<rq6log::RecordFileSink> sink;
             // A sink that cannot open its file throws from the constructor, which counts here as
             // not saved.
             try {
                 sink = std::make_shared<rq6log::RecordFileSink>(QFile::encodeName(folder + "/rq6.log").toStdString(),
                                                                 std::size_t(1) << 20, 2);
             } catch (const spdlog::spdlog_ex &) {
                 return false; // the logger then keeps to the console and says so
             }
             std::string reported;
             // Logger calls return nothing, so a failed write can be seen just through this
             // observer. It refers to the local string and must be removed before the function
             // returns.
             rq6log::setRecordWriteFailureObserver([&reported](const std::string &what) { reported = what; });
             spdlog::logger logger("failing-disk", sink);
             logger.info("{}", bulk(7000, 6).toStdString());
             logger.info("{}", bulk(7000, 6).toStdString());
             rq6log::setRecordWriteFailureObserver({});
             return reported.empty();
         }},
        {"ConnectionWatch lines", placePrevious("watch.log"),
         [](const QString &folder) {
             return appendLogRecord(folder + "/watch.log", bulk(7000, 1));
         }},
        {"calibration PCD", placePrevious("merged_cloud.pcd"),
         [](const QString &folder) {
             return tarNel::writePcdFile(QFile::encodeName(folder + "/merged_cloud.pcd").toStdString(), *noisyCloud(2000));
         }},
        {"calibration capture", {},
         [](const QString &folder) {
             const CaptureOutcome outcome = writeCapture(folder, {{0, noisyCloud(2000)}}, {{0, QStringLiteral("camera_0")}},
                                                         QStringLiteral("20260101"), binaryPcdWriter());
             // Both numbers are checked: the one camera must be counted as saved and none listed
             // as failed.
             return outcome.saved == 1 && outcome.failed.isEmpty();
         }},
        {"hand-eye result file", {},
         [](const QString &folder) {
             std::string error;
             // A scaled identity matrix as text is far below a page, hence the true for
             // fitsOnePage. The size check also rejects a file that was created but stayed empty.
             return tarNel::saveHandEyeResult(QFile::encodeName(folder).toStdString(), "r_H.txt",
                                              Eigen::Matrix4f::Identity() * 1.2345678f, error) &&
                    QFileInfo(folder + "/r_H.txt").size() > 0;
         },
         true},
        {"image cloud", placePrevious("cloud.png"),
         [](const QString &folder) {
             // Random coordinates resist compression: 64 x 64 points of three floats are 49152
             // bytes before encoding.
             cv::Mat xyz(64, 64, CV_32FC3);
             cv::randu(xyz, cv::Scalar::all(-500), cv::Scalar::all(500));
             return tarNel::saveImageCloud(xyz, QFile::encodeName(folder + "/cloud.png").toStdString()) == 1;
         }},
        {"self-check screenshot", placePrevious("shot.png"),
         [](const QString &folder) { return saveSnapshotPng(folder + "/shot.png", noisyImage(), nullptr); }},
    };
}


// Recognizes the three kinds of name a broken write could leave: the current temporaries, the form
// with ".tmp-" after the target's name, as in big.bin.tmp-0badf00d, and lock files. The first
// check wants the bare file name, without folders.
bool isLeftover(const QString &name) {
    return rq6outside::isTemporaryName(QFile::encodeName(QFileInfo(name).fileName()).toStdString()) ||
           name.contains(QStringLiteral(".tmp-")) || name.endsWith(QStringLiteral(".lock"));
}

// Each pair of failure and writer gets a new folder and goes through the same steps: prepare,
// snapshot, fail, write, heal, compare, write again.
TEST(FailingDisk, EveryWriterSaysSoKeepsWhatWasThereAndLeavesNoTemporary) {
    for (const Failure how : {Failure::Full, Failure::OnePageFree, Failure::ReadOnly}) {
        for (const Writer &writer : everyWriter()) {
            SCOPED_TRACE(std::string(writer.name) + ", " + nameOf(how));
            // Left out for this kind of failure alone; such a writer is still tested against the
            // full and the read-only disk.
            if (how == Failure::OnePageFree && writer.fitsOnePage) continue;
            FailingFolder folder;
            if (writer.prepare) writer.prepare(folder.path());
            const std::map<QString, QByteArray> before = snapshotOf(folder.path());

            folder.fail(how);
            const bool said = writer.write(folder.path());
            // Healed before anything is compared, so that the filler is gone and the checks do not
            // run under a lowered file-size limit.
            folder.heal();

            EXPECT_FALSE(said) << "reported as saved";
            std::map<QString, QByteArray> after = snapshotOf(folder.path());
            for (const auto &[name, bytes] : before) {
                // Stops here when the name is missing, because after[name] below would otherwise
                // insert an empty entry.
                ASSERT_TRUE(after.count(name)) << name.toStdString() << " is gone";
                EXPECT_TRUE(after[name] == bytes) << name.toStdString() << " changed";
            }
            for (const auto &[name, bytes] : after) {
                // Files that were there before have already been compared byte for byte above.
                if (before.count(name)) continue;
                EXPECT_FALSE(isLeftover(name)) << "left behind: " << name.toStdString();
                // A new file that stayed is whole: the writers only leave files that landed, and none did.
                ADD_FAILURE() << "new file on a failing disk: " << name.toStdString() << " (" << bytes.size() << " bytes)";
            }

            // Healthy again: the same save works.
            EXPECT_TRUE(writer.write(folder.path())) << "fails on a healthy disk";
            // The second write must also clean up after itself, and after whatever the failed one
            // might have left.
            for (const auto &[name, bytes] : snapshotOf(folder.path())) EXPECT_FALSE(isLeftover(name)) << name.toStdString();
        }
    }
}

// As root, in a folder that another user may write: that user made the folder a writer is given a link to a folder of
// root's. No writer writes there, nor leaves a temporary there; a refusal says why in the user's words. The same link
// made by root is followed.
TEST(FailingDisk, AsRootNoWriterWritesThroughAnotherUsersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user is planted by root (lchown)";
    for (const Writer &writer : everyWriter()) {
        // Such a writer changes into the folder first, so it would see the real folder and not the
        // link.
        if (writer.linkedFolder == Writer::LinkedFolder::Entered) continue;
        SCOPED_TRACE(writer.name);
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("root"));
        const QString planted = dir.filePath(QStringLiteral("planted"));
        ASSERT_TRUE(QDir().mkpath(victim));
        // Prepares the real folder, so that a writer following the link would find its earlier
        // file and change it.
        if (writer.prepare) writer.prepare(victim);
        const std::map<QString, QByteArray> before = snapshotOf(victim);
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
        // lchown changes the owner of the link itself; chown would follow it and give away the
        // folder it leads to.
        ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), rq6test::kNobody, rq6test::kNobody), 0);

        // Root's rights would allow this write, so the refusal has to come from the writer's own
        // look at who owns the link.
        EXPECT_FALSE(writer.write(planted)) << "reported as saved";
        EXPECT_TRUE(snapshotOf(victim) == before) << "written where another user's link leads";

        // The owner of the link is all that changes, so a write that now succeeds shows that
        // ownership was the reason for the refusal.
        ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 0, 0), 0);
        if (writer.linkedFolder == Writer::LinkedFolder::Followed) {
            EXPECT_TRUE(writer.write(planted)) << "a link of root's is not followed";
        }
    }
}

// Here the file itself is the link, not its folder. Saving, appending and opening the record file
// must each refuse it and give the same translated reason.
TEST(FailingDisk, AnotherUsersLinkIsRefusedInTheUsersWords) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user is planted by root (lchown)";
    QTemporaryDir dir;
    const QString rootFile = dir.filePath(QStringLiteral("root.conf"));
    ASSERT_TRUE(writeRaw(rootFile, "root's\n"));
    const QString why = localizeBackendError(QString::fromLatin1(rq6outside::kForeignLinkText), Awaited::Nothing);
    // If the translation returned its input, the comparisons below would pass even with an
    // untranslated reason.
    EXPECT_NE(why, QString::fromLatin1(rq6outside::kForeignLinkText)) << "not in the user's words";
    for (const char *name : {"result.json", "rq6.log"}) {
        const QString link = dir.filePath(QString::fromLatin1(name));
        ASSERT_EQ(::symlink(QFile::encodeName(rootFile).constData(), QFile::encodeName(link).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), rq6test::kNobody, rq6test::kNobody), 0);
    }
    SaveFailure failure;
    EXPECT_FALSE(saveFileWhole(dir.filePath(QStringLiteral("result.json")), "saved", &failure));
    EXPECT_EQ(failure.reason, why);
    EXPECT_FALSE(appendLogRecord(dir.filePath(QStringLiteral("result.json")), "record", &failure));
    EXPECT_EQ(failure.reason, why);
    // The program's record file: the logger keeps to the console, and the window is told why.
    std::string told;
    rq6log::setRecordWriteFailureObserver([&told](const std::string &system) { told = system; });
    const std::string log = QFile::encodeName(dir.filePath(QStringLiteral("rq6.log"))).toStdString();
    // The observer receives the system's text although the constructor throws, so the reason is
    // not lost with the exception.
    EXPECT_THROW(rq6log::RecordFileSink(log, 1 << 20, 2), spdlog::spdlog_ex);
    rq6log::setRecordWriteFailureObserver({});
    EXPECT_EQ(localizeBackendError(QString::fromStdString(told), Awaited::Nothing), why);
    // None of the three attempts may have reached the file behind the links.
    EXPECT_EQ(readAll(rootFile), QByteArray("root's\n"));
}

TEST(FailingDisk, AnExportCountsOnlyTheFilesThatLandedWhole) {
    FailingFolder folder;
    CurrentFrameSnapshot snapshot;
    snapshot.rawCloudByCamera[0] = noisyCloud(2000);
    // Thirty points are small enough to fit into the free page while the other two clouds are not,
    // so the export can land in part and its count is put to the test.
    snapshot.rawCloudByCamera[1] = noisyCloud(30);
    snapshot.shownCloud = noisyCloud(1500);
    folder.fail(Failure::OnePageFree);
    const CurrentFrameExportOutcome outcome = writeCurrentFrameExport(snapshot, folder.path(), QDateTime::currentDateTime());
    folder.heal();
    const std::map<QString, QByteArray> files = snapshotOf(folder.path());
    // The count must match what is really on disk, whether that is no file or several.
    EXPECT_EQ(outcome.filesWritten, int(files.size()));
    EXPECT_FALSE(outcome.errors.isEmpty());
    for (const auto &[name, bytes] : files) {
        EXPECT_FALSE(isLeftover(name)) << name.toStdString();
        if (!name.endsWith(QStringLiteral(".pcd"))) continue;
        tarNel::ColorCloud cloud;
        // Parsing the bytes from disk finds a cloud that was cut short, which a check for the
        // file's existence would miss.
        EXPECT_TRUE(tarNel::parsePcd(bytes.constData(), std::size_t(bytes.size()), cloud)) << name.toStdString() << " is cut";
    }
}

TEST(FailingDisk, ARecordIsWholeOrAbsentAndTheNextStartsOnItsOwnLine) {
    FailingFolder folder;
    const QString log = folder.filePath(QStringLiteral("records.txt"));
    ASSERT_TRUE(appendLogRecord(log, "record 1 " + bulk(100, 1)));
    // A record cut by something else (an older program, a crash) does not swallow the next one.
    ASSERT_TRUE(writeRaw(log, readAll(log) + "cut record 2 2222"));
    const QByteArray cut = readAll(log);
    folder.fail(Failure::OnePageFree);
    SaveFailure failure;
    // The record is over 9000 bytes, so part of it fits into the free page before the write fails,
    // and that part has to be taken back.
    EXPECT_FALSE(appendLogRecord(log, "record 3 " + bulk(9000, 2), &failure));
    folder.heal();
    EXPECT_EQ(readAll(log), cut) << "a failed record left part of itself";
    EXPECT_FALSE(failure.reason.isEmpty());
    ASSERT_TRUE(appendLogRecord(log, "record 4"));
    // The writer has to notice the missing newline and add one first: the file then ends in
    // "2222", a line break, "record 4" and a line break.
    EXPECT_TRUE(readAll(log).endsWith("2222\nrecord 4\n")) << readAll(log).right(40).toStdString();
}

TEST(FailingDisk, AKilledWritesTemporaryIsRemovedByTheNextWriteButALiveOneIsNot) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.bin"));
    ASSERT_TRUE(writeRaw(target, "old"));
    // The names stale and live have the same form, so just the lock tells them apart. The name
    // earlier follows the target's own name, and foreign has no hexadecimal part and so does not
    // count as the program's.
    const QString stale = dir.filePath(QStringLiteral(".rq6-0badf00d.tmp"));
    const QString earlier = target + QStringLiteral(".tmp-0badf00d");
    const QString live = dir.filePath(QStringLiteral(".rq6-1234abcd.tmp"));
    const QString foreign = dir.filePath(QStringLiteral(".rq6-notours.tmp"));
    for (const QString &path : {stale, earlier, live, foreign}) ASSERT_TRUE(writeRaw(path, bulk(5000, 3)));
    // Another writer holds its temporary locked while it writes.
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    // A flock belongs to the open file, so a second open conflicts with it even in the same
    // process; this descriptor can thus stand for another writer. It must stay open until the
    // checks are done.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(saveFileWhole(target, "new"));
    EXPECT_EQ(readAll(target), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(QFile::exists(earlier));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(foreign));
    ::close(held);
}

TEST(FailingDisk, AStoreFoundEmptyOrDamagedAtStartIsKeptAsideAndNamed) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.conf"));
    const QString nulls = dir.filePath(QStringLiteral("nulls.conf"));
    const QString good = dir.filePath(QStringLiteral("good.conf"));
    ASSERT_TRUE(writeRaw(empty, QByteArray()));
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end: 5 bytes of section line, 15 of language line and 4 zeros make 24.
    ASSERT_TRUE(writeRaw(nulls, QByteArray("[ui]\nlanguage=ja-JP\n\0\0\0\0", 24)));
    ASSERT_TRUE(writeRaw(good, "[ui]\nlanguage=ja-JP\n"));
    // Empties the process-wide list, so that stores set aside earlier do not count in the size
    // check below.
    takeSetAsideStores();

    for (const QString &path : {empty, nulls}) {
        const QByteArray bytes = readAll(path);
        const std::optional<SetAsideStore> setAside = setAsideDamagedStore(path);
        ASSERT_TRUE(setAside) << path.toStdString();
        // The damaged file has to be out of the way, so that a new store can start under the same
        // name.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(readAll(setAside->keptAs), bytes) << "the damaged store is kept as it was";
        EXPECT_TRUE(setAside->keptAs.startsWith(path + QStringLiteral(".damaged-")));
    }
    // A readable store gives no result and is left where it is.
    EXPECT_FALSE(setAsideDamagedStore(good));
    EXPECT_EQ(readAll(good), QByteArray("[ui]\nlanguage=ja-JP\n"));

    const QList<SetAsideStore> told = takeSetAsideStores();
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(takeSetAsideStores().isEmpty()) << "told once";
    // The line for the permission store must mention the shipped state and the place where the
    // damaged file was kept.
    const QString permissionLine = setAsideStoreLine(told[0], true);
    EXPECT_TRUE(permissionLine.contains(QStringLiteral("shipped"))) << permissionLine.toStdString();
    EXPECT_TRUE(permissionLine.contains(told[0].keptAs)) << permissionLine.toStdString();
}

// A static list, because the sink set below captures nothing and needs a place to write that it
// can reach without a capture.
std::vector<std::string> &droppedLines() {
    static std::vector<std::string> lines;
    return lines;
}

TEST(FailingDisk, AnUnreadableTemplateDocumentIsNamedAndKeptAtTheNextSave) {
    QTemporaryDir dir;
    const QString viewer = dir.filePath(QStringLiteral("viewer.conf"));
    // The JSON text stops before its two closing braces. The backslashes are there twice over: for
    // C++ and for the quotes inside an INI value.
    ASSERT_TRUE(writeRaw(viewer, "[berthwise]\np3dTemplatesV1=\"{\\\"Euro\\\":{\\\"len\\\":12\"\n"));
    QSettings::setPath(checkedSettingsFormat(), QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("."));
    QCoreApplication::setApplicationName(QStringLiteral("viewer"));
    droppedLines().clear();
    rq6outside::setDroppedValueSink([](const std::string &line) { droppedLines().push_back(line); });
    // A damaged document loads as an empty set of templates, and the sink must get one line that
    // names its key.
    EXPECT_TRUE(loadP3dTemplates().empty());
    rq6outside::setDroppedValueSink(nullptr);
    ASSERT_EQ(droppedLines().size(), 1u);
    EXPECT_NE(droppedLines().front().find("berthwise/p3dTemplatesV1"), std::string::npos) << droppedLines().front();
    // The save replaces the templates, but the text that could not be read has to move to a key of
    // its own and not be overwritten.
    ASSERT_TRUE(saveP3dTemplates({{"US", {{"min_leg", 70}}}}));
    QSettings ini(viewer, QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("berthwise/p3dTemplatesV1_unreadable")).toString(),
              QStringLiteral("{\"Euro\":{\"len\":12"));
    EXPECT_TRUE(loadP3dTemplates().contains("US"));
}

TEST(FailingDisk, TheSettingsFormatKeepsQtsTextAndItsTypes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round.conf"));
    // Holds a zero byte, 0xff, a space and both line-end characters, which a text format has to
    // escape to give back unchanged.
    const QByteArray state = QByteArray::fromHex("00ff10200a0d");
    {
        // The block destroys the store before the file is read again, so the second reader works
        // from disk and not from shared state.
        QSettings store(path, checkedSettingsFormat());
        store.setValue(QStringLiteral("layout/state"), state);
        store.setValue(QStringLiteral("layout/left_dock_width"), 260);
        store.setValue(QStringLiteral("ui/language"), QStringLiteral("ja-JP"));
        // INI lists are separated by commas, so the comma inside "a, b" has to be quoted or the
        // list would come back with three entries.
        store.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a, b"), QStringLiteral("c")});
        // Newline, quotes, '=' and ';' all have a meaning in INI files, and the Chinese characters
        // test the encoding.
        store.setValue(QStringLiteral("text"), QStringLiteral("line\n\"quoted\"=;中文"));
        store.sync();
        ASSERT_EQ(store.status(), QSettings::NoError);
    }
    // Qt's own INI reader finds the same values: the files stay what the program always wrote.
    QSettings ini(path, QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("layout/state")).toByteArray(), state);
    EXPECT_EQ(ini.value(QStringLiteral("layout/left_dock_width")).toInt(), 260);
    EXPECT_EQ(ini.value(QStringLiteral("ui/language")).toString(), QStringLiteral("ja-JP"));
    EXPECT_EQ(ini.value(QStringLiteral("list")).toStringList(), (QStringList{QStringLiteral("a, b"), QStringLiteral("c")}));
    EXPECT_EQ(ini.value(QStringLiteral("text")).toString(), QStringLiteral("line\n\"quoted\"=;中文"));
}

} // namespace
