// Where the program writes its files: its own folder when it may, else the per-user data folder.
#include "app/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// Each test gets its own temporary program folder and starts without a per-user folder, so a test
// can tell from that folder's existence whether chooseDataFolder() made it.
struct DataFolder : ::testing::Test {
    QTemporaryDir tmp;
    QString perUser;

    void SetUp() override {
        // Organization and application name are part of the path Qt builds, and test mode moves it
        // away from the user's real data, so all three are set before writableLocation() is asked.
        QCoreApplication::setOrganizationName(QStringLiteral("Tarnel"));
        QCoreApplication::setApplicationName(QStringLiteral("RQ6 Viewer data folder test"));
        QStandardPaths::setTestModeEnabled(true);
        perUser = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        ASSERT_FALSE(perUser.isEmpty());
        // A folder left by an interrupted run would break the check that choosing the program
        // folder does not create this one.
        QDir(perUser).removeRecursively();
    }
    void TearDown() override {
        QDir(perUser).removeRecursively();
        QStandardPaths::setTestModeEnabled(false);
    }
    // Creates the folder first and sets the exact rights afterwards, so the umask has no say in
    // them.
    QString folder(const char *name, QFile::Permissions permissions) {
        const QString path = tmp.filePath(QLatin1String(name));
        EXPECT_TRUE(QDir().mkpath(path));
        QFile::setPermissions(path, permissions);
        return path;
    }
};

TEST_F(DataFolder, AWritableProgramFolderIsKept) {
    const QString program = folder("program", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(chooseDataFolder(program), program);
    // The Hidden filter also shows a probe file whose name starts with a dot.
    EXPECT_EQ(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "the write test leaves nothing behind";
    EXPECT_FALSE(QFileInfo::exists(perUser));
}

TEST_F(DataFolder, AReadOnlyProgramFolderSendsFilesToThePerUserFolder) {
    const QString program = folder("program", QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // The super-user writes through permission bits; /proc refuses new files to everyone.
    const QString unwritable = isWritableFolder(program) ? QStringLiteral("/proc") : program;
    ASSERT_FALSE(isWritableFolder(unwritable));

    EXPECT_EQ(chooseDataFolder(unwritable), perUser);
    const QFileInfo made(perUser);
    ASSERT_TRUE(made.isDir());
    // Read and write bits of group and others must all be clear; the execute bits are not looked
    // at.
    EXPECT_EQ(made.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions()) << "the per-user folder is private";
    EXPECT_TRUE(isWritableFolder(perUser));
    // A second start finds the folder there.
    EXPECT_EQ(chooseDataFolder(unwritable), perUser);
}

TEST_F(DataFolder, MissingFolderOrFileIsNotWritable) {
    EXPECT_FALSE(isWritableFolder(QString()));
    EXPECT_FALSE(isWritableFolder(tmp.filePath(QStringLiteral("absent"))));
    QFile file(tmp.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The file exists and its owner may write it, so the refusal must come from its not being a
    // folder.
    EXPECT_FALSE(isWritableFolder(file.fileName()));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("absent")))) << "nothing is created on the way";
}

} // namespace
