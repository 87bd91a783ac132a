/*
 * Works out the permission level in force, checks the passwords that raise it, and shows or hides
 * the controls that depend on it. PermissionLevels::load must come first: it fills the two level
 * hashes and the current level that switchLevel compares against. Passwords are kept as text of
 * the form scheme$iterations$salt$key; hashPassword writes it, hashParts reads it, and
 * passwordMatches derives the key again with the stored salt and count. The expert password's hash
 * sits apart in a process-wide static that load does not touch. switchLevel touches no widget, so
 * applyPermissionControls has to be called after a change.
 */
#include "app/Permissions.h"

#include "app/SettingsStore.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

namespace rq6ui {

namespace {

// Must stay a multiple of 4, as hashPassword fills the salt in 32-bit words: 16 / 4 = 4 words. It
// also has to lie within the 8 to 64 bytes hashParts accepts.
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// First field of a stored hash. hashParts refuses another scheme, so changing this text makes
// existing hashes unusable, the two defaults below included.
const QString kScheme = QStringLiteral("pbkdf2-sha256");

// The shipped level passwords, as hashes only: "qv7lumen" (level 2) and "qv7stark" (level 3). They stay at their
// original count: these passwords are printed in the product's manual, so more iterations would protect nothing
// and only slow every check against them; a password a user sets gets kPasswordIterations.
const char kDefaultAdminHash[] =
    "pbkdf2-sha256$30000$dO7aK++vvvZSZ00MAYMLFg==$5CkkurxQiaPjNG52/pZA2H1ES2LhPESVIIl/QRlmFRU=";
const char kDefaultSuperHash[] =
    "pbkdf2-sha256$30000$I0AilaKgY4f1BcnwBUN45w==$M7ns6u+CTc/4qmFke8cbQtZXtuPHxTJFvdcyHRnCOQc=";

QByteArray deriveKeyHere(const QString &password, const QByteArray &salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

std::atomic<int> &newHashIterations() {
    static std::atomic<int> iterations{kPasswordIterations};
    return iterations;
}

// Nanoseconds one iteration takes on this machine, measured once.
double nanosecondsPerIteration() {
    static const double measured = [] {
        constexpr int kProbe = 2000;
        QElapsedTimer timer;
        timer.start();
        (void)deriveKeyHere(QStringLiteral("probe"), QByteArray(kSaltBytes, 'p'), kProbe);
        return double(std::max<qint64>(timer.nsecsElapsed(), 1)) / kProbe;
    }();
    return measured;
}

bool onGuiThread() {
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The derivation, never freezing the interface: asked on the GUI thread and estimated above kDerivationOffGuiMs,
// it runs on a worker thread while the GUI thread keeps painting; input waits until the key is there, so that no
// second question can start meanwhile.
QByteArray deriveKey(const QString &password, const QByteArray &salt, int iterations) {
    // Off the GUI thread the first test already decides, so the probe is not run there.
    // Milliseconds become nanoseconds by 1e6: at 500 ns an iteration, 30000 iterations are
    // estimated at 15 ms, or 1.5e7 ns.
    if (!onGuiThread() || nanosecondsPerIteration() * iterations <= kDerivationOffGuiMs * 1e6)
        return deriveKeyHere(password, salt, iterations);
    QEventLoop loop;
    QByteArray key;
    std::thread worker([&] {
        key = deriveKeyHere(password, salt, iterations);
        // Queued, so the quit waits in the GUI thread's event queue until loop.exec runs, even if
        // the worker finishes first; a direct call before exec would be lost. It is posted after
        // key is assigned.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joins before key is read and before loop and the captured references go out of scope.
    worker.join();
    return key;
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Goes through all bytes without stopping at the first difference, so the time taken does not
    // tell how many leading bytes agree.
    for (int i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

struct HashParts {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

std::optional<HashParts> hashParts(const QString &hash) {
    const QStringList parts = hash.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok, 10);
    if (!ok || iterations < kMinStoredIterations || iterations > kMaxStoredIterations) return std::nullopt;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || salt.decoded.size() < 8 || salt.decoded.size() > 64 || key.decoded.size() != kKeyBytes)
        return std::nullopt;
    return HashParts{iterations, salt.decoded, key.decoded};
}

// A stored hash when the store holds a usable one; otherwise the default, written there so that it can be replaced
// later, with one warning when the store held something unusable.
QString storedHash(QSettings &store, const char *key, const char *fallback, QStringList &warnings) {
    const QVariant value = store.value(QLatin1String(key));
    if (isUsablePasswordHash(value.toString())) return value.toString();
    // The warning names what is wrong: a count out of range is said as such, anything else is a damaged hash.
    const QStringList parts = value.toString().split(QLatin1Char('$'));
    bool counted = false;
    // Parsed as 64 bits, so a count too large for int, such as 3000000000, is still reported as
    // out of range rather than as a damaged hash.
    const qlonglong iterations = parts.size() == 4 && parts[0] == kScheme ? parts[1].toLongLong(&counted, 10) : 0;
    if (counted && (iterations < kMinStoredIterations || iterations > kMaxStoredIterations))
        warnings << fillPlaceholders(
            LanguageManager::translate(QStringLiteral("[WARN] 设置 %1 中的密码散列无效（迭代次数须在 %2 到 %3 之间），已恢复默认密码")),
            {QLatin1String(key), QString::number(kMinStoredIterations), QString::number(kMaxStoredIterations)});
    else if (value.isValid())
        warnings << fillPlaceholders(LanguageManager::translate(QStringLiteral("[WARN] 设置 %1 中的密码散列已损坏，无法读取，已恢复默认密码")),
                                     {QLatin1String(key)});
    store.setValue(QLatin1String(key), QString::fromLatin1(fallback));
    return QString::fromLatin1(fallback);
}

QString &expertHash() {
    static QString hash;
    return hash;
}

// The store holds the level password hashes: closed to others at every start, before anything reads it.
void permissionStoreIsPrivate() {
    keepStorePrivate(permissionSettingsOrganization(), permissionSettingsApplication());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(permissionStoreIsPrivate)

int passwordHashIterations() {
    return newHashIterations().load();
}

void setPasswordHashIterations(int iterations) {
    // Clamped to the range hashParts accepts; a hash made with a count outside it could not be
    // checked afterwards.
    newHashIterations().store(std::clamp(iterations, kMinStoredIterations, kMaxStoredIterations));
}

bool isUsablePasswordHash(const QString &storedHash) {
    return hashParts(storedHash).has_value();
}

QString hashPassword(const QString &password, int iterations) {
    if (iterations <= 0) iterations = passwordHashIterations();
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(deriveKey(password, salt, iterations).toBase64()));
}

// Uses the count stored in the hash, so hashes made under an earlier setting keep working. A text
// that hashParts cannot read matches no password, and no key is derived for it.
bool passwordMatches(const QString &stored, const QString &password) {
    const std::optional<HashParts> parts = hashParts(stored);
    return parts && equalInConstantTime(deriveKey(password, parts->salt, parts->iterations), parts->key);
}

QString permissionSettingsOrganization() {
    return QStringLiteral("Tarnel");
}

QString permissionSettingsApplication() {
    return QStringLiteral("RQ6 AlgPlatform");
}

QString permissionLevelName(int level) {
    switch (clampPermissionLevel(level)) {
    case 3: return uiText("三级超级管理员");
    case 2: return uiText("二级管理员");
    default: return uiText("一级用户（操作员）");
    }
}

int clampPermissionLevel(int level) {
    // Out-of-range values fall to the nearest level: 7 becomes 3, and 0 or -4 becomes 1.
    return level >= 3 ? 3 : level == 2 ? 2 : 1;
}

std::optional<PermissionFileValues> readPermissionFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    PermissionFileValues values;
    if (object.value(QLatin1String("admin_password")).isString())
        values.adminPassword = object.value(QLatin1String("admin_password")).toString();
    if (object.value(QLatin1String("super_password")).isString())
        values.superPassword = object.value(QLatin1String("super_password")).toString();
    const QJsonValue start = object.value(QLatin1String("startup_level"));
    // Takes whole numbers and leaves out fractions: 2.0 is accepted, 2.5 ignored. The limit of 1e9
    // is checked before the cast, which would be undefined for a value int cannot hold.
    if (start.isDouble() && std::trunc(start.toDouble()) == start.toDouble() && std::abs(start.toDouble()) < 1e9)
        values.startupLevel = static_cast<int>(start.toDouble());
    return values;
}

// The order is the priority, as load stops at the first file it can read. With the program in
// /opt/app/bin the last entry is /opt/app/conf/ui_permission.json.
QStringList permissionFileCandidates(const QString &workingFolder, const QString &programFolder) {
    return {QDir(workingFolder).filePath(QStringLiteral("conf/ui_permission.json")),
            QDir(programFolder).filePath(QStringLiteral("conf/ui_permission.json")),
            QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../conf/ui_permission.json")))};
}

void PermissionLevels::load(const QStringList &candidates, const QByteArray &overrideValue, QSettings &store) {
    loadWarnings.clear();
    adminHash = storedHash(store, kAdminHashKey, kDefaultAdminHash, loadWarnings);
    superHash = storedHash(store, kSuperHashKey, kDefaultSuperHash, loadWarnings);

    int startupLevel = 0;
    for (const QString &path : candidates) {
        const std::optional<PermissionFileValues> file = readPermissionFile(path);
        if (!file) continue;
        // The file's passwords are hashed at once, both at the same time on worker threads (this runs while the
        // window is built, before it shows); the clear text lives no longer than this call.
        std::future<QString> admin, super;
        // hashPassword finds itself off the GUI thread here and derives directly, without the
        // nested event loop of deriveKey.
        if (file->adminPassword)
            admin = std::async(std::launch::async, [p = *file->adminPassword] { return hashPassword(p); });
        if (file->superPassword)
            super = std::async(std::launch::async, [p = *file->superPassword] { return hashPassword(p); });
        if (admin.valid()) adminHash = admin.get();
        if (super.valid()) superHash = super.get();
        startupLevel = file->startupLevel;
        // Later files are not consulted, even for fields this one lacks. Its hashes replace those
        // from the store in memory but are not written back.
        break;
    }

    const int saved = store.value(QLatin1String(kLevelKey), 1).toInt();
    bool overrideParsed = false;
    const int overrideLevel = overrideValue.toInt(&overrideParsed, 10);
    overrideSet = !overrideValue.isEmpty();

    // An override from 1 to 3 wins, then the file's startup level, then the saved one: saved 2,
    // file 3 and override 1 give 1. The final clamp covers a saved number out of range.
    int chosen = saved;
    if (overrideParsed && overrideLevel >= 1 && overrideLevel <= 3)
        chosen = overrideLevel;
    else if (startupLevel >= 1 && startupLevel <= 3)
        chosen = startupLevel;
    current = clampPermissionLevel(chosen);
}

bool PermissionLevels::save(QSettings &store, rq6ui::SaveFailure *notKept) const {
    // Reports success with nothing written: an override governs this start, and the saved level
    // stays for starts without it. switchLevel therefore still returns Changed.
    if (overrideSet) return true;
    return rq6ui::keepSetting(store, QLatin1String(kLevelKey), current, notKept);
}

PermissionLevels::Switch PermissionLevels::switchLevel(int newLevel, const QString &password, QSettings &store,
                                                       rq6ui::SaveFailure *notKept) {
    // save writes current, so the level has to change before it is saved; a failed save puts the
    // old one back, and the program does not run at a level the store failed to keep.
    const int before = current;
    if (!changeLevel(newLevel, password)) return Switch::WrongPassword;
    if (save(store, notKept)) return Switch::Changed;
    current = before;
    return Switch::NotKept;
}

bool PermissionLevels::changeLevel(int newLevel, const QString &password) {
    newLevel = clampPermissionLevel(newLevel);
    // Lowering the level or choosing the present one needs no password. A raise checks the hash of
    // the target alone, so going from 1 to 3 asks for the super password and not the admin one.
    if (newLevel > current && !passwordMatches(newLevel == 3 ? superHash : adminHash, password)) return false;
    current = newLevel;
    return true;
}

bool ExpertPassword::isSet() {
    return !expertHash().isEmpty();
}

bool ExpertPassword::matches(const QString &entered) {
    return isSet() && passwordMatches(expertHash(), entered);
}

bool ExpertPassword::change(int level, const QString &currentPassword, const QString &newPassword) {
    // Level 3 may replace a forgotten password without giving it. Below that the check is made
    // here as well as in editExpertPassword, so the rule holds for other callers too.
    if (isSet() && level < 3 && !passwordMatches(expertHash(), currentPassword)) return false;
    expertHash() = newPassword.isEmpty() ? QString() : hashPassword(newPassword);
    return true;
}

std::vector<PermissionControlState> permissionControlStates(int level) {
    const bool admin = level >= 2;
    const bool super = level >= 3;
    // The third field is the enabled state; left empty, applyPermissionControls does not touch it.
    // At level 2 the tolerance controls show and the algorithm switch is hidden, while
    // vxInstallHeightSpin stays hidden at every level.
    return {
        {"algoSwitchLbl", super, {}},
        {"algoSwitchCombo", super, {}},
        {"algoSwitchBtn", super, {}},
        {"algoDisableBtn", super, {}},
        {"deployParamBtn", super, {}},
        {"vxInstallHeightSpin", false, {}},
        {"vxInstallHeightOffsetLabel", super, {}},
        {"vxInstallHeightOffsetSpin", super, super},
        {"vxHeightRecoveryLabel", admin, {}},
        {"vxHeightRecoveryCheck", admin, {}},
        {"vxToleranceLabel", admin, {}},
        {"vxToleranceSpin", admin, {}},
        {"vxNormalDistLabel", admin, {}},
        {"vxNormalDistSpin", admin, {}},
        {"vxNormalThreshLabel", admin, {}},
        {"vxNormalThreshSpin", admin, {}},
        {"vxParameterTemplatePanel", true, {}},
        {"vxSurfacePresetCombo", true, true},
    };
}

void applyPermissionControls(QWidget *root, int level) {
    if (!root) return;
    for (const PermissionControlState &state : permissionControlStates(level)) {
        QWidget *control = root->findChild<QWidget *>(QLatin1String(state.objectName));
        if (!control) continue;
        control->setVisible(state.visible);
        if (state.enabled) control->setEnabled(*state.enabled);
    }
    if (auto *combo = root->findChild<QComboBox *>(QStringLiteral("vxSurfacePresetCombo")))
        combo->setToolTip(uiText("选择滤波参数模板并立即下发"));
    if (auto *grid = root->findChild<QGridLayout *>(QStringLiteral("vxRegionParameterGrid")))
        grid->setColumnStretch(1, 1);
}

bool modelManageActionVisible(int algorithmType, int level) {
    // Type 3 offers the action at every level, types 1, 2 and 5 from level 2 on, and other types
    // at none.
    const bool hasModelLibrary = algorithmType == 1 || algorithmType == 2 || algorithmType == 3 || algorithmType == 5;
    return hasModelLibrary && (level >= 2 || algorithmType == 3);
}

} // namespace rq6ui
