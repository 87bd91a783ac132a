/*
 * Pins what Ui::Rq6MainWindow::setupUi builds on a bare QMainWindow: the widget tree, the start
 * values, the ranges and the button groups. The form tests build a window of their own, so a click
 * or a changed value in one cannot reach another. Widgets are reached in two ways, by object name
 * through the window's children and by the pointers that setupUi leaves in the ui struct, so
 * renaming an object or a member shows up here. The last test leaves the form aside and checks how
 * the test environment handles modal message boxes.
 */
#include "app/Rq6MainWindowForm.h"

#include "QtPrinters.h"
#include "WindowTestEnvironment.h"

#include "live/StreamDisplayPanel.h"
#include "pages/docking/Rq6SkidlensParams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Not a gtest fixture class: a test makes one as a local variable, and the constructor runs
// setupUi, so the form is complete from the next line on. The window is declared before ui and
// thus exists when the constructor body fills ui.
struct FormFixture {
    FormFixture() : window(std::make_unique<QMainWindow>()) { ui.setupUi(window.get()); }

    // Searches the whole tree below the window, not only its direct children, and gives null when
    // no widget has the name. The window itself is never found this way.
    QWidget *find(const char *name) const { return window->findChild<QWidget *>(QString::fromLatin1(name)); }

    // Owns the form: the widgets are Qt children of the window and are deleted with it, so the
    // pointers in ui must not be used after it is gone.
    std::unique_ptr<QMainWindow> window;
    Ui::Rq6MainWindow ui;
};

// Every widget's class, parent and role as the form builds them. Pages of a tab widget sit in its inner stack;
// the bodies of scroll areas in their viewports.
TEST(WindowForm, ObjectTree) {
    FormFixture f;
    // Qt itself gives these two names to its inner widgets. The form has one QTabWidget, so the
    // first is unambiguous, but the four scroll areas in the table name their viewports alike: a
    // row with that parent shows that the widget is a scroll body, not in which area.
    const char *const tabStack = "qt_tabwidget_stackedwidget";
    const char *const viewport = "qt_scrollarea_viewport";
    // The class is the exact name from the meta object, with its namespace where it has one. An
    // empty role stands for a widget without the property, because an unset property reads as an
    // empty string.
    const struct {
        const char *name;
        const char *className;
        const char *parent;
        const char *role;
    } rows[] = {
        {"centralwidget", "QWidget", "Rq6MainWindow", ""},
        {"topbar", "QWidget", "centralwidget", ""},
        {"appLogo", "QLabel", "topbar", ""},
        {"appTitle", "QLabel", "topbar", ""},
        {"deviceBtn", "QToolButton", "topbar", "topTab"},
        {"vcamBtn", "QToolButton", "topbar", "topTab"},
        {"protoBtn", "QToolButton", "topbar", "topTab"},
        {"exportBtn", "QToolButton", "topbar", "topTab"},
        {"frontendVersionLabel", "QLabel", "topbar", ""},
        {"settingsBtn", "QToolButton", "topbar", "topTab"},
        {"bodyWrap", "QWidget", "centralwidget", ""},
        {"bodySplitter", "QSplitter", "bodyWrap", ""},
        {"leftDock", "QWidget", "bodySplitter", ""},
        {"leftHead", "QLabel", "leftDock", "dockHead"},
        {"camFilterEdit", "QLineEdit", "leftDock", ""},
        {"camList", "QListWidget", "leftDock", ""},
        {"centerArea", "QWidget", "bodySplitter", ""},
        {"viewbar", "QWidget", "centerArea", ""},
        {"leftDockToggle", "QToolButton", "viewbar", "dockToggle"},
        {"showLbl", "QLabel", "viewbar", "muted"},
        {"chipRaw", "QCheckBox", "viewbar", "viewOption"},
        {"chipResultRgb", "QCheckBox", "viewbar", "viewOption"},
        {"chipResultCloud", "QCheckBox", "viewbar", "viewOption"},
        {"chipDepthCloud", "QCheckBox", "viewbar", "viewOption"},
        {"depthColorizeCheck", "QCheckBox", "viewbar", "viewModifier"},
        {"viewHint", "QLabel", "viewbar", "faint"},
        {"rightDockToggle", "QToolButton", "viewbar", "dockToggle"},
        {"display", "StreamDisplayPanel", "centerArea", ""},
        {"operationLogPanel", "QWidget", "centerArea", ""},
        {"operationLogTitle", "QLabel", "operationLogPanel", "headTitle"},
        {"operationLogClearBtn", "QToolButton", "operationLogPanel", "logAction"},
        {"operationLogCopyBtn", "QToolButton", "operationLogPanel", "logAction"},
        {"operationLogView", "QPlainTextEdit", "operationLogPanel", "mono"},
        {"statusbar", "QWidget", "centerArea", ""},
        {"statusDot", "QLabel", "statusbar", ""},
        {"statusLog", "QLabel", "statusbar", "mono"},
        {"statusLogToggle", "QToolButton", "statusbar", "statusTool"},
        {"statusFps", "QLabel", "statusbar", "mono"},
        {"camCaption", "QLabel", "statusbar", "muted"},
        {"statusCam", "QLabel", "statusbar", "accent"},
        {"algoCaption", "QLabel", "statusbar", "muted"},
        {"statusAlgo", "QLabel", "statusbar", "accent"},
        {"rightDock", "QWidget", "bodySplitter", ""},
        {"rightHead", "QWidget", "rightDock", ""},
        {"algoName", "QLabel", "rightHead", "headTitle"},
        {"algoBadge", "QLabel", "rightHead", ""},
        {"monBtn", "QToolButton", "rightHead", "vchip"},
        {"expBtn", "QToolButton", "rightHead", "vchip"},
        {"rightScroll", "QScrollArea", "rightDock", ""},
        {"rightStack", "QStackedWidget", viewport, ""},
        {"monitorPage", "QWidget", "rightStack", ""},
        {"banner", "QLabel", "monitorPage", "bannerOk"},
        {"monMonStack", "QStackedWidget", "monitorPage", ""},
        {"monGeneric", "QWidget", "monMonStack", ""},
        {"sceneBar", "QWidget", "monGeneric", ""},
        {"sceneLbl", "QLabel", "sceneBar", "faint"},
        {"sceneOkBtn", "QToolButton", "sceneBar", "vchip"},
        {"sceneWarnBtn", "QToolButton", "sceneBar", "vchip"},
        {"sceneErrBtn", "QToolButton", "sceneBar", "vchip"},
        {"alarmBox", "QGroupBox", "monGeneric", "card"},
        {"alarmList", "QListWidget", "alarmBox", ""},
        {"monVolume", "QWidget", "monMonStack", ""},
        {"volBox", "QGroupBox", "monVolume", "card"},
        {"volUnitLabel", "QLabel", "volBox", "faint"},
        {"volUnitCombo", "QComboBox", "volBox", ""},
        {"volTable", "QTableWidget", "volBox", ""},
        {"resultBox", "QGroupBox", "monitorPage", "card"},
        {"resultFilterLbl", "QLabel", "resultBox", "muted"},
        {"resultFilterCombo", "QComboBox", "resultBox", ""},
        {"resultBrowseBtn", "QPushButton", "resultBox", "secondary"},
        {"resultView", "QPlainTextEdit", "resultBox", "mono"},
        {"expertPage", "QWidget", "rightStack", ""},
        {"expertTabs", "QTabWidget", "expertPage", ""},
        {"tabParam", "QWidget", tabStack, ""},
        {"algoSwitchLbl", "QLabel", "tabParam", "muted"},
        {"algoSwitchCombo", "QComboBox", "tabParam", ""},
        {"algoSwitchBtn", "QPushButton", "tabParam", "primary"},
        {"algoRunBox", "QGroupBox", "tabParam", "card"},
        {"algoStatusCaption", "QLabel", "algoRunBox", "muted"},
        {"algoStatusLabel", "QLabel", "algoRunBox", ""},
        {"algoDisableBtn", "QPushButton", "algoRunBox", "secondary"},
        {"algoVersionLabel", "QLabel", "algoRunBox", "faint"},
        {"algoTriggerOnlySwitch", "rq6ui::Rq6ToggleSwitch", "algoRunBox", ""},
        {"algoIntervalLbl", "QLabel", "algoRunBox", "muted"},
        {"algoIntervalSpin", "QSpinBox", "algoRunBox", ""},
        {"paramScroll", "QScrollArea", "tabParam", ""},
        {"paramScrollBody", "QWidget", viewport, ""},
        {"skParams", "rq6ui::Rq6SkidlensParams", "paramScrollBody", ""},
        {"paramTree", "AlgorithmParamTreeWidget", "paramScrollBody", ""},
        {"regionBox", "QGroupBox", "paramScrollBody", ""},
        {"regionStack", "QStackedWidget", "regionBox", ""},
        {"regionSkidlens", "QWidget", "regionStack", ""},
        {"regionSkBox", "QGroupBox", "regionSkidlens", "card"},
        {"areaCalibBtn", "QPushButton", "regionSkBox", "primary"},
        {"skDepthBoxBtn", "QPushButton", "regionSkBox", "secondary"},
        {"softpackBtn", "QPushButton", "regionSkBox", "secondary"},
        {"applyCalibAllBtn", "QPushButton", "regionSkBox", "secondary"},
        {"regionSkNote", "QLabel", "regionSkBox", "faint"},
        {"handeyeBox", "QGroupBox", "regionSkidlens", ""},
        {"handeyeHint", "QLabel", "handeyeBox", "faint"},
        {"openHandeyeBtn", "QPushButton", "handeyeBox", "primary"},
        {"feedCloudBtn", "QPushButton", "handeyeBox", "secondary"},
        {"handeyeStatus", "QLabel", "handeyeBox", "muted"},
        {"handeyeResultLabel", "QLabel", "handeyeBox", "muted"},
        {"handeyeResult", "QPlainTextEdit", "handeyeBox", "mono"},
        {"applyHandeyeBtn", "QPushButton", "handeyeBox", "primary"},
        {"regionVoxanta", "QWidget", "regionStack", ""},
        {"regionVxBox", "QGroupBox", "regionVoxanta", "card"},
        {"vxRegionLabel", "QLabel", "regionVxBox", "muted"},
        {"vxBoxMinLabel", "QLabel", "regionVxBox", "faint"},
        {"vxMinXCaption", "QLabel", "regionVxBox", "faint"},
        {"vxSizeZCaption", "QLabel", "regionVxBox", "faint"},
        {"vxInstallHeightLabel", "QLabel", "regionVxBox", "faint"},
        {"vxDepthBoxBtn", "QPushButton", "regionVxBox", "secondary"},
        {"vxOverheadBtn", "QPushButton", "regionVxBox", "secondary"},
        {"groundCalibBtn", "QPushButton", "regionVxBox", "primary"},
        {"regionVxNote", "QLabel", "regionVxBox", "faint"},
        {"regionGeneric", "QWidget", "regionStack", ""},
        {"regionGenericNote", "QLabel", "regionGeneric", "faint"},
        {"regionSelectBtn", "QPushButton", "regionBox", "secondary"},
        {"regionSelectHint", "QLabel", "regionBox", "faint"},
        {"regionSoftTrigger", "rq6ui::Rq6ToggleSwitch", "regionBox", ""},
        {"regionTriggerBtn", "QPushButton", "regionBox", "primary"},
        {"rawJsonBox", "QGroupBox", "paramScrollBody", "card"},
        {"rawJson", "QPlainTextEdit", "rawJsonBox", ""},
        {"paramBtnBar", "QWidget", "tabParam", ""},
        {"fetchParamBtn", "QPushButton", "paramBtnBar", "secondary"},
        {"deployParamBtn", "QPushButton", "paramBtnBar", "primary"},
        {"tabSkidlens", "QWidget", tabStack, ""},
        {"skidlensScroll", "QScrollArea", "tabSkidlens", ""},
        {"skidlensScrollBody", "QWidget", viewport, ""},
        {"skidlensBtnBar", "QWidget", "tabSkidlens", ""},
        {"skFetchBtn", "QPushButton", "skidlensBtnBar", "secondary"},
        {"skDeployBtn", "QPushButton", "skidlensBtnBar", "primary"},
        {"tabVolume", "QWidget", tabStack, ""},
        {"volumeScroll", "QScrollArea", "tabVolume", ""},
        {"volumeScrollBody", "QWidget", viewport, ""},
        {"tabExport", "QWidget", tabStack, ""},
        {"logBox", "QGroupBox", "tabExport", "card"},
        {"logView", "QPlainTextEdit", "logBox", "mono"},
        {"logClearBtn", "QPushButton", "logBox", "secondary"},
        {"logCopyBtn", "QPushButton", "logBox", "secondary"},
        {"openExportBtn", "QPushButton", "tabExport", "primary"},
        {"openResultBrowserBtn", "QPushButton", "tabExport", "secondary"},
    };
    // The check runs from the table to the form only. A widget missing from the table goes
    // unnoticed, as vxBoxMinX does, so a new widget needs its own row to be covered.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget *widget = f.find(row.name);
        // An ASSERT leaves the whole test, so the rows after a missing widget are not checked in
        // that run; the EXPECT checks below let the loop go on.
        ASSERT_NE(widget, nullptr);
        // Compares names instead of casting, so a subclass put in the place of the listed class
        // fails too.
        EXPECT_STREQ(widget->metaObject()->className(), row.className);
        ASSERT_NE(widget->parentWidget(), nullptr);
        // This is the direct parent, not just some ancestor: rightStack must report the viewport
        // and not rightScroll, the area around it.
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(widget->property("role").toString(), QString::fromLatin1(row.role));
    }
}

// Gathers the names of the widgets whose rq6_i18n_ignore property is true and compares them with
// the full list, so both a lost mark and an additional one fail.
TEST(WindowForm, ExactlyTenWidgetsKeepTheirOwnTexts) {
    FormFixture f;
    // The stream panel's and the depalletizing editor's own widgets are their business.
    QStringList ignored;
    for (QWidget *widget : f.window->findChildren<QWidget *>()) {
        // A widget that never had the property yields an invalid value, which counts as false.
        if (widget->property("rq6_i18n_ignore").toBool() && !f.ui.display->isAncestorOf(widget) &&
            !f.ui.skParams->isAncestorOf(widget))
            ignored << widget->objectName();
    }
    // findChildren follows the order of the tree; sorting makes the result independent of the
    // layout. The expected names must therefore stay in sorted order, and a marked widget without
    // a name would appear as an empty string at the front.
    ignored.sort();
    EXPECT_EQ(ignored, (QStringList{"algoBadge", "algoStatusLabel", "algoSwitchCombo", "algoVersionLabel",
                                    "frontendVersionLabel", "logView", "operationLogView", "resultFilterCombo",
                                    "statusFps", "volUnitCombo"}));
}

// Reads the form before any application code has touched it. The window is never shown, so these
// values come from setupUi alone.
TEST(WindowForm, StartStateAndRanges) {
    FormFixture f;
    Ui::Rq6MainWindow &ui = f.ui;
    EXPECT_EQ(f.window->objectName(), QStringLiteral("Rq6MainWindow"));
    EXPECT_EQ(f.window->size(), QSize(1440, 900));
    // isVisible() would be false for every widget of a window not yet shown. isHidden() is true
    // here only for a widget hidden on purpose.
    EXPECT_TRUE(ui.operationLogPanel->isHidden());
    EXPECT_FALSE(ui.statusLogToggle->isChecked());
    EXPECT_TRUE(ui.chipRaw->isChecked());
    EXPECT_TRUE(ui.chipResultRgb->isChecked());
    EXPECT_FALSE(ui.chipResultCloud->isChecked());
    EXPECT_FALSE(ui.chipDepthCloud->isChecked());
    EXPECT_FALSE(ui.depthColorizeCheck->isChecked());
    EXPECT_TRUE(ui.monBtn->isChecked());
    EXPECT_TRUE(ui.sceneOkBtn->isChecked());
    // Must agree with monBtn being checked above, or the header would name one page while the
    // stack shows the other.
    EXPECT_EQ(ui.rightStack->currentWidget(), ui.monitorPage);
    EXPECT_EQ(ui.monMonStack->currentWidget(), ui.monGeneric);
    EXPECT_EQ(ui.volUnitCombo->currentText(), QStringLiteral("cm"));
    EXPECT_EQ(ui.expertTabs->currentWidget(), ui.tabParam);
    EXPECT_EQ(ui.expertTabs->count(), 4);
    EXPECT_EQ(ui.regionStack->currentWidget(), ui.regionSkidlens);
    EXPECT_EQ(ui.topbar->height(), 52);
    EXPECT_EQ(ui.leftDock->minimumWidth(), 210);
    EXPECT_EQ(ui.rightDock->minimumWidth(), 360);
    // With collapsing off, dragging a splitter handle cannot fold a dock away to nothing; it stops
    // at the minimum widths checked above.
    EXPECT_FALSE(ui.bodySplitter->childrenCollapsible());
    EXPECT_TRUE(ui.regionSelectBtn->isCheckable());
    // In this mode a press opens the menu at once and the button's own action is not triggered.
    EXPECT_EQ(ui.settingsBtn->popupMode(), QToolButton::InstantPopup);

    EXPECT_EQ(ui.algoIntervalSpin->minimum(), 0);
    EXPECT_EQ(ui.algoIntervalSpin->maximum(), 600000);
    EXPECT_EQ(ui.algoIntervalSpin->singleStep(), 50);
    // The three smallest sizes start at 0.1 instead of 0, so zero cannot be entered there, while
    // the install height may be 0 and starts at it.
    const struct {
        QDoubleSpinBox *spin;
        double minimum, maximum, value;
    } spins[] = {
        {ui.vxBoxMinX, -1000000, 1000000, -1200}, {ui.vxBoxMinY, -1000000, 1000000, -138},
        {ui.vxBoxMinZ, -1000000, 1000000, 500},   {ui.vxBoxMaxX, -1000000, 1000000, 1200},
        {ui.vxBoxMaxY, -1000000, 1000000, 185},   {ui.vxBoxMaxZ, -1000000, 1000000, 3200},
        {ui.vxMinSizeX, 0.1, 1000000, 30},        {ui.vxMinSizeY, 0.1, 1000000, 30},
        {ui.vxMinSizeZ, 0.1, 1000000, 60},        {ui.vxInstallHeightSpin, 0, 1000000, 0},
    };
    for (const auto &s : spins) {
        SCOPED_TRACE(s.spin->objectName().toStdString());
        // QDoubleSpinBox rounds its limits to its decimals, so the minimum of 0.1 needs at least
        // this one decimal; with none it would become 0.
        EXPECT_EQ(s.spin->decimals(), 1);
        EXPECT_DOUBLE_EQ(s.spin->minimum(), s.minimum);
        EXPECT_DOUBLE_EQ(s.spin->maximum(), s.maximum);
        // Has to come before the setValue below, which overwrites the start value.
        EXPECT_DOUBLE_EQ(s.spin->value(), s.value);
        // Lies below every minimum in the table, and the spin box clamps such a value instead of
        // refusing it: vxBoxMinX goes from -1200 to -1000000, vxMinSizeX from 30 to 0.1.
        s.spin->setValue(-5000000);
        EXPECT_DOUBLE_EQ(s.spin->value(), s.minimum);
    }
    // The suffix brings its own leading space, since the spin box puts it directly after the
    // number.
    EXPECT_EQ(ui.vxInstallHeightSpin->suffix(), QStringLiteral(" mm"));
}

// No application slot is connected here, so the buttons switch each other off through their
// exclusive groups alone.
TEST(WindowForm, ExclusiveButtonGroups) {
    FormFixture f;
    f.window->show();
    f.ui.expBtn->click();
    EXPECT_TRUE(f.ui.expBtn->isChecked());
    EXPECT_FALSE(f.ui.monBtn->isChecked());
    // Starts from sceneOkBtn, which the form checks. This click switches it off and the next one
    // switches sceneErrBtn off in turn, which ties the three scene buttons into one group.
    f.ui.sceneErrBtn->click();
    EXPECT_FALSE(f.ui.sceneOkBtn->isChecked());
    EXPECT_FALSE(f.ui.sceneWarnBtn->isChecked());
    f.ui.sceneWarnBtn->click();
    EXPECT_FALSE(f.ui.sceneErrBtn->isChecked());
    // An exclusive button cannot be switched off by clicking it again.
    f.ui.sceneWarnBtn->click();
    EXPECT_TRUE(f.ui.sceneWarnBtn->isChecked());
}

// setupUi names the window only if it has no name yet, but sets the title in either case.
// FormFixture cannot serve here, because it calls setupUi before a test could set a name.
TEST(WindowForm, KeepsAWindowNameGivenBefore) {
    QMainWindow window;
    window.setObjectName(QStringLiteral("ownName"));
    Ui::Rq6MainWindow ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), QStringLiteral("ownName"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("应用算法平台 RQ6"));
}

// The window tests' own net: a question that the test answers is left to it; one that nobody answers fails the
// test at once and is closed, where it would have held the suite until its time-out.
TEST(WindowTestEnvironment, AnUnansweredMessageBoxFailsTheTestInsteadOfHangingIt) {
    // Starts as NoButton, so the check below can tell a button that was really pressed from none.
    QMessageBox::StandardButton pressed = QMessageBox::NoButton;
    // Has to be arranged before the question is asked: QMessageBox::question runs its own event
    // loop and returns only once the box is closed.
    pressReturnInNextMessageBox(&pressed);
    // Return presses the default button, the last argument, so the answer is No although Yes is
    // offered too.
    EXPECT_EQ(QMessageBox::question(nullptr, QStringLiteral("t"), QStringLiteral("answered"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(pressed, QMessageBox::No);

    // Passes only if the statement raises exactly one non-fatal failure whose message contains the
    // given text, here the box's title in quotes followed by its body. No answer is arranged this
    // time, and the call can return only because the box gets closed.
    EXPECT_NONFATAL_FAILURE(QMessageBox::warning(nullptr, QStringLiteral("Depalletizing"), QStringLiteral("nobody answers")),
                            "a modal message box nobody answered: \"Depalletizing\" nobody answers");
}

} // namespace
