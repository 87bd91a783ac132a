/*
 * Checks the three permission levels with their passwords, the separate expert password and the
 * controls shown at each level. PermissionSetup writes candidate files and a private settings
 * file, and its load() combines them with an override into a PermissionLevels object, as a program
 * start would. The functions that ask the user take a PermissionQuestions object, whose callbacks
 * the tests replace with prepared answers; only the last test opens a real dialog. The expert
 * password is shared by the whole process, so the tests that use it clear it first.
 */
#include "app/PermissionDialogs.h"
#include "app/Permissions.h"

#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

using namespace rq6ui;

namespace {

// New hashes at the lowest stored count keep the tables fast; the shipped hashes keep their own count.
[[maybe_unused]] const bool kFastNewHashes = (setPasswordHashIterations(kMinStoredIterations), true);

QString tr(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// Candidate files in a temporary folder (null content: the file is missing) and a private settings file.
struct PermissionSetup {
    // The folder is declared before the settings object, so it is destroyed after it: the settings
    // can still be written while their folder exists.
    QTemporaryDir dir;
    QStringList candidates;
    std::unique_ptr<QSettings> store;

    // Writes the candidates in the order in which load() will try them. A null entry still adds
    // its path to the list, so that load() meets a file that does not exist.
    explicit PermissionSetup(const std::vector<const char *> &files) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("candidate%1.json").arg(i));
            candidates << path;
            if (!files[i]) continue;
            QFile file(path);
            // A constructor cannot use the fatal ASSERT form, which returns from the function it
            // stands in.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(files[i]);
        }
        // A file inside the temporary folder keeps the tests away from the user's real settings
        // and from each other.
        store = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    }
    // Every call builds a new object from the same files and store, so calling it again acts as
    // the next program start. The store is not read-only here: load() may replace a damaged hash
    // in it.
    PermissionLevels load(const QByteArray &override = {}) {
        PermissionLevels levels;
        levels.load(candidates, override, *store);
        return levels;
    }
};

TEST(PermissionLevels, StartLevelPrecedence) {
    struct Case {
        const char *name;
        std::vector<const char *> files;
        QByteArray override;
        QVariant saved; // invalid: nothing saved
        int level;
        bool savingBlocked;
    };
    // The order is override, file, saved level, then 1. Values out of range are treated
    // differently by source: a saved 9 is clamped to 3, but a 4 in the file or a 7 in the override
    // is ignored. Any override blocks saving, even one that cannot be parsed.
    const Case cases[] = {
        {"nothing anywhere", {}, {}, {}, 1, false},
        {"file start level over the saved one", {R"({"startup_level": 2})"}, {}, 3, 2, false},
        {"override over file and setting", {R"({"startup_level": 2})"}, "3", 1, 3, true},
        {"unparsable override is ignored but blocks saving", {R"({"startup_level": 2})"}, "abc", 3, 2, true},
        {"override outside 1..3 is ignored", {}, "7", 2, 2, true},
        {"saved level above 3 clamps", {}, {}, 9, 3, false},
        {"saved level below 1 clamps", {}, {}, -4, 1, false},
        {"start level that is no integer counts as absent", {R"({"startup_level": 2.5})"}, {}, 3, 3, false},
        {"start level outside 1..3 counts as absent", {R"({"startup_level": 4})"}, {}, 2, 2, false},
        {"malformed first file is skipped", {"{not json", R"({"startup_level": 3})"}, {}, 1, 3, false},
        {"array file is skipped", {"[1,2]", R"({"startup_level": 3})"}, {}, 1, 3, false},
        {"missing first file is skipped", {nullptr, R"({"startup_level": 2})"}, {}, 1, 2, false},
        {"first usable file wins even without a start level", {R"({"x": 1})", R"({"startup_level": 3})"}, {}, 1, 1,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PermissionSetup setup(c.files);
        // An invalid QVariant means that the key is not written at all, which is a different case
        // from a saved value that is out of range.
        if (c.saved.isValid()) setup.store->setValue(PermissionLevels::kLevelKey, c.saved);
        const PermissionLevels levels = setup.load(c.override);
        EXPECT_EQ(levels.level(), c.level);
        EXPECT_EQ(levels.savingBlocked(), c.savingBlocked);
    }
}

TEST(PermissionLevels, RaisingNeedsThePasswordOfTheNewLevel) {
    struct Case {
        const char *name;
        std::vector<const char *> files;
        int to;
        const char *password;
        bool allowed;
    };
    // Each level has its own password, and the one for level 2 does not open level 3. A password
    // in the file replaces the shipped one if it is a string, and the empty string is a valid
    // password; a number there changes nothing.
    const Case cases[] = {
        {"shipped level-3 password", {}, 3, "qv7stark", true},
        {"level-2 password does not give level 3", {}, 3, "qv7lumen", false},
        {"shipped level-2 password", {}, 2, "qv7lumen", true},
        {"wrong case", {}, 2, "QV7LUMEN", false},
        {"empty password from the file", {R"({"admin_password": ""})"}, 2, "", true},
        {"file password replaces the shipped one", {R"({"super_password": "neu"})"}, 3, "qv7stark", false},
        {"a password that is no string keeps the shipped one", {R"({"super_password": 5})"}, 3, "qv7stark", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PermissionSetup setup(c.files);
        PermissionLevels levels = setup.load();
        // The rows all mean to raise the level, so the start has to be 1; lowering would succeed
        // with any password.
        ASSERT_EQ(levels.level(), 1);
        EXPECT_EQ(levels.changeLevel(c.to, QString::fromUtf8(c.password)), c.allowed);
        EXPECT_EQ(levels.level(), c.allowed ? c.to : 1);
    }
    PermissionSetup setup({});
    // The override starts this one at level 3, which makes the way down testable without a
    // password for the way up.
    PermissionLevels levels = setup.load("3");
    EXPECT_TRUE(levels.changeLevel(1, "anything")) << "lowering needs no password";
    EXPECT_EQ(levels.level(), 1);
}

TEST(PermissionLevels, SettingsHoldHashesOnlyAndTheOverrideKeepsTheSavedLevel) {
    PermissionSetup setup({R"({"admin_password": "fromfile1"})"});
    PermissionLevels levels = setup.load();
    ASSERT_TRUE(levels.changeLevel(2, "fromfile1"));
    levels.save(*setup.store);
    // sync() puts the settings on disk, so that the raw bytes of the file can be searched and not
    // just the values Qt returns.
    setup.store->sync();
    QFile file(setup.store->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    for (const char *secret : {"qv7lumen", "qv7stark", "fromfile1"}) EXPECT_FALSE(written.contains(secret)) << secret;
    // Without this check the search above would also pass on a file in which no password had been
    // stored in any form.
    EXPECT_TRUE(written.contains("pbkdf2-sha256"));
    EXPECT_EQ(setup.store->value(PermissionLevels::kLevelKey).toInt(), 2);

    // A replaced hash in the store is the password from then on.
    setup.store->setValue(PermissionLevels::kSuperHashKey, hashPassword("changed"));
    EXPECT_TRUE(setup.load().changeLevel(3, "changed"));
    EXPECT_FALSE(setup.load().changeLevel(3, "qv7stark"));

    // Override 3, saved 2: lowering in the dialog is not saved, so the next start is at 3 again.
    PermissionLevels overridden = setup.load("3");
    PermissionQuestions ask;
    // Stands in for the level dialog and returns the chosen level with the typed password, which
    // may be empty because lowering asks for none.
    ask.chooseLevel = [](QWidget *, int) { return std::make_pair(1, QString()); };
    QStringList log;
    // The switch succeeds and is logged, but the override blocks saving. The store therefore keeps
    // level 2, and the next load with the override begins at 3 again.
    EXPECT_TRUE(switchPermissionLevel(nullptr, overridden, *setup.store, ask, [&](const QString &l) { log << l; }));
    EXPECT_EQ(overridden.level(), 1);
    EXPECT_EQ(setup.store->value(PermissionLevels::kLevelKey).toInt(), 2);
    EXPECT_EQ(setup.load("3").level(), 3);
    EXPECT_EQ(log, QStringList{tr("已切换权限级别：%1").arg(permissionLevelName(1))});
}

TEST(PermissionLevels, WrongPasswordWarnsKeepsTheLevelAndIsNotLogged) {
    PermissionSetup setup({});
    PermissionLevels levels = setup.load();
    QStringList warnings, log;
    PermissionQuestions ask;
    ask.chooseLevel = [](QWidget *, int current) {
        EXPECT_EQ(current, 1);
        // A real password, but that of level 2, given for level 3: it must be refused like any
        // wrong one.
        return std::make_pair(3, QStringLiteral("qv7lumen"));
    };
    ask.warn = [&](QWidget *, const QString &title, const QString &text) { warnings << title << text; };
    EXPECT_FALSE(switchPermissionLevel(nullptr, levels, *setup.store, ask, [&](const QString &l) { log << l; }));
    EXPECT_EQ(levels.level(), 1);
    EXPECT_EQ(warnings, (QStringList{tr("权限切换"), tr("密码错误，权限未变更")}));
    EXPECT_TRUE(log.isEmpty());
    // The key was never written, so a refused switch must not save even the unchanged level.
    EXPECT_FALSE(setup.store->contains(PermissionLevels::kLevelKey));

    // An empty optional means that the dialog was cancelled, unlike a pair holding an empty
    // password.
    ask.chooseLevel = [](QWidget *, int) { return std::nullopt; };
    EXPECT_FALSE(switchPermissionLevel(nullptr, levels, *setup.store, ask, {})) << "cancel changes nothing";
}

TEST(PermissionLevels, RequireSuperAdminWarnsBelowLevelThree) {
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        QStringList warnings, log;
        PermissionQuestions ask;
        ask.warn = [&](QWidget *, const QString &title, const QString &text) { warnings << title << text; };
        const bool allowed = requireSuperAdmin(nullptr, level, "下发参数", ask, [&](const QString &l) { log << l; });
        EXPECT_EQ(allowed, level == 3);
        if (level == 3) {
            EXPECT_TRUE(warnings.isEmpty());
            EXPECT_TRUE(log.isEmpty());
            continue;
        }
        // The same message goes to the warning box and to the log; only the log's copy carries the
        // [WARN] tag.
        const QString message = tr("“%1”仅限三级超级管理员，请先在“设置 → 权限切换”中升级权限。").arg("下发参数");
        EXPECT_EQ(warnings, (QStringList{tr("权限不足"), message}));
        EXPECT_EQ(log, QStringList{"[WARN] " + message});
    }
}

// The expert password lives for the process: each step starts from the state the previous one left.
TEST(ExpertPassword, ChangesNeedTheCurrentOneBelowLevelThreeAndOutliveTheWindow) {
    // Clears what an earlier test may have left. Level 3 may change the password without giving
    // the current one, and an empty new password means that none is set.
    ASSERT_TRUE(ExpertPassword::change(3, {}, {}));
    struct Step {
        const char *name;
        int level;
        std::vector<std::optional<QString>> answers; // in the order the questions come
        QStringList expectedTitles;
        const char *passwordAfter; // null: none set
        int warnings;
    };
    const QString setting = tr("专家密码设置");
    // Below level 3 the current password is asked first, but only if one is set. A wrong one ends
    // the exchange after a single question with a warning, a cancelled one without. In both cases
    // the password of the step before remains, which the following step relies on.
    const Step steps[] = {
        {"first password at level 1 needs no current one", 1, {QString("alpha")}, {setting}, "alpha", 0},
        {"level 1 with the current one", 1, {QString("alpha"), QString("beta")}, {setting, setting}, "beta", 0},
        {"level 1 with a wrong current one", 1, {QString("alpha")}, {setting}, "beta", 1},
        {"level 1 cancelling the current one", 1, {std::nullopt}, {setting}, "beta", 0},
        {"level 3 without the current one", 3, {QString("gamma")}, {setting}, "gamma", 0},
        {"level 1 clearing with the current one", 1, {QString("gamma"), QString()}, {setting, setting}, nullptr, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        std::size_t asked = 0;
        QStringList titles;
        int warnings = 0;
        PermissionQuestions ask; // a fresh window's questions each time
        ask.askPassword = [&](QWidget *, const QString &title, const QString &) -> std::optional<QString> {
            titles << title;
            // A question beyond the prepared answers counts as cancelled, yet its title is
            // recorded first, so the comparison of titles catches it.
            return asked < s.answers.size() ? s.answers[asked++] : std::nullopt;
        };
        ask.warn = [&](QWidget *, const QString &, const QString &) { ++warnings; };
        editExpertPassword(nullptr, s.level, ask, {});
        EXPECT_EQ(titles, s.expectedTitles);
        EXPECT_EQ(warnings, s.warnings);
        EXPECT_EQ(ExpertPassword::isSet(), s.passwordAfter != nullptr);
        if (s.passwordAfter) {
            EXPECT_TRUE(ExpertPassword::matches(s.passwordAfter));
        }
    }
}

TEST(ExpertPassword, EnteringTheExpertView) {
    ASSERT_TRUE(ExpertPassword::change(3, {}, {}));
    QStringList log;
    const auto logTo = [&](const QString &l) { log << l; };
    PermissionQuestions ask;
    int questions = 0;
    QString answer;
    ask.askPassword = [&](QWidget *, const QString &title, const QString &label) -> std::optional<QString> {
        ++questions;
        EXPECT_EQ(title, tr("专家验证"));
        EXPECT_EQ(label, tr("请输入专家密码:"));
        // This word stands for closing the dialog, which gives no answer at all instead of a wrong
        // one.
        if (answer == "cancel") return std::nullopt;
        return answer;
    };
    EXPECT_TRUE(confirmExpertEntry(nullptr, ask, logTo));
    EXPECT_EQ(questions, 0) << "no expert password: no question";

    // Works at level 1 with an empty current password because none is set at this point.
    ASSERT_TRUE(ExpertPassword::change(1, {}, "geheim"));
    for (const char *wrong : {"falsch", "cancel"}) {
        answer = wrong;
        EXPECT_FALSE(confirmExpertEntry(nullptr, ask, logTo));
    }
    // A cancelled question is logged with the same line as a wrong password, hence two equal
    // entries; the successful entry adds none.
    EXPECT_EQ(log, (QStringList{tr("[WARN] 专家密码错误,留在监控视图"), tr("[WARN] 专家密码错误,留在监控视图")}));
    answer = "geheim";
    EXPECT_TRUE(confirmExpertEntry(nullptr, ask, logTo));
    // The password would outlast this test, so it is cleared for whatever runs next in the
    // process.
    ASSERT_TRUE(ExpertPassword::change(3, {}, {}));
}

// The settings file can be edited: a stored hash outside the bounds is never derived; the default comes back with
// one warning per setting, and the shipped password works again.
TEST(PermissionLevels, StoredHashesOutsideTheBoundsAreReplacedWithOneWarning) {
    // A well-formed salt and key, so that each row below spoils just one part of the hash.
    const QString salt = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA==");
    const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    // The stored form has four fields separated by dollar signs: scheme, iteration count, salt and
    // key, the last two in base64.
    const auto hash = [&](const QString &iterations, const QString &s, const QString &k) {
        return QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(iterations, s, k);
    };
    struct Case {
        const char *name;
        QString stored;
        bool usable;
        bool countOutOfBounds = false; // the warning names the bounds only then; otherwise the hash is damaged
    };
    // Both bounds are inclusive: 1000 and 1000000 are usable, 999 and 1000001 are not. A count too
    // large for an int is still reported as out of bounds, whereas "3e4" is not read as a whole
    // number and counts as damage.
    const Case cases[] = {
        {"lowest count", hash("1000", salt, key), true},
        {"highest count", hash("1000000", salt, key), true},
        {"below the bounds", hash("999", salt, key), false, true},
        {"above the bounds", hash("1000001", salt, key), false, true},
        {"an hour of work", hash("2000000000", salt, key), false, true},
        {"beyond int", hash("99999999999", salt, key), false, true},
        {"negative", hash("-30000", salt, key), false, true},
        {"not a number", hash("3e4", salt, key), false},
        {"salt not base64", hash("30000", "@@@@", key), false},
        {"salt too short", hash("30000", "AAAA", key), false},
        {"key of 31 bytes", hash("30000", salt, QString::fromLatin1(QByteArray(31, 'k').toBase64())), false},
        {"other scheme", QStringLiteral("md5$30000$%1$%2").arg(salt, key), false},
        {"empty", QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isUsablePasswordHash(c.stored), c.usable);
        if (!c.usable) {
            // An unusable hash is refused before any derivation; the row with 2000000000
            // iterations would otherwise hold up the test for a very long time.
            EXPECT_FALSE(passwordMatches(c.stored, "anything"));
        }
        PermissionSetup setup({});
        setup.store->setValue(PermissionLevels::kSuperHashKey, c.stored);
        PermissionLevels levels = setup.load();
        EXPECT_EQ(levels.warnings().size(), c.usable ? 0 : 1);
        if (!c.usable) {
            EXPECT_TRUE(levels.warnings().front().startsWith("[WARN] "));
            EXPECT_TRUE(levels.warnings().front().contains(PermissionLevels::kSuperHashKey));
            EXPECT_EQ(levels.warnings().front().contains(QStringLiteral("1000000")), c.countOutOfBounds)
                << levels.warnings().front().toStdString();
            // load() has written a usable hash back over the bad one, which is why the next load
            // further down has nothing to warn about.
            EXPECT_TRUE(isUsablePasswordHash(setup.store->value(PermissionLevels::kSuperHashKey).toString()));
            EXPECT_TRUE(levels.changeLevel(3, "qv7stark")) << "the shipped password again";
            EXPECT_TRUE(setup.load().warnings().isEmpty()) << "written back: no second warning";
        }
    }
    // New hashes carry the configured count and match.
    const QString fresh = hashPassword("neu");
    // The iteration count is stored inside each hash, so hashes made with different counts can
    // stand side by side and each is checked with its own.
    EXPECT_TRUE(fresh.startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(passwordHashIterations())));
    EXPECT_TRUE(passwordMatches(fresh, "neu"));
    EXPECT_FALSE(passwordMatches(fresh, "Neu"));
}

// A derivation too long for the GUI thread runs beside it: timers keep firing while the key is derived.
TEST(PermissionLevels, LongDerivationsLeaveTheGuiThreadRunning) {
    // A made-up key at the highest count: the derivation runs in full and does not match.
    const QString slow = QStringLiteral("pbkdf2-sha256$%1$AAAAAAAAAAAAAAAAAAAAAA==$%2")
                             .arg(kMaxStoredIterations)
                             .arg(QString::fromLatin1(QByteArray(32, 'k').toBase64()));
    // Makes sure the hash passes the bounds check. One refused at once would also give false
    // below, but without any derivation to wait for.
    ASSERT_TRUE(isUsablePasswordHash(slow));
    int ticks = 0;
    QTimer timer;
    // The test runs no event loop of its own, so the counter can rise only if passwordMatches()
    // lets events through while it waits for the key.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    EXPECT_FALSE(passwordMatches(slow, "geduld"));
    EXPECT_GT(ticks, 0);
}

TEST(PermissionLevels, ControlsPerLevel) {
    QWidget root;
    std::map<QString, QWidget *> controls;
    // The widgets are made from the names listed for level 1, so every name in the table further
    // down has to be in that list; the map would hold a null pointer for any other.
    for (const PermissionControlState &state : permissionControlStates(1)) {
        QWidget *w = QString(state.objectName) == "vxSurfacePresetCombo" ? new QComboBox(&root) : new QWidget(&root);
        w->setObjectName(state.objectName);
        controls[state.objectName] = w;
    }
    auto *grid = new QGridLayout;
    // The grid is found by this object name, so that its second column can be given the stretch
    // checked at the end.
    grid->setObjectName("vxRegionParameterGrid");
    controls["vxParameterTemplatePanel"]->setLayout(grid);
    root.show();

    const struct {
        const char *name;
        bool visible[3];
    } expected[] = {
        {"algoSwitchCombo", {false, false, true}},       {"deployParamBtn", {false, false, true}},
        {"vxInstallHeightSpin", {false, false, false}},  {"vxInstallHeightOffsetSpin", {false, false, true}},
        {"vxInstallHeightOffsetLabel", {false, false, true}}, {"vxToleranceSpin", {false, true, true}},
        {"vxNormalThreshLabel", {false, true, true}},     {"vxHeightRecoveryCheck", {false, true, true}},
        {"vxParameterTemplatePanel", {true, true, true}}, {"vxSurfacePresetCombo", {true, true, true}},
    };
    // The levels are applied one after another to the same widgets, so a control hidden at level 1
    // has to be shown again when its level is reached.
    for (int level = 1; level <= 3; ++level) {
        applyPermissionControls(&root, level);
        for (const auto &e : expected)
            EXPECT_EQ(controls[e.name]->isVisibleTo(&root), e.visible[level - 1]) << e.name << " at level " << level;
        EXPECT_EQ(controls["vxInstallHeightOffsetSpin"]->isEnabled(), level == 3);
    }
    EXPECT_EQ(controls["vxSurfacePresetCombo"]->toolTip(), tr("选择滤波参数模板并立即下发"));
    EXPECT_EQ(grid->columnStretch(1), 1);

    // Both values count: type 1 shows the action from level 2 but not at level 1, type 3 already
    // at level 1, and type 6 not even at level 3. Type 0 does not show it at level 2.
    const struct {
        int type, level;
        bool visible;
    } model[] = {{1, 1, false}, {1, 2, true}, {3, 1, true}, {5, 3, true}, {6, 3, false}, {0, 2, false}};
    for (const auto &m : model)
        EXPECT_EQ(modelManageActionVisible(m.type, m.level), m.visible) << m.type << "/" << m.level;
}

} // namespace

// The window manager shows a dialog's title in a bar as wide as the dialog, less its buttons: a password question
// narrower than its title showed it cut ("Expert…cation").
TEST(PermissionDialogs, APasswordQuestionLeavesRoomForItsTitle) {
    const QString title = QStringLiteral("Expert verification with a title longer than its field");
    int shownWidth = 0;
    // askPassword() returns only after the question is closed, so a repeating timer looks for the
    // dialog from inside its event loop, reads its width and then closes it.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (QWidget *question = QApplication::activeModalWidget()) {
            shownWidth = question->width();
            question->close();
        }
    });
    poll.start();
    const auto answer = defaultPermissionQuestions().askPassword(nullptr, title, QStringLiteral("Password:"));
    // Closing the question counts as cancelling, so there is no answer, not an empty one.
    EXPECT_FALSE(answer.has_value());
    // The title is measured in bold, which is usually wider than the normal font, with an
    // allowance added for the title bar's other parts. If the dialog never appeared, the width
    // stays 0 and the check fails.
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GE(shownWidth, QFontMetrics(bold).horizontalAdvance(title) + kTitleBarFurniture);
}
