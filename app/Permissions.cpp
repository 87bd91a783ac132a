#include "app/Permissions.h"

#include "app/i18n/LanguageManager.h"

#include <QCryptographicHash>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>
#include <QWidget>

#include <cmath>

namespace rq6ui {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
const QString kScheme = QStringLiteral("pbkdf2-sha256");

// The shipped level passwords, as hashes only: "qv7lumen" (level 2) and "qv7stark" (level 3).
const char kDefaultAdminHash[] =
    "pbkdf2-sha256$30000$dO7aK++vvvZSZ00MAYMLFg==$5CkkurxQiaPjNG52/pZA2H1ES2LhPESVIIl/QRlmFRU=";
const char kDefaultSuperHash[] =
    "pbkdf2-sha256$30000$I0AilaKgY4f1BcnwBUN45w==$M7ns6u+CTc/4qmFke8cbQtZXtuPHxTJFvdcyHRnCOQc=";

QByteArray deriveKey(const QString &password, const QByteArray &salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool wellFormedHash(const QString &hash) {
    const QStringList parts = hash.split(QLatin1Char('$'));
    bool ok = false;
    return parts.size() == 4 && parts[0] == kScheme && parts[1].toInt(&ok) > 0 && ok;
}

// A stored hash when the store holds a well-formed one; otherwise the default, written there so that it can be
// replaced later.
QString storedHash(QSettings &store, const char *key, const char *fallback) {
    const QString value = store.value(QLatin1String(key)).toString();
    if (wellFormedHash(value)) return value;
    store.setValue(QLatin1String(key), QString::fromLatin1(fallback));
    return QString::fromLatin1(fallback);
}

QString &expertHash() {
    static QString hash;
    return hash;
}

QString uiText(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

} // namespace

QString hashPassword(const QString &password, int iterations) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(deriveKey(password, salt, iterations).toBase64()));
}

bool passwordMatches(const QString &stored, const QString &password) {
    if (!wellFormedHash(stored)) return false;
    const QStringList parts = stored.split(QLatin1Char('$'));
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    return equalInConstantTime(deriveKey(password, salt, parts[1].toInt()), key);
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
    if (start.isDouble() && std::trunc(start.toDouble()) == start.toDouble() && std::abs(start.toDouble()) < 1e9)
        values.startupLevel = static_cast<int>(start.toDouble());
    return values;
}

QStringList permissionFileCandidates(const QString &workingFolder, const QString &programFolder) {
    return {QDir(workingFolder).filePath(QStringLiteral("conf/ui_permission.json")),
            QDir(programFolder).filePath(QStringLiteral("conf/ui_permission.json")),
            QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../conf/ui_permission.json")))};
}

void PermissionLevels::load(const QStringList &candidates, const QByteArray &overrideValue, QSettings &store) {
    adminHash = storedHash(store, kAdminHashKey, kDefaultAdminHash);
    superHash = storedHash(store, kSuperHashKey, kDefaultSuperHash);

    int startupLevel = 0;
    for (const QString &path : candidates) {
        const std::optional<PermissionFileValues> file = readPermissionFile(path);
        if (!file) continue;
        // The file's passwords are hashed at once; the clear text lives no longer than this call.
        if (file->adminPassword) adminHash = hashPassword(*file->adminPassword);
        if (file->superPassword) superHash = hashPassword(*file->superPassword);
        startupLevel = file->startupLevel;
        break;
    }

    const int saved = store.value(QLatin1String(kLevelKey), 1).toInt();
    bool overrideParsed = false;
    const int overrideLevel = overrideValue.toInt(&overrideParsed, 10);
    overrideSet = !overrideValue.isEmpty();

    int chosen = saved;
    if (overrideParsed && overrideLevel >= 1 && overrideLevel <= 3)
        chosen = overrideLevel;
    else if (startupLevel >= 1 && startupLevel <= 3)
        chosen = startupLevel;
    current = clampPermissionLevel(chosen);
}

void PermissionLevels::save(QSettings &store) const {
    if (overrideSet) return;
    store.setValue(QLatin1String(kLevelKey), current);
}

bool PermissionLevels::changeLevel(int newLevel, const QString &password) {
    newLevel = clampPermissionLevel(newLevel);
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
    if (isSet() && level < 3 && !passwordMatches(expertHash(), currentPassword)) return false;
    expertHash() = newPassword.isEmpty() ? QString() : hashPassword(newPassword);
    return true;
}

std::vector<PermissionControlState> permissionControlStates(int level) {
    const bool admin = level >= 2;
    const bool super = level >= 3;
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
    const bool hasModelLibrary = algorithmType == 1 || algorithmType == 2 || algorithmType == 3 || algorithmType == 5;
    return hasModelLibrary && (level >= 2 || algorithmType == 3);
}

} // namespace rq6ui
