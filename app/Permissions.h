#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QSettings;

namespace rq6ui {
struct SaveFailure;
}
class QWidget;

namespace rq6ui {

// Passwords are kept only as salted PBKDF2-SHA256 hashes: "pbkdf2-sha256$<iterations>$<salt>$<key>", base64.
// New hashes take kPasswordIterations. A stored hash is read only with an iteration count within the bounds: the
// settings file can be edited, and a count of a billion would freeze the interface for an hour at each check.
constexpr int kPasswordIterations = 600000;
constexpr int kMinStoredIterations = 1000;
constexpr int kMaxStoredIterations = 1000000;
// The count for new hashes: kPasswordIterations unless a test lowered it (process-wide).
int passwordHashIterations();
void setPasswordHashIterations(int iterations);
// A derivation estimated above this many milliseconds runs on a worker thread when the GUI thread asks for it.
constexpr int kDerivationOffGuiMs = 50;
// 0 takes passwordHashIterations().
QString hashPassword(const QString &password, int iterations = 0);
// Constant-time comparison of the derived keys; false for a malformed hash or one outside the bounds.
bool passwordMatches(const QString &storedHash, const QString &password);
// A hash in the stored form with its iteration count within the bounds, its salt 8 to 64 bytes, its key 32.
bool isUsablePasswordHash(const QString &storedHash);

// The settings store of the level and the level passwords: organisation "Tarnel", application "RQ6 AlgPlatform".
QString permissionSettingsOrganization();
QString permissionSettingsApplication();

// "一级用户（操作员）", "二级管理员", "三级超级管理员", translated.
QString permissionLevelName(int level);
// 3 for 3 and above, 2 for 2, else 1.
int clampPermissionLevel(int level);

// What a usable ui_permission.json says.
struct PermissionFileValues {
    std::optional<QString> adminPassword;
    std::optional<QString> superPassword;
    int startupLevel = 0; // 0 when missing or not an integer
};
// Empty when the file is missing, unreadable, not JSON or not an object.
std::optional<PermissionFileValues> readPermissionFile(const QString &path);
// "conf/ui_permission.json" below the working folder and the program's folder, then "../conf/ui_permission.json"
// beside the program.
QStringList permissionFileCandidates(const QString &workingFolder, const QString &programFolder);

// The UI permission level (1 operator, 2 administrator, 3 super administrator) and the level passwords. The level
// decides only what the interface offers.
class PermissionLevels {
public:
    // Settings keys.
    static constexpr const char *kLevelKey = "permission/level";
    static constexpr const char *kAdminHashKey = "permission/admin_password_hash";
    static constexpr const char *kSuperHashKey = "permission/super_password_hash";
    static constexpr const char *kOverrideVariable = "RQ6_PERMISSION_LEVEL_OVERRIDE";

    // Passwords from the store (their defaults written there when missing or unusable, with one warning each),
    // replaced by the first usable file; level from the override (1..3), else the file's start level (1..3), else
    // the saved level.
    void load(const QStringList &candidates, const QByteArray &overrideValue, QSettings &store);
    // "[WARN]" lines of the last load for the operation log.
    const QStringList &warnings() const { return loadWarnings; }
    int level() const { return current; }
    // While the override variable holds anything the level is never saved.
    bool savingBlocked() const { return overrideSet; }
    // False (with the reason) when the level could not be written; the store then keeps the level it had.
    bool save(QSettings &store, rq6ui::SaveFailure *notKept = nullptr) const;
    // Raising needs the password of the new level; lowering or keeping needs none. False leaves the level.
    bool changeLevel(int newLevel, const QString &password);
    enum class Switch { Changed, WrongPassword, NotKept };
    // changeLevel, and the new level saved; a level that could not be saved is not taken (NotKept, the level as it
    // was), so a restart never finds a level other than the one the window shows.
    Switch switchLevel(int newLevel, const QString &password, QSettings &store, rq6ui::SaveFailure *notKept = nullptr);

private:
    int current = 1;
    bool overrideSet = false;
    QString adminHash;
    QString superHash;
    QStringList loadWarnings;
};

// The password that guards the expert view: process-wide, in memory only, held as a hash; empty means none.
namespace ExpertPassword {
bool isSet();
bool matches(const QString &entered);
// Setting needs the current password unless none is set or the level is 3. An empty new password clears it.
bool change(int level, const QString &currentPassword, const QString &newPassword);
} // namespace ExpertPassword

// Which controls a level shows. `enabled` empty: left as it is.
struct PermissionControlState {
    const char *objectName;
    bool visible;
    std::optional<bool> enabled;
};
std::vector<PermissionControlState> permissionControlStates(int level);
// Applies the table to the widgets found below `root` by object name, with the volume page's template combo box
// and parameter grid; a control that is not found is skipped.
void applyPermissionControls(QWidget *root, int level);
// The model manager is offered for the algorithms with a model library to administrators, and for docking to all.
bool modelManageActionVisible(int algorithmType, int level);

} // namespace rq6ui
