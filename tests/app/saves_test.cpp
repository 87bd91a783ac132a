// What the programs say when a save cannot be made: each refusal names its true reason at once (not allowed,
// read-only, full), and nothing is called lost that is not. Full and read-only disks are a small tmpfs in a child
// process with mounts of its own (so the cases run as root); rights are tried as the user "nobody".

#include "TranslationTestEnvironment.h"
#include "WalkSupport.h"

#include "app/SavedFiles.h"
#include "app/SettingsStore.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "batch/HostKeyStore.h"
#include "batch/ParameterRuns.h"
#include "client/RecordFileSink.h"
#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace rq6ui;

namespace {

// Runs a table of small programs, each in a child process and a fresh folder, and checks what the
// saving code answers when the disk or the file's rights refuse a write. A row first stores what
// must already be there, then lets the disk fail, then saves and compares the answer with the
// system's words as the user reads them. It hands back an empty string when the answer is right,
// and otherwise a text that the one test at the end prints beside the row's name. Process-wide
// settings, such as the store folder, the language and the record observer, are changed inside the
// child.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_saves_test", QStringLiteral("rq6 saves"), nullptr, 0, QStringLiteral("en-US"), {}, rq6test::shippedTranslationFiles()}));

// The user's words for the system's.
QString userWords(const char *system) {
    // The expected text goes through the same translation as the message under test, so rows
    // compare with whatever the current language makes of the system's words and hold no wording
    // of their own.
    return localizeBackendError(QString::fromLatin1(system), Awaited::Nothing);
}

std::string unless(bool ok, const QString &what) {
    return ok ? std::string() : what.toStdString();
}

// The programs' own store ("viewer") in `folder`, as QSettings() finds it.
void useStoresIn(const QString &folder) {
    // The organization "." makes the path folder/./viewer.*, so the store lies directly in the
    // folder and needs no subfolder. QSettings applies setPath only to objects built afterwards,
    // so call this before building a store.
    QSettings::setPath(checkedSettingsFormat(), QSettings::UserScope, folder);
    QCoreApplication::setOrganizationName(QStringLiteral("."));
    QCoreApplication::setApplicationName(QStringLiteral("viewer"));
}

// Records into the record file of `folder`: long ones the full disk cannot take, and between them short ones that
// still fit the last page of the file.
void writeRecords(const QString &folder, int records) {
    // Declared outside the try block so that only opening the file is guarded; the logger below
    // takes over a sink that was built.
    std::shared_ptr<rq6log::RecordFileSink> sink;
    try {
        // A file that cannot be opened throws here, and the function returns without logging a
        // single record. The row about a failed start depends on this way out.
        sink = std::make_shared<rq6log::RecordFileSink>(QFile::encodeName(folder + "/rq6.log").toStdString(),
                                                        std::size_t(1) << 20, 2);
    } catch (const spdlog::spdlog_ex &) {
        return; // the logger keeps to the console
    }
    spdlog::logger logger("saves", sink);
    // Even numbers give 5000 characters and odd ones 10, so 40 records are 20 long and 20 short,
    // starting with a long one. A short record that succeeds between two lost ones must not make
    // the next loss count as news.
    for (int i = 0; i < records; ++i) logger.info("record {} {}", i, std::string(i % 2 ? 10 : 5000, 'r'));
}

// One row of the table; the name is what a failed expectation prints.
struct Refusal {
    const char *name;
    // Runs in a child process with mounts of its own; "" when the program said what is so.
    std::function<std::string(const QString &folder)> run;
    // True for rows about file rights, since root is not stopped by mode bits. Rows that leave it
    // out keep root.
    bool unprivileged = false;
};

// The rows outlive this function, so their lambdas capture the two helpers by value; a reference
// would dangle once the table is returned.
std::vector<Refusal> refusals() {
    // Gives back the reason when the disk could not be prepared, and "" when it is full. Rows use
    // the callback to store what must exist before the space runs out.
    const auto full = [](const QString &folder, const std::function<void()> &before = {}) {
        return rq6test::failingDisk(QFile::encodeName(folder).toStdString(), false, before);
    };
    // The same helper with its flag set; no row needs anything written beforehand, so it takes no
    // callback.
    const auto readOnly = [](const QString &folder) {
        return rq6test::failingDisk(QFile::encodeName(folder).toStdString(), true);
    };
    return {
        {"pinning a host key on a full disk says the disk is full",
         [full](const QString &folder) {
             // A disk that could not be set up ends the row with that reason, so a fault of the
             // test is not mistaken for a refusal by the program. The other disk rows begin the
             // same way.
             if (std::string why = full(folder); !why.empty()) return why;
             QString error;
             // 43 characters is the length of a 32-byte SHA-256 digest in base64 without padding,
             // so the fingerprint has the usual shape and the full disk is what stands in the way.
             const bool pinned = rq6batch::HostKeyStore(folder + QStringLiteral("/ssh-host-keys"))
                                     .pin(QStringLiteral("10.9.9.9"), 22, QStringLiteral("SHA256:") + QString(43, 'Q'), &error);
             return unless(!pinned && error.contains(userWords("No space left on device")), error);
         }},
        {"the batch backup folder on a read-only disk says read-only",
         [readOnly](const QString &folder) {
             if (std::string why = readOnly(folder); !why.empty()) return why;
             rq6batch::ParameterChange change;
             // Two equal, empty JSON objects are enough: the row is about writing the backup, not
             // about its content.
             change.originalJson = change.updatedJson = "{}";
             QString error;
             const QString saved = rq6batch::writeParameterBackup({change}, {}, folder, error);
             // The error may say more than the system's reason, hence a search within it; the rows
             // on stores compare the whole reason.
             return unless(saved.isEmpty() && error.contains(userWords("Read-only file system")), error);
         }},
        {"a store the user may not write says not allowed",
         [](const QString &folder) {
             const QString path = folder + QStringLiteral("/viewer.conf");
             QSettings store(path, checkedSettingsFormat());
             // The first save must succeed, as it creates the file whose rights are then taken
             // away. The folder stays writable, so the refusal has to come from the file's own
             // mode, 0444.
             if (!keepSetting(store, QStringLiteral("ui/language"), QStringLiteral("ja-JP"))) return std::string("no store");
             ::chmod(QFile::encodeName(path).constData(), 0444);
             SaveFailure failure;
             const bool kept = keepSetting(store, QStringLiteral("ui/language"), QStringLiteral("en-US"), &failure);
             return unless(!kept && failure.reason == userWords("Permission denied"), failure.reason);
         },
         true},
        {"a store on a read-only disk says read-only",
         [readOnly](const QString &folder) {
             if (std::string why = readOnly(folder); !why.empty()) return why;
             QSettings store(folder + QStringLiteral("/before"), checkedSettingsFormat());
             SaveFailure failure;
             const bool kept = keepSetting(store, QStringLiteral("center/host"), QStringLiteral("10.0.0.2"), &failure);
             return unless(!kept && failure.reason == userWords("Read-only file system"), failure.reason);
         }},
        {"a value already stored is kept on a full disk; another one is not, for the disk",
         [full](const QString &folder) {
             const QString path = folder + QStringLiteral("/viewer.conf");
             // The callback may capture by reference because it runs inside this call. Its
             // QSettings object is gone before the disk fails, so the one opened further down has
             // to read the values back from the file.
             if (std::string why = full(folder, [&] {
                     QSettings store(path, checkedSettingsFormat());
                     keepSettings(store, [](QSettings &s) {
                         s.setValue(QStringLiteral("center/host"), QStringLiteral("10.0.0.1"));
                         s.setValue(QStringLiteral("center/port"), 50051);
                     });
                 });
                 !why.empty())
                 return why;
             QSettings store(path, checkedSettingsFormat());
             SaveFailure failure;
             const bool same = keepSettings(store, [](QSettings &s) {
                 s.setValue(QStringLiteral("center/host"), QStringLiteral("10.0.0.1"));
                 s.setValue(QStringLiteral("center/port"), 50051);
             }, &failure);
             if (!same) return "the same center was called not kept: " + failure.reason.toStdString();
             const bool other = keepSetting(store, QStringLiteral("center/host"), QStringLiteral("10.0.0.2"), &failure);
             return unless(!other && failure.reason == userWords("No space left on device"), failure.reason);
         }},
        {"the language already stored is kept on a full disk; a failed choice is tried again when chosen again",
         [full](const QString &folder) {
             // Comes first: the path below and the language manager are both meant to reach the
             // store in this folder.
             useStoresIn(folder);
             const QString path = settingsStorePath(QStringLiteral("."), QStringLiteral("viewer"));
             if (std::string why = full(folder, [&] {
                     QSettings store(path, checkedSettingsFormat());
                     keepSetting(store, QStringLiteral("ui/language"), QStringLiteral("ja-JP"));
                 });
                 !why.empty())
                 return why;
             LanguageManager &languages = LanguageManager::instance();
             SaveFailure failure;
             // ja-JP is already in the file, so choosing it must succeed without any free space.
             if (!languages.setLanguage(QStringLiteral("ja-JP"), &failure))
                 return "the stored language was called not kept: " + failure.reason.toStdString();
             // en-US is not stored yet, so this must fail; the filler file is then removed to give
             // the disk room again.
             if (languages.setLanguage(QStringLiteral("en-US"), &failure)) return std::string("saved on a full disk");
             ::unlink(QFile::encodeName(folder + QStringLiteral("/~filler")).constData());
             // The same choice again, now with room. If the failed attempt had been remembered as
             // the current language, this call could pass without writing, which is why the file
             // itself is read next.
             if (!languages.setLanguage(QStringLiteral("en-US"), &failure))
                 return "not tried again: " + failure.reason.toStdString();
             return unless(QSettings(path, checkedSettingsFormat()).value(QStringLiteral("ui/language")) == "en-US",
                           QStringLiteral("the language chosen again is not stored"));
         }},
        {"the record file on a full disk is told once for many lost records",
         [full](const QString &folder) {
             // The file starts with 1001 bytes, which leaves 3095 in a page of 4096: too little
             // for a 5000-character record, plenty for a short one.
             if (std::string why = full(folder, [&] {
                     QFile log(folder + QStringLiteral("/rq6.log"));
                     log.open(QIODevice::WriteOnly);
                     log.write(QByteArray(1000, 'o') + '\n');
                 });
                 !why.empty())
                 return why;
             int told = 0;
             // The observer holds a reference to the local counter, so it is taken off again
             // before the row returns.
             rq6log::setRecordWriteFailureObserver([&told](const std::string &) { ++told; });
             writeRecords(folder, 40);
             rq6log::setRecordWriteFailureObserver({});
             return unless(told == 1, QStringLiteral("told %1 times").arg(told));
         }},
        {"the record file that cannot be opened at start is told once when the window listens",
         [readOnly](const QString &folder) {
             if (std::string why = readOnly(folder); !why.empty()) return why;
             int told = 0;
             // Nobody listens yet when opening fails; the failure has to be held until an observer
             // is set.
             writeRecords(folder, 3);
             std::string said;
             // Setting the observer must deliver the failure that was held, with its text.
             rq6log::setRecordWriteFailureObserver([&](const std::string &system) {
                 ++told;
                 said = system;
             });
             // A second listener counts into the same variable. It must hear nothing, since the
             // failure has been told already; a repeat would make the count 2.
             rq6log::setRecordWriteFailureObserver([&](const std::string &) { ++told; });
             rq6log::setRecordWriteFailureObserver({});
             // Compared with the plain English text, not userWords(): the observer receives the
             // system's own words, before any translation.
             return unless(told == 1 && said == "Read-only file system",
                           QStringLiteral("told %1 times: %2").arg(told).arg(QString::fromStdString(said)));
         }},
    };
}

TEST(Saves, EveryRefusalNamesItsTrueReasonAndNothingIsCalledLostThatIsNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "full and read-only disks need root (a mount namespace of the test's own)";
    for (const Refusal &refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        // A new folder for each row, so no store or record file carries over. QTemporaryDir makes
        // it for its owner alone, so it is opened to all for the row that runs without root's
        // rights.
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        const std::string said = rq6test::inChild([&] { return refusal.run(dir.path()); }, refusal.unprivileged, true);
        // An expectation, not an assertion, so the remaining rows still run after one has failed.
        EXPECT_EQ(said, "");
    }
}

} // namespace
