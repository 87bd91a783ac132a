// The shell's services as the window offers them, in an offscreen window.
#include "WindowTestEnvironment.h"
#include "FileBytes.h"

#include "app/PermissionDialogs.h"
#include "app/Permissions.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/SettingsStore.h"
#include "app/i18n/LanguageManager.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "live/StreamDisplayPanel.h"
#include "live/LiveViewState.h"
#include "pages/docking/P3dParams.h"
#include "pages/docking/Rq6BerthwiseParams.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>

using namespace rq6ui;

namespace {

// New hashes at the lowest stored count: the expert password is set and checked without a long derivation.
[[maybe_unused]] const bool kFastNewHashes = (setPasswordHashIterations(kMinStoredIterations), true);

// Looks texts up as the window does, so the expectations follow the active language.
QString tr(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// A window that starts at level 1 from an empty permission store, with no override in the environment.
struct FreshWindow {
    // The override and the store are cleared before the window is built, because the constructor
    // takes its level from them. The store outlives a window: the dialog test below leaves level 3
    // in it, and the next test would start there if it were not emptied.
    FreshWindow() {
        qunsetenv(PermissionLevels::kOverrideVariable);
        QSettings store(permissionSettingsOrganization(), permissionSettingsApplication());
        forgetStore(store);
        window = std::make_unique<Rq6MainWindow>();
    }

    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    // Searches the whole tree by object name and gives null when no child has both that name and
    // the type W. Call it with the exact widget class when its own methods are needed.
    template <class W = QWidget> W *find(const char *name) { return window->findChild<W *>(QLatin1String(name)); }
    std::unique_ptr<Rq6MainWindow> window;
};

TEST(WindowServices, LogLinesReachBothViewsTheStatusLineAndThePanelToggle) {
    FreshWindow w;
    // One call with a line break makes two lines in each view, while the status line shows the
    // first. The count of 2 also means that the constructor of a fresh window logs nothing of its
    // own, as an earlier line would make it 3.
    w.window->appendLog("[INFO] 第一行\n第二行");
    EXPECT_EQ(w.ui().logView->document()->blockCount(), 2) << w.ui().logView->recordText().toStdString();
    EXPECT_EQ(w.ui().operationLogView->document()->blockCount(), 2);
    EXPECT_EQ(w.ui().statusLog->property("rq6_status_full_text").toString(), "[INFO] 第一行");
    EXPECT_TRUE(w.ui().statusLogToggle->toolTip().contains("[INFO] 第一行"));

    // The first argument picks the look, 2 being the error role, and the last names the owner,
    // which is stored as given.
    w.window->setBanner(2, "相机离线", 1);
    EXPECT_EQ(w.ui().banner->property("role").toString(), "bannerErr");
    EXPECT_EQ(w.window->bannerOwner(), 1);
}

TEST(WindowServices, BackgroundWorkReportsOnTheWindowAndAThrowBecomesAnErrorLine) {
    FreshWindow w;
    bool continued = false;
    // The task first posts a call to the window and then throws. This covers both ways back from
    // background work: a continuation the task queues itself, and the error line made from its
    // exception.
    w.window->runBackground("[INFO] 开始", [&] {
        QMetaObject::invokeMethod(w.window.get(), [&] { continued = true; }, Qt::QueuedConnection);
        throw std::runtime_error("kaputt");
    });
    // No events have been processed yet, so the start line has to be written by runBackground
    // itself and not by the task.
    EXPECT_TRUE(w.ui().logView->recordText().contains("[INFO] 开始"));
    // The result arrives through the event loop, so the test must keep it turning. The limit of 20
    // s ends the wait when the line never comes, and the checks below then report it.
    QDeadlineTimer deadline(20000);
    while (!w.ui().logView->recordText().contains("kaputt") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The continuation was queued before the throw, so it is expected to have run by the time the
    // error line is visible.
    EXPECT_TRUE(continued);
    // The window's own connection attempt may log after the task, so the error is looked for among the lines.
    const QStringList lines = w.ui().logView->recordText().split(QLatin1Char('\n'));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString &line) { return line.contains("[ERR] ") && line.contains("kaputt"); }))
        << w.ui().logView->recordText().toStdString();
}

TEST(WindowServices, PermissionDialogRaisesTheLevelAndShowsTheSuperControls) {
    FreshWindow w;
    ASSERT_EQ(w.window->uiPermissionLevel(), 1);
    // Hidden by the level itself, whatever page is shown.
    EXPECT_TRUE(w.ui().deployParamBtn->isHidden());
    EXPECT_TRUE(w.find("vxToleranceSpin")->isHidden());

    PermissionQuestions ask;
    // The callbacks stand in for the modal dialogs, which would otherwise block the test waiting
    // for a user. This one answers with the wanted level and its password.
    ask.chooseLevel = [](QWidget *, int) { return std::make_pair(3, QStringLiteral("qv7stark")); };
    // A warning here fails the test at once, so a refused password is not only seen as a level
    // that did not change.
    ask.warn = [](QWidget *, const QString &, const QString &) { ADD_FAILURE() << "no warning expected"; };
    w.window->setPermissionQuestions(ask);
    w.window->openPermissionDialog();
    EXPECT_EQ(w.window->uiPermissionLevel(), 3);
    // Raising the level must reach the controls already built, in the window, in the volume page
    // and in the docking editor, without a new window.
    EXPECT_FALSE(w.ui().deployParamBtn->isHidden());
    EXPECT_FALSE(w.find("vxInstallHeightOffsetSpin")->isHidden());
    EXPECT_FALSE(w.find("vxToleranceSpin")->isHidden());
    ASSERT_TRUE(w.window->findChild<Rq6BerthwiseParams *>());
    EXPECT_TRUE(w.window->findChild<Rq6BerthwiseParams *>()->isSuperAdministrator());
    EXPECT_EQ(w.window->findChild<QAction *>("permissionAction")->toolTip(),
              QStringLiteral("%1: %2").arg(tr("权限"), permissionLevelName(3)));
    EXPECT_TRUE(w.window->requireSuperAdmin("下发参数"));

    // The next window starts from the saved level.
    Rq6MainWindow next;
    EXPECT_EQ(next.uiPermissionLevel(), 3);
}

// The permission store an administrator keeps elsewhere, linked where the program looks, found cut at start: the
// record names it and its dated copy, and the shipped level-3 password raises the level, kept through the link.
TEST(WindowServices, ALinkedPermissionStoreCutShortIsNamedAndTheShippedPasswordRaisesTheLevel) {
    // FreshWindow cannot be used here: it empties the store right before building its window,
    // which would undo the link this test puts in place.
    qunsetenv(PermissionLevels::kOverrideVariable);
    QSettings store(permissionSettingsOrganization(), permissionSettingsApplication());
    // The old store has to go first, since QFile::link does not replace an existing file.
    forgetStore(store);
    const QString path = settingsStorePath(permissionSettingsOrganization(), permissionSettingsApplication());
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("permissions.conf"));
    // The text stops inside the quoted hash, with no closing quote, as a file does whose writing
    // was interrupted.
    ASSERT_TRUE(writeRaw(file, "[General]\nlevel=1\nsuperHash=\"pbkdf2-sha256$100000$c2Fsd"));
    // The folder of the store may not exist yet on a machine where nothing was saved, and the link
    // could not be made without it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(QFile::link(file, path));

    Rq6MainWindow window; // on the permission store as the test left it
    const QString record = window.ui()->logView->recordText();
    // The record must name the path where the program looks and also the copy, which lies beside
    // the real file and not beside the link.
    EXPECT_TRUE(record.contains(path) && record.contains(file + QStringLiteral(".damaged-"))) << record.toStdString();
    PermissionQuestions ask;
    ask.chooseLevel = [](QWidget *, int) { return std::make_pair(3, QStringLiteral("qv7stark")); };
    QStringList warnings;
    // Warnings are collected here and printed if the level stays low, so a failure shows the
    // reason the dialog gave.
    ask.warn = [&warnings](QWidget *, const QString &, const QString &text) { warnings << text; };
    window.setPermissionQuestions(ask);
    window.openPermissionDialog();
    EXPECT_EQ(window.uiPermissionLevel(), 3) << warnings.join(QLatin1Char('\n')).toStdString();
    // Saving by putting a new file in place of the old one would turn the link into a plain file
    // and leave the administrator's file behind. The link must still be there, and the new level
    // must be in the file it points to.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QLatin1String(PermissionLevels::kLevelKey)).toInt(), 3);
    // This removes the link and not its target. The target goes with the temporary folder, and a
    // link left behind would point nowhere for the tests that follow.
    QFile::remove(path);
}

// A pallet template document that cannot be read leaves the template list; the record says which and where the next
// save keeps it.
TEST(WindowServices, AnUnreadableTemplateDocumentIsNamedInTheOperationRecord) {
    // Starts from empty settings, so the record can name the template key only because of the
    // document written next.
    clearWindowSettings();
    {
        QSettings settings;
        settings.setValue(QString::fromLatin1(kP3dTemplatesKey), QStringLiteral("{\"Euro\":{\"len\":12"));
        // The value must be stored before the window is built, since the window reads the
        // templates then. The JSON breaks off after the number, with both braces still open.
        settings.sync();
    }
    // FreshWindow empties the permission store only, so the broken template document is still
    // there for the constructor to find.
    FreshWindow w;
    const QString record = w.ui().logView->recordText();
    EXPECT_TRUE(record.contains(QString::fromLatin1(kP3dTemplatesKey))) << record.toStdString();
    // The broken document would otherwise be reported again in the windows of later tests.
    clearWindowSettings();
}

TEST(WindowServices, ExpertButtonAsksForTheExpertPasswordWhenOneIsSet) {
    FreshWindow w;
    // No password is set yet, so the current one is passed as empty.
    ASSERT_TRUE(ExpertPassword::change(3, {}, "geheim"));
    QString answer = "falsch";
    PermissionQuestions ask;
    // The answer is captured by reference, so the second click gets the new value without the
    // callbacks being set again.
    ask.askPassword = [&](QWidget *, const QString &, const QString &) -> std::optional<QString> { return answer; };
    w.window->setPermissionQuestions(ask);
    w.ui().rightStack->setCurrentIndex(0);
    w.window->onExpertButtonClicked();
    // After a wrong password the page stays at 0, and the monitor button must be the checked one,
    // so that the buttons agree with the page shown.
    EXPECT_EQ(w.ui().rightStack->currentIndex(), 0);
    EXPECT_TRUE(w.ui().monBtn->isChecked());
    EXPECT_TRUE(w.ui().logView->recordText().contains(tr("[WARN] 专家密码错误,留在监控视图")));
    answer = "geheim";
    w.window->onExpertButtonClicked();
    EXPECT_EQ(w.ui().rightStack->currentIndex(), 1);
    // An empty new password takes the protection away, so later tests are not asked for it. With 3
    // as the first argument the call has to succeed although the current password is not given.
    ASSERT_TRUE(ExpertPassword::change(3, {}, {}));
}

TEST(WindowServices, AlgorithmSwitchSetsPagesAndViews) {
    FreshWindow w;
    // Type 6 shows the raw picture and the depth cloud, with both result views off. The display
    // must agree with the chips, so view 2 is on and view 1 is off.
    w.window->applyAlgorithmType(6, false);
    EXPECT_EQ(w.window->algorithmType(), 6);
    EXPECT_TRUE(w.ui().chipRaw->isChecked());
    EXPECT_FALSE(w.ui().chipResultRgb->isChecked());
    EXPECT_TRUE(w.ui().chipDepthCloud->isChecked());
    EXPECT_FALSE(w.ui().chipResultCloud->isChecked());
    EXPECT_TRUE(w.ui().display->isViewEnabled(2));
    EXPECT_FALSE(w.ui().display->isViewEnabled(1));
    EXPECT_EQ(w.ui().monMonStack->currentWidget(), w.ui().monVolume);
    // Volume results have a monitor page of their own, so the general result box is hidden for
    // this type.
    EXPECT_FALSE(w.ui().resultBox->isVisibleTo(w.window.get()));

    w.window->applyAlgorithmType(5, false);
    EXPECT_EQ(w.ui().monMonStack->currentWidget()->objectName(), "stockMonitorPage");
    // Type 1 comes last to show that the switch works in both directions: the generic page
    // returns, and so does the result box that type 6 had hidden.
    w.window->applyAlgorithmType(1, false);
    EXPECT_EQ(w.ui().monMonStack->currentWidget(), w.ui().monGeneric);
    EXPECT_TRUE(w.ui().resultBox->isVisibleTo(w.window.get()));
    EXPECT_TRUE(w.ui().regionBox->isVisibleTo(w.ui().tabSkidlens));
}

TEST(WindowServices, ResetEmptiesTheLiveViewAndAdvancesItsEpochs) {
    FreshWindow w;
    LiveViewState &live = w.window->liveViewState();
    live.haveDepthFrame = true;
    live.offerResult(std::make_shared<LiveViewState::AlgoResult>());
    w.window->resetStreamViews();
    // The first call clears the frame and the waiting result. The second has nothing to clear, but
    // both epochs must still advance, from 0 to 2 over the two calls.
    w.window->resetStreamViews();
    EXPECT_FALSE(live.haveDepthFrame);
    EXPECT_FALSE(live.takeResult());
    EXPECT_EQ(live.depthDisplayEpoch, 2u);
    EXPECT_EQ(live.resultEpoch, 2u);
}

// The expert page as the constructor leaves it.
TEST(ExpertPages, ObjectTree) {
    FreshWindow w;
    // A null parentName or role means that this property is not checked for the object, not that
    // it must be missing.
    const struct {
        const char *name;
        const char *className;
        const char *parentName; // nearest named ancestor
        const char *role;
    } objects[] = {
        {"algorithmControlBar", "QWidget", "expertPage", "card"},
        {"stockParameterPage", "QTabWidget", "expertTabs", nullptr},
        {"tabBerthwise", "QWidget", "expertTabs", nullptr},
        {"berthwiseScroll", "QScrollArea", "tabBerthwise", nullptr},
        {"stockMonitorPage", "StockMonitorWidget", "monMonStack", nullptr},
        {"vxRegionSelectorCard", "QGroupBox", "regionVoxanta", "card"},
        {"vxRegionCombo", "QComboBox", "vxRegionSelectorCard", nullptr},
        {"vxInstallHeightOffsetSpin", "QDoubleSpinBox", "vxRegionSelectorCard", nullptr},
        {"vxMergeCheck", "rq6ui::Rq6ToggleSwitch", "vxRegionSelectorCard", nullptr},
        {"vxParameterTemplatePanel", "QWidget", "vxRegionSelectorCard", nullptr},
        {"vxSurfacePresetCombo", "QComboBox", "vxParameterTemplatePanel", nullptr},
        {"vxSurfacePresetHint", "QLabel", "vxParameterTemplatePanel", "faint"},
        {"vxParameterPanel", "QWidget", "regionVoxanta", nullptr},
        {"vxDetectionConfigCard", "QGroupBox", "vxParameterPanel", "card"},
        {"vxFunctionSwitchCard", "QGroupBox", "vxParameterPanel", "card"},
        {"vxSaveImagesButton", "QPushButton", "vxFunctionSwitchCard", "secondary"},
        {"vxParamSaveButton", "QPushButton", "vxParameterPanel", "primary"},
        {"vxOverheadBtn", "QPushButton", nullptr, "primary"},
    };
    for (const auto &o : objects) {
        SCOPED_TRACE(o.name);
        QObject *object = w.window->findChild<QObject *>(QLatin1String(o.name));
        ASSERT_TRUE(object);
        // The name comes from Qt's meta object and includes the namespace. A class declared
        // without Q_OBJECT would report its nearest base that has it, so adding or removing the
        // macro changes what is expected here.
        EXPECT_STREQ(object->metaObject()->className(), o.className);
        if (o.parentName) {
            // Layout containers without a name are skipped, so wrapping a widget in another
            // unnamed one does not break the test, while moving it to another named parent does.
            QObject *parent = object->parent();
            while (parent && parent->objectName().isEmpty()) parent = parent->parent();
            ASSERT_TRUE(parent);
            EXPECT_EQ(parent->objectName(), o.parentName);
        }
        if (o.role) {
            EXPECT_EQ(object->property("role").toString(), o.role);
        }
    }

    const struct {
        const char *name;
        double min, max, value;
        int decimals;
        const char *suffix;
    } spins[] = {{"vxInstallHeightOffsetSpin", 0, 1000000, 80, 1, " mm"},
                 {"vxToleranceSpin", 0.1, 10000, 12, 1, " mm"},
                 {"vxNormalDistSpin", 0, 180, 0, 1, " °"},
                 {"vxNormalThreshSpin", 0, 10000, 0, 0, ""},
                 // coupled with vxBoxMaxX (1200): held 50 mm below it
                 {"vxBoxMinX", -1000000, 1150, -1200, 1, " mm"}};
    // Exact comparison of doubles works here because a QDoubleSpinBox rounds its range and value
    // to its decimals. The expected numbers must therefore be written with no more places than the
    // decimals column allows.
    for (const auto &s : spins) {
        auto *spin = w.find<QDoubleSpinBox>(s.name);
        ASSERT_TRUE(spin) << s.name;
        EXPECT_EQ(spin->minimum(), s.min) << s.name;
        EXPECT_EQ(spin->maximum(), s.max) << s.name;
        EXPECT_EQ(spin->value(), s.value) << s.name;
        EXPECT_EQ(spin->decimals(), s.decimals) << s.name;
        EXPECT_EQ(spin->suffix(), s.suffix) << s.name;
    }
    const struct {
        const char *name;
        int min, max, value;
    } intSpins[] = {{"vxMinSizeSpin", 1, 10000000, 50},
                    {"vxIntervalSpin", 0, 600000, 1000},
                    {"vxRadiusNeighborSpin", 0, 1000, 2},
                    {"vxRadiusRadiusSpin", 0, 1000, 3},
                    {"vxExactResolutionSpin", 1, 100, 15}};
    for (const auto &s : intSpins) {
        auto *spin = w.find<QSpinBox>(s.name);
        ASSERT_TRUE(spin) << s.name;
        EXPECT_EQ(spin->minimum(), s.min) << s.name;
        EXPECT_EQ(spin->maximum(), s.max) << s.name;
        EXPECT_EQ(spin->value(), s.value) << s.name;
    }

    // isHidden reports the widget's own flag, so these checks do not depend on the window being
    // shown or on which tab is current.
    EXPECT_TRUE(w.ui().algoStatusCaption->isHidden());
    EXPECT_EQ(w.ui().algoRunStateRow->count(), 0);
    EXPECT_EQ(w.ui().expertLayout->itemAt(0)->widget()->objectName(), "algorithmControlBar");
    EXPECT_EQ(w.ui().expertTabs->indexOf(w.ui().tabParam), -1) << "an operator has no parameter-deploy page";
    EXPECT_EQ(w.ui().skParams->parentWidget()->objectName(), "skidlensScrollBody");
    EXPECT_EQ(w.ui().regionVoxanta->parentWidget()->objectName(), "volumeScrollBody");
    EXPECT_TRUE(w.ui().regionVxBox->isHidden());
    EXPECT_TRUE(w.ui().vxDepthBoxBtn->isHidden());
    EXPECT_TRUE(w.find("stkDepthBoxBtn")->isHidden());
    EXPECT_EQ(w.find<QPushButton>("overheadBtn")->text(), tr("库位空间标定与画框"));
}

// Before any algorithm is known the operator sees the generic host alone, with the log page inside it.
TEST(ExpertPages, AlgorithmTabsStartWithTheGenericHost) {
    FreshWindow w;
    QTabWidget *tabs = w.ui().expertTabs;
    for (const char *name : {"tabSkidlens", "tabVolume", "stockParameterPage", "tabBerthwise", "volumeExpertPage",
                             "skidlensExpertPage"})
        EXPECT_EQ(tabs->indexOf(w.find(name)), -1) << name;
    // The pages checked above exist from the start but are not in the tab bar. Only the generic
    // host is, which is why the count is 1.
    auto *generic = w.find<QTabWidget>("genericExpertPage");
    ASSERT_TRUE(generic);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->currentWidget(), generic);
    EXPECT_NE(generic->indexOf(w.ui().tabExport), -1);
    // The volume and skidlens hosts already hold their own tab at index 0 while they are out of
    // the tab bar, so they are complete before an algorithm brings them in.
    EXPECT_EQ(w.find<QTabWidget>("volumeExpertPage")->indexOf(w.ui().tabVolume), 0);
    EXPECT_EQ(w.find<QTabWidget>("skidlensExpertPage")->indexOf(w.ui().tabSkidlens), 0);
}

TEST(ExpertPages, RegionCardAndPanelReactions) {
    FreshWindow w;
    w.window->updateAlgorithmControls(true); // the pages are disabled while no camera group is connected
    w.window->showVolumePanelFetched(true);  // the panel's values are editable once a volume document came
    auto *exact = w.find<QCheckBox>("vxExactVolumeCheck");
    auto *resolution = w.find<QSpinBox>("vxExactResolutionSpin");
    // The page and the panel were enabled above, and a child of a disabled widget is disabled too.
    // With those two causes gone, the unticked check box is what keeps the resolution locked.
    EXPECT_FALSE(resolution->isEnabled());
    exact->setChecked(true);
    EXPECT_TRUE(resolution->isEnabled());
    exact->setChecked(false);
    EXPECT_FALSE(resolution->isEnabled());

    auto *regionId = w.find<QLineEdit>("vxRegionIdEdit");
    auto *regions = w.find<QComboBox>("vxRegionCombo");
    // The first item added to an empty combo box becomes the current one, which sets off the
    // reaction under test. The edit takes the item's data, r1, and not the label that the user
    // sees.
    regions->addItem("区域一", "r1");
    EXPECT_EQ(regionId->text(), "r1");
    EXPECT_TRUE(regionId->isReadOnly());
    // The id is read-only until this button is pressed, so that it is not changed by accident
    // while a region is only being looked at.
    w.find<QToolButton>("vxEditRegionIdButton")->click();
    EXPECT_FALSE(regionId->isReadOnly());
}

} // namespace
