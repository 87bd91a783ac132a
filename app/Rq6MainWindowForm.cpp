/*
 * Builds the widget tree of the main window in code and fills in its texts. setupUi creates the
 * top bar, the three panes of a horizontal splitter and the stacked pages in the right pane, and
 * stores the widgets in member pointers while Qt's parent tree owns them. It then calls
 * retranslateUi, which goes through those pointers to set captions, tooltips and style roles and
 * therefore needs a finished tree. After that setupUi picks the starting pages, ties the size of
 * two stacks to their front page and has Qt connect slots by object name, which has to come last.
 */
#include "app/Rq6MainWindowForm.h"
#include "app/Repolish.h"

#include "params/AlgorithmParamTreeWidget.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "app/widgets/RecordView.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/StreamDisplayPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using rq6ui::setStyleRole;

namespace Ui {
namespace {

// The object name is what connectSlotsByName matches slots against, and what findChild and style
// sheet id selectors look up, so the calls below pass the member's own name. A null parent is
// allowed for a widget that a scroll area adopts later through setWidget; until then nothing owns
// it.
template <typename T>
T *make(QWidget *parent, const char *name) {
    auto *widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Passing the owner to the constructor installs the layout on that widget, so an owner can go
// through here only once. Negative values mean "leave the default of the style", which is why 0
// has to be given explicitly where no gap is wanted.
template <typename T>
T *makeLayout(QWidget *owner, const char *name, int spacing = -1, QMargins margins = QMargins(-1, -1, -1, -1)) {
    auto *layout = new T(owner);
    layout->setObjectName(QString::fromLatin1(name));
    if (spacing >= 0) layout->setSpacing(spacing);
    // Only the left margin is tested, so the four margins are set together or not at all:
    // QMargins(0, 0, 0, 0) removes them, while the default of -1 keeps those of the style.
    if (margins.left() >= 0) layout->setContentsMargins(margins);
    return layout;
}

// A row nested in an outer layout; the outer layout takes ownership when the row is added.
QHBoxLayout *makeRow(const char *name, int spacing = -1) {
    auto *row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(name));
    if (spacing >= 0) row->setSpacing(spacing);
    return row;
}

// The width is only the preferred size; the Expanding policy lets the item soak up the free width
// of its row and push what follows to the right edge. A height of 1 keeps it from making the row
// taller. The layout owns the item once addItem has taken it.
QSpacerItem *spacer(int width) { return new QSpacerItem(width, 1, QSizePolicy::Expanding, QSizePolicy::Minimum); }

// This only stores a dynamic property on the widget. retranslateUi does not look at it and still
// writes text to flagged widgets such as statusFps and volUnitCombo.
void ignoreByTranslation(QWidget *widget) { widget->setProperty("rq6_i18n_ignore", true); }

// The context is fixed to "Rq6MainWindow", so translation files must list these strings under that
// name. The lookup goes by the source text at run time, so a string held in a variable works too,
// and a string without a translation comes back unchanged.
QString tr(const char *text) { return QCoreApplication::translate("Rq6MainWindow", text); }

void handCursor(QWidget *widget) { widget->setCursor(Qt::PointingHandCursor); }

// Only the page in front counts for the stack's size: the dock needs the room of the page a user sees, not that of
// its tallest page, which would otherwise set the window's minimum height.
void sizeByFrontPage(QStackedWidget *stack) {
    // Qt's stacked layout asks for the largest size among its pages but counts an Ignored
    // direction as zero. With one page 300 px high in front and another of 900 px behind it, the
    // stack asks for 300. An empty stack passes through untouched.
    for (int i = 0; i < stack->count(); ++i) {
        QWidget *page = stack->widget(i);
        // The page in front has to be set back to Preferred as well, since it was Ignored while it
        // lay behind. That is why the loop visits the pages one by one instead of changing just
        // the one that was left.
        const QSizePolicy::Policy policy = page == stack->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        page->setSizePolicy(policy, policy);
    }
}

// The three setters depend on their order. A spin box rounds its range and value to its decimals
// and clamps the value to the current range, which by default starts at 0 and ends near 100.
// Setting -1200 before the range would therefore store 0, and 1200 would be cut to about 100.
QDoubleSpinBox *regionSpin(QWidget *parent, const char *name, double minimum, double maximum, double value) {
    auto *spin = make<QDoubleSpinBox>(parent, name);
    spin->setDecimals(1);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

} // namespace

// Call this once per window and before using any member pointer, because the pointers are filled
// in as the tree grows from top to bottom. Within a layout, the order of the add calls is the
// order on screen, so moving a block of lines moves its controls.
void Rq6MainWindow::setupUi(QMainWindow *window) {
    // A name the caller has already given to the window is kept; the default applies only when
    // there is none.
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("Rq6MainWindow"));
    window->resize(1440, 900);

    // The widget belongs to the window from here on, but it becomes the central widget only near
    // the end, once everything below it has been built.
    centralwidget = make<QWidget>(window, "centralwidget");
    rootLayout = makeLayout<QVBoxLayout>(centralwidget, "rootLayout", 0, QMargins(0, 0, 0, 0));

    // Top bar.
    topbar = make<QWidget>(centralwidget, "topbar");
    topbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Equal minimum and maximum heights pin the bar at 52 px, while 16777215, Qt's largest widget
    // size, leaves the width free. The layout's margins of 8 px above and below leave 36 px for
    // the buttons.
    topbar->setMinimumSize(0, 52);
    topbar->setMaximumSize(16777215, 52);
    topbarLayout = makeLayout<QHBoxLayout>(topbar, "topbarLayout", 10, QMargins(16, 8, 16, 8));
    appLogo = make<QLabel>(topbar, "appLogo");
    topbarLayout->addWidget(appLogo);
    appTitle = make<QLabel>(topbar, "appTitle");
    topbarLayout->addWidget(appTitle);
    topbarFixedSpacer = new QSpacerItem(8, 1, QSizePolicy::Fixed, QSizePolicy::Minimum);
    topbarLayout->addItem(topbarFixedSpacer);
    // Each entry pairs the address of a member pointer with its object name, so the loop can both
    // create the button and store it. The braced list needs one common element type, so only
    // QToolButton members fit here. The order of the entries is the order in the bar.
    for (auto [member, name] : {std::pair{&deviceBtn, "deviceBtn"}, std::pair{&vcamBtn, "vcamBtn"},
                                std::pair{&protoBtn, "protoBtn"}, std::pair{&exportBtn, "exportBtn"}}) {
        *member = make<QToolButton>(topbar, name);
        handCursor(*member);
        topbarLayout->addWidget(*member);
    }
    // This takes the free width of the bar, so the version label and the settings button sit at
    // the right edge while the title and the buttons before it stay on the left.
    topbarSpacer = spacer(40);
    topbarLayout->addItem(topbarSpacer);
    frontendVersionLabel = make<QLabel>(topbar, "frontendVersionLabel");
    frontendVersionLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    frontendVersionLabel->setMinimumSize(142, 24);
    frontendVersionLabel->setAlignment(Qt::AlignCenter);
    ignoreByTranslation(frontendVersionLabel);
    topbarLayout->addWidget(frontendVersionLabel);
    settingsBtn = make<QToolButton>(topbar, "settingsBtn");
    // Pressing the button opens its menu at once, and in this mode Qt does not trigger the
    // button's own action. Behaviour for this button therefore belongs in the menu's actions.
    settingsBtn->setPopupMode(QToolButton::InstantPopup);
    topbarLayout->addWidget(settingsBtn);
    rootLayout->addWidget(topbar);

    // Body: camera dock, centre, parameter dock.
    bodyWrap = make<QWidget>(centralwidget, "bodyWrap");
    bodyWrapLayout = makeLayout<QVBoxLayout>(bodyWrap, "bodyWrapLayout", 0, QMargins(10, 10, 10, 10));
    bodySplitter = make<QSplitter>(bodyWrap, "bodySplitter");
    bodySplitter->setOrientation(Qt::Horizontal);
    bodySplitter->setHandleWidth(10);
    // Dragging a handle stops at a pane's minimum width instead of folding the pane away. With the
    // docks at their minimums of 210 and 360 px, a 1440 px window loses 20 px to the body margins
    // and 20 px to the two handles, which leaves 830 px for the centre.
    bodySplitter->setChildrenCollapsible(false);

    // The panes are created as children of the splitter, and the order of the later addWidget
    // calls sets their places from left to right: camera dock, centre, parameter dock.
    leftDock = make<QWidget>(bodySplitter, "leftDock");
    leftDock->setMinimumWidth(210);
    leftLayout = makeLayout<QVBoxLayout>(leftDock, "leftLayout", 0, QMargins(0, 0, 0, 0));
    leftHead = make<QLabel>(leftDock, "leftHead");
    // The counts after the title take a second line in a narrow dock.
    leftHead->setWordWrap(true);
    leftLayout->addWidget(leftHead);
    camFilterEdit = make<QLineEdit>(leftDock, "camFilterEdit");
    camFilterEdit->setClearButtonEnabled(true);
    leftLayout->addWidget(camFilterEdit);
    camList = make<QListWidget>(leftDock, "camList");
    leftLayout->addWidget(camList);
    bodySplitter->addWidget(leftDock);

    centerArea = make<QWidget>(bodySplitter, "centerArea");
    centerLayout = makeLayout<QVBoxLayout>(centerArea, "centerLayout", 8, QMargins(0, 0, 0, 0));
    viewbar = make<QWidget>(centerArea, "viewbar");
    viewbarLayout = makeLayout<QHBoxLayout>(viewbar, "viewbarLayout", 8, QMargins(9, 9, 9, 9));
    leftDockToggle = make<QToolButton>(viewbar, "leftDockToggle");
    leftDockToggle->setArrowType(Qt::LeftArrow);
    leftDockToggle->setAutoRaise(true);
    leftDockToggle->setFixedSize(26, 26);
    handCursor(leftDockToggle);
    viewbarLayout->addWidget(leftDockToggle);
    showLbl = make<QLabel>(viewbar, "showLbl");
    viewbarLayout->addWidget(showLbl);
    // Four of these boxes choose views, and depthColorizeCheck only changes how the depth cloud is
    // drawn. Two views start checked, which is the number that retranslateUi writes into viewHint,
    // so a change to these defaults needs a change to that text too.
    for (auto [member, name, checked] :
         {std::tuple{&chipRaw, "chipRaw", true}, std::tuple{&chipResultRgb, "chipResultRgb", true},
          std::tuple{&chipResultCloud, "chipResultCloud", false}, std::tuple{&chipDepthCloud, "chipDepthCloud", false},
          std::tuple{&depthColorizeCheck, "depthColorizeCheck", false}}) {
        *member = make<QCheckBox>(viewbar, name);
        (*member)->setChecked(checked);
        handCursor(*member);
        viewbarLayout->addWidget(*member);
    }
    viewbarSpacer = spacer(40);
    viewbarLayout->addItem(viewbarSpacer);
    viewHint = make<QLabel>(viewbar, "viewHint");
    viewbarLayout->addWidget(viewHint);
    rightDockToggle = make<QToolButton>(viewbar, "rightDockToggle");
    rightDockToggle->setArrowType(Qt::RightArrow);
    rightDockToggle->setAutoRaise(true);
    rightDockToggle->setFixedSize(26, 26);
    handCursor(rightDockToggle);
    viewbarLayout->addWidget(rightDockToggle);
    centerLayout->addWidget(viewbar);

    display = make<StreamDisplayPanel>(centerArea, "display");
    centerLayout->addWidget(display);

    operationLogPanel = make<QWidget>(centerArea, "operationLogPanel");
    // The log panel has a fixed height of 168 px, so opening it takes a known amount from the
    // centre column. Margins of 7 and 8 px and a spacing of 6 px leave 147 px for the head row and
    // the log view.
    operationLogPanel->setMinimumSize(0, 168);
    operationLogPanel->setMaximumSize(16777215, 168);
    operationLogLayout = makeLayout<QVBoxLayout>(operationLogPanel, "operationLogLayout", 6, QMargins(8, 7, 8, 8));
    operationLogHeadLayout = makeRow("operationLogHeadLayout", 6);
    operationLogTitle = make<QLabel>(operationLogPanel, "operationLogTitle");
    operationLogHeadLayout->addWidget(operationLogTitle);
    operationLogHeadSpacer = spacer(40);
    operationLogHeadLayout->addItem(operationLogHeadSpacer);
    operationLogClearBtn = make<QToolButton>(operationLogPanel, "operationLogClearBtn");
    operationLogClearBtn->setAutoRaise(true);
    operationLogHeadLayout->addWidget(operationLogClearBtn);
    operationLogCopyBtn = make<QToolButton>(operationLogPanel, "operationLogCopyBtn");
    operationLogCopyBtn->setAutoRaise(true);
    operationLogHeadLayout->addWidget(operationLogCopyBtn);
    operationLogLayout->addLayout(operationLogHeadLayout);
    operationLogView = make<rq6ui::RecordView>(operationLogPanel, "operationLogView");
    operationLogView->setReadOnly(true);
    // Wrapped: a long record (a deployed JSON) would otherwise scroll its neighbours' timestamps out of view.
    operationLogView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ignoreByTranslation(operationLogView);
    operationLogLayout->addWidget(operationLogView);
    // A hidden widget takes no room in its layout, so the centre column closes up as if the panel
    // were not there.
    operationLogPanel->hide();
    centerLayout->addWidget(operationLogPanel);

    statusbar = make<QWidget>(centerArea, "statusbar");
    statusbarLayout = makeLayout<QHBoxLayout>(statusbar, "statusbarLayout", 12, QMargins(12, 7, 12, 7));
    statusDot = make<QLabel>(statusbar, "statusDot");
    statusDot->setFixedSize(8, 8);
    statusbarLayout->addWidget(statusDot);
    statusLog = make<QLabel>(statusbar, "statusLog");
    // It quotes log lines, and they quote names from a center or a user: never markup.
    statusLog->setTextFormat(Qt::PlainText);
    statusbarLayout->addWidget(statusLog);
    statusLogToggle = make<QToolButton>(statusbar, "statusLogToggle");
    // The toggle starts unchecked, in step with the panel hidden above. If one of these starting
    // states changes, the other has to change with it.
    statusLogToggle->setCheckable(true);
    statusLogToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    statusLogToggle->setIconSize(QSize(14, 14));
    statusLogToggle->setAutoRaise(true);
    handCursor(statusLogToggle);
    statusbarLayout->addWidget(statusLogToggle);
    statusbarSpacer = spacer(40);
    statusbarLayout->addItem(statusbarSpacer);
    statusFps = make<QLabel>(statusbar, "statusFps");
    // The question mark cursor hints that hovering shows more; the tooltip behind it is set in
    // retranslateUi.
    statusFps->setCursor(Qt::WhatsThisCursor);
    ignoreByTranslation(statusFps);
    statusbarLayout->addWidget(statusFps);
    // The entries alternate between caption and value. The captions are constant texts, while
    // statusCam and statusAlgo start as a dash, so each value has to stay right after its caption
    // in this list.
    for (auto [member, name] : {std::pair{&camCaption, "camCaption"}, std::pair{&statusCam, "statusCam"},
                                std::pair{&algoCaption, "algoCaption"}, std::pair{&statusAlgo, "statusAlgo"}}) {
        *member = make<QLabel>(statusbar, name);
        statusbarLayout->addWidget(*member);
    }
    centerLayout->addWidget(statusbar);
    bodySplitter->addWidget(centerArea);

    rightDock = make<QWidget>(bodySplitter, "rightDock");
    rightDock->setMinimumWidth(360);
    rightLayout = makeLayout<QVBoxLayout>(rightDock, "rightLayout", 0, QMargins(0, 0, 0, 0));
    rightHead = make<QWidget>(rightDock, "rightHead");
    rightHeadLayout = makeLayout<QHBoxLayout>(rightHead, "rightHeadLayout", -1, QMargins(12, 6, 12, 6));
    algoName = make<QLabel>(rightHead, "algoName");
    rightHeadLayout->addWidget(algoName);
    algoBadge = make<QLabel>(rightHead, "algoBadge");
    ignoreByTranslation(algoBadge);
    rightHeadLayout->addWidget(algoBadge);
    rightHeadSpacer = spacer(40);
    rightHeadLayout->addItem(rightHeadSpacer);
    // Auto-exclusive buttons with the same parent act as one radio group: checking one releases
    // the other, and a click cannot release the checked one. monBtn starts checked to agree with
    // the monitor page being index 0 of rightStack.
    for (auto [member, name, checked] :
         {std::tuple{&monBtn, "monBtn", true}, std::tuple{&expBtn, "expBtn", false}}) {
        *member = make<QToolButton>(rightHead, name);
        (*member)->setCheckable(true);
        (*member)->setChecked(checked);
        (*member)->setAutoExclusive(true);
        rightHeadLayout->addWidget(*member);
    }
    rightLayout->addWidget(rightHead);
    // The pages scroll when a short screen leaves less height than the page in front needs.
    rightScroll = make<QScrollArea>(rightDock, "rightScroll");
    // The scroll area stretches its content to the viewport and scrolls only when the viewport is
    // smaller than the content's minimum size. For rightStack that minimum comes from the front
    // page, through sizeByFrontPage, so a tall page in the background causes no scroll bar.
    rightScroll->setWidgetResizable(true);
    rightScroll->setFrameShape(QFrame::NoFrame);
    // The stack is created without a parent because rightScroll->setWidget takes ownership of it
    // further down. The pages can be built first, since they are children of the stack itself.
    rightStack = make<QStackedWidget>(nullptr, "rightStack");

    // Monitor page.
    monitorPage = make<QWidget>(rightStack, "monitorPage");
    monitorLayout = makeLayout<QVBoxLayout>(monitorPage, "monitorLayout", 10, QMargins(12, 12, 12, 12));
    banner = make<QLabel>(monitorPage, "banner");
    monitorLayout->addWidget(banner);
    // Page 0 holds the scene buttons and the alarm list, and page 1 holds the volume table. The
    // indexes follow from the order of the addWidget calls; being a child of the stack does not
    // make a widget a page.
    monMonStack = make<QStackedWidget>(monitorPage, "monMonStack");
    monGeneric = make<QWidget>(monMonStack, "monGeneric");
    monGenericLayout = makeLayout<QVBoxLayout>(monGeneric, "monGenericLayout", 10, QMargins(0, 0, 0, 0));
    sceneBar = make<QWidget>(monGeneric, "sceneBar");
    sceneBarLayout = makeLayout<QHBoxLayout>(sceneBar, "sceneBarLayout", 6, QMargins(0, 0, 0, 0));
    sceneLbl = make<QLabel>(sceneBar, "sceneLbl");
    sceneBarLayout->addWidget(sceneLbl);
    sceneBarSpacer = spacer(20);
    sceneBarLayout->addItem(sceneBarSpacer);
    // These three form a radio group of their own, because exclusivity works among buttons that
    // share a parent and theirs is sceneBar. They do not affect monBtn and expBtn in the dock
    // head.
    for (auto [member, name, checked] :
         {std::tuple{&sceneOkBtn, "sceneOkBtn", true}, std::tuple{&sceneWarnBtn, "sceneWarnBtn", false},
          std::tuple{&sceneErrBtn, "sceneErrBtn", false}}) {
        *member = make<QToolButton>(sceneBar, name);
        (*member)->setCheckable(true);
        (*member)->setChecked(checked);
        (*member)->setAutoExclusive(true);
        handCursor(*member);
        sceneBarLayout->addWidget(*member);
    }
    monGenericLayout->addWidget(sceneBar);
    alarmBox = make<QGroupBox>(monGeneric, "alarmBox");
    alarmBoxLayout = makeLayout<QVBoxLayout>(alarmBox, "alarmBoxLayout", -1, QMargins(10, 26, 10, 10));
    alarmList = make<QListWidget>(alarmBox, "alarmList");
    // The list fills its box, and a long alarm wraps within the dock's width instead of running out of sight.
    alarmList->setWordWrap(true);
    // Adjust lays the items out again whenever the view is resized, so the wrapped lines follow a
    // drag of the splitter handle.
    alarmList->setResizeMode(QListView::Adjust);
    alarmList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    alarmBoxLayout->addWidget(alarmList);
    monGenericLayout->addWidget(alarmBox);
    monMonStack->addWidget(monGeneric);

    monVolume = make<QWidget>(monMonStack, "monVolume");
    monVolumeLayout = makeLayout<QVBoxLayout>(monVolume, "monVolumeLayout", 10, QMargins(0, 0, 0, 0));
    volBox = make<QGroupBox>(monVolume, "volBox");
    volBoxLayout = makeLayout<QVBoxLayout>(volBox, "volBoxLayout", -1, QMargins(10, 26, 10, 10));
    volUnitRow = makeRow("volUnitRow");
    volUnitSpacer = spacer(20);
    volUnitRow->addItem(volUnitSpacer);
    volUnitLabel = make<QLabel>(volBox, "volUnitLabel");
    volUnitRow->addWidget(volUnitLabel);
    volUnitCombo = make<QComboBox>(volBox, "volUnitCombo");
    // The three empty items reserve indexes 0 to 2, because setItemText in retranslateUi changes
    // only items that exist. Since texts are replaced in place, a new translation keeps the user's
    // selection.
    for (int i = 0; i < 3; ++i) volUnitCombo->addItem(QString());
    ignoreByTranslation(volUnitCombo);
    volUnitRow->addWidget(volUnitCombo);
    volBoxLayout->addLayout(volUnitRow);
    volTable = make<QTableWidget>(volBox, "volTable");
    volTable->setColumnCount(5);
    // horizontalHeaderItem returns null for a column without an item, and retranslateUi uses the
    // result directly, so every column needs its header item here. The count of 5 has to match the
    // column count above and the header texts in retranslateUi.
    for (int column = 0; column < 5; ++column) volTable->setHorizontalHeaderItem(column, new QTableWidgetItem());
    volTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    volBoxLayout->addWidget(volTable);
    monVolumeLayout->addWidget(volBox);
    monMonStack->addWidget(monVolume);
    monitorLayout->addWidget(monMonStack);

    resultBox = make<QGroupBox>(monitorPage, "resultBox");
    resultBoxLayout = makeLayout<QVBoxLayout>(resultBox, "resultBoxLayout", -1, QMargins(10, 26, 10, 10));
    resultFilterRow = makeRow("resultFilterRow", 8);
    resultFilterLbl = make<QLabel>(resultBox, "resultFilterLbl");
    resultFilterRow->addWidget(resultFilterLbl);
    resultFilterCombo = make<QComboBox>(resultBox, "resultFilterCombo");
    resultFilterCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ignoreByTranslation(resultFilterCombo);
    resultFilterRow->addWidget(resultFilterCombo);
    resultBrowseBtn = make<QPushButton>(resultBox, "resultBrowseBtn");
    resultFilterRow->addWidget(resultBrowseBtn);
    resultBoxLayout->addLayout(resultFilterRow);
    resultView = make<QPlainTextEdit>(resultBox, "resultView");
    resultView->setReadOnly(true);
    resultBoxLayout->addWidget(resultView);
    monitorLayout->addWidget(resultBox);
    // As the first page added, the monitor page gets index 0 and becomes the current page; the
    // expert page follows as index 1.
    rightStack->addWidget(monitorPage);

    // Expert page.
    expertPage = make<QWidget>(rightStack, "expertPage");
    expertLayout = makeLayout<QVBoxLayout>(expertPage, "expertLayout", 0, QMargins(0, 0, 0, 0));
    expertTabs = make<QTabWidget>(expertPage, "expertTabs");

    tabParam = make<QWidget>(expertTabs, "tabParam");
    tabParamLayout = makeLayout<QVBoxLayout>(tabParam, "tabParamLayout", 8, QMargins(8, 8, 8, 8));
    algoSwitchRow = makeRow("algoSwitchRow", 8);
    algoSwitchLbl = make<QLabel>(tabParam, "algoSwitchLbl");
    algoSwitchRow->addWidget(algoSwitchLbl);
    algoSwitchCombo = make<QComboBox>(tabParam, "algoSwitchCombo");
    // There is no spacer in this row. The combo box takes the width left over between the label
    // and the button, so long algorithm names get as much room as the dock allows.
    algoSwitchCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ignoreByTranslation(algoSwitchCombo);
    algoSwitchRow->addWidget(algoSwitchCombo);
    algoSwitchBtn = make<QPushButton>(tabParam, "algoSwitchBtn");
    algoSwitchRow->addWidget(algoSwitchBtn);
    tabParamLayout->addLayout(algoSwitchRow);

    algoRunBox = make<QGroupBox>(tabParam, "algoRunBox");
    algoRunLayout = makeLayout<QVBoxLayout>(algoRunBox, "algoRunLayout", 6, QMargins(10, 28, 10, 10));
    algoRunStateRow = makeRow("algoRunStateRow", 8);
    algoStatusCaption = make<QLabel>(algoRunBox, "algoStatusCaption");
    algoRunStateRow->addWidget(algoStatusCaption);
    algoStatusLabel = make<QLabel>(algoRunBox, "algoStatusLabel");
    ignoreByTranslation(algoStatusLabel);
    algoRunStateRow->addWidget(algoStatusLabel);
    algoRunStateSpacer = spacer(20);
    algoRunStateRow->addItem(algoRunStateSpacer);
    algoDisableBtn = make<QPushButton>(algoRunBox, "algoDisableBtn");
    algoRunStateRow->addWidget(algoDisableBtn);
    algoRunLayout->addLayout(algoRunStateRow);
    algoVersionLabel = make<QLabel>(algoRunBox, "algoVersionLabel");
    ignoreByTranslation(algoVersionLabel);
    algoRunLayout->addWidget(algoVersionLabel);
    algoRunModeRow = makeRow("algoRunModeRow", 8);
    algoTriggerOnlySwitch = make<rq6ui::Rq6ToggleSwitch>(algoRunBox, "algoTriggerOnlySwitch");
    algoRunModeRow->addWidget(algoTriggerOnlySwitch);
    algoRunModeSpacer = spacer(20);
    algoRunModeRow->addItem(algoRunModeSpacer);
    algoIntervalLbl = make<QLabel>(algoRunBox, "algoIntervalLbl");
    algoRunModeRow->addWidget(algoIntervalLbl);
    algoIntervalSpin = make<QSpinBox>(algoRunBox, "algoIntervalSpin");
    // The interval is in milliseconds, so the upper limit of 600000 is ten minutes, and the arrows
    // move in steps of 50. The starting value 0 means no limit between two runs, as the tooltip
    // tells the user, so it must stay inside the range.
    algoIntervalSpin->setRange(0, 600000);
    algoIntervalSpin->setSingleStep(50);
    algoIntervalSpin->setValue(0);
    algoRunModeRow->addWidget(algoIntervalSpin);
    algoRunLayout->addLayout(algoRunModeRow);
    tabParamLayout->addWidget(algoRunBox);

    paramScroll = make<QScrollArea>(tabParam, "paramScroll");
    paramScroll->setWidgetResizable(true);
    paramScroll->setFrameShape(QFrame::NoFrame);
    // The body has no parent until paramScroll->setWidget adopts it below. Its layout is installed
    // and filled first, because Qt requires the layout to be in place before setWidget for the
    // content to show.
    paramScrollBody = make<QWidget>(nullptr, "paramScrollBody");
    paramScrollLayout = makeLayout<QVBoxLayout>(paramScrollBody, "paramScrollLayout", -1, QMargins(0, 0, 0, 0));
    skParams = make<rq6ui::Rq6SkidlensParams>(paramScrollBody, "skParams");
    paramScrollLayout->addWidget(skParams);
    paramTree = make<AlgorithmParamTreeWidget>(paramScrollBody, "paramTree");
    paramScrollLayout->addWidget(paramTree);

    regionBox = make<QGroupBox>(paramScrollBody, "regionBox");
    regionBoxLayout = makeLayout<QVBoxLayout>(regionBox, "regionBoxLayout", 8, QMargins(10, 26, 10, 10));
    // The pages are added as 0 for regionSkidlens, 1 for regionVoxanta and 2 for the generic note.
    // The controls after the stack, from regionSelectBtn to regionTriggerBtn, belong to regionBox
    // itself and so are not tied to any one page.
    regionStack = make<QStackedWidget>(regionBox, "regionStack");

    regionSkidlens = make<QWidget>(regionStack, "regionSkidlens");
    regionSkLayout = makeLayout<QVBoxLayout>(regionSkidlens, "regionSkLayout", -1, QMargins(0, 0, 0, 0));
    regionSkBox = make<QGroupBox>(regionSkidlens, "regionSkBox");
    regionSkBoxLayout = makeLayout<QVBoxLayout>(regionSkBox, "regionSkBoxLayout", -1, QMargins(10, 28, 10, 10));
    for (auto [member, name] : {std::pair{&areaCalibBtn, "areaCalibBtn"}, std::pair{&skDepthBoxBtn, "skDepthBoxBtn"},
                                std::pair{&softpackBtn, "softpackBtn"},
                                std::pair{&applyCalibAllBtn, "applyCalibAllBtn"}}) {
        *member = make<QPushButton>(regionSkBox, name);
        regionSkBoxLayout->addWidget(*member);
    }
    regionSkNote = make<QLabel>(regionSkBox, "regionSkNote");
    regionSkNote->setWordWrap(true);
    regionSkBoxLayout->addWidget(regionSkNote);
    regionSkLayout->addWidget(regionSkBox);
    handeyeBox = make<QGroupBox>(regionSkidlens, "handeyeBox");
    handeyeBoxLayout = makeLayout<QVBoxLayout>(handeyeBox, "handeyeBoxLayout", 6, QMargins(10, 26, 10, 10));
    handeyeHint = make<QLabel>(handeyeBox, "handeyeHint");
    handeyeHint->setWordWrap(true);
    handeyeBoxLayout->addWidget(handeyeHint);
    openHandeyeBtn = make<QPushButton>(handeyeBox, "openHandeyeBtn");
    handeyeBoxLayout->addWidget(openHandeyeBtn);
    feedCloudBtn = make<QPushButton>(handeyeBox, "feedCloudBtn");
    handeyeBoxLayout->addWidget(feedCloudBtn);
    handeyeStatus = make<QLabel>(handeyeBox, "handeyeStatus");
    handeyeStatus->setWordWrap(true);
    handeyeBoxLayout->addWidget(handeyeStatus);
    handeyeResultLabel = make<QLabel>(handeyeBox, "handeyeResultLabel");
    handeyeBoxLayout->addWidget(handeyeResultLabel);
    handeyeResult = make<QPlainTextEdit>(handeyeBox, "handeyeResult");
    handeyeResult->setReadOnly(true);
    // The result text stays between 100 and 140 px high and scrolls inside that space, so a long
    // result cannot push the apply button below it far down the page.
    handeyeResult->setMinimumHeight(100);
    handeyeResult->setMaximumHeight(140);
    handeyeBoxLayout->addWidget(handeyeResult);
    applyHandeyeBtn = make<QPushButton>(handeyeBox, "applyHandeyeBtn");
    handeyeBoxLayout->addWidget(applyHandeyeBtn);
    regionSkLayout->addWidget(handeyeBox);
    regionStack->addWidget(regionSkidlens);

    regionVoxanta = make<QWidget>(regionStack, "regionVoxanta");
    regionVxLayout = makeLayout<QVBoxLayout>(regionVoxanta, "regionVxLayout", -1, QMargins(0, 0, 0, 0));
    regionVxBox = make<QGroupBox>(regionVoxanta, "regionVxBox");
    regionVxBoxLayout = makeLayout<QVBoxLayout>(regionVxBox, "regionVxBoxLayout", -1, QMargins(10, 28, 10, 10));
    vxRegionLabel = make<QLabel>(regionVxBox, "vxRegionLabel");
    regionVxBoxLayout->addWidget(vxRegionLabel);
    // One entry describes a whole row: a label followed by three pairs of caption and spin box. It
    // holds addresses of member pointers, so the loop below can create the widgets and store them
    // in the class. In the arrays, index 0 is X, 1 is Y and 2 is Z, and this order has to agree
    // across all of them.
    struct SpinRow {
        QHBoxLayout **row;
        const char *rowName;
        QLabel **label;
        const char *labelName;
        QLabel **captions[3];
        const char *captionNames[3];
        QDoubleSpinBox **spins[3];
        const char *spinNames[3];
        // The lower limit is shared by the three spin boxes of a row, while the upper limit of
        // 1000000 is the same for all rows and is passed in the loop.
        double minimum;
        double values[3];
    };
    // Values are in millimetres, as vxRegionLabel says. The starting region runs from (-1200,
    // -138, 500) to (1200, 185, 3200), which is 2400 by 323 by 2700 mm. Limits may be negative,
    // but a minimum size starts at 0.1, the smallest positive value with one decimal, so a size of
    // zero cannot be entered.
    const SpinRow spinRows[] = {
        {&vxBoxMinRow, "vxBoxMinRow", &vxBoxMinLabel, "vxBoxMinLabel",
         {&vxMinXCaption, &vxMinYCaption, &vxMinZCaption}, {"vxMinXCaption", "vxMinYCaption", "vxMinZCaption"},
         {&vxBoxMinX, &vxBoxMinY, &vxBoxMinZ}, {"vxBoxMinX", "vxBoxMinY", "vxBoxMinZ"}, -1000000, {-1200, -138, 500}},
        {&vxBoxMaxRow, "vxBoxMaxRow", &vxBoxMaxLabel, "vxBoxMaxLabel",
         {&vxMaxXCaption, &vxMaxYCaption, &vxMaxZCaption}, {"vxMaxXCaption", "vxMaxYCaption", "vxMaxZCaption"},
         {&vxBoxMaxX, &vxBoxMaxY, &vxBoxMaxZ}, {"vxBoxMaxX", "vxBoxMaxY", "vxBoxMaxZ"}, -1000000, {1200, 185, 3200}},
        {&vxMinSizeRow, "vxMinSizeRow", &vxMinSizeLabel, "vxMinSizeLabel",
         {&vxSizeXCaption, &vxSizeYCaption, &vxSizeZCaption}, {"vxSizeXCaption", "vxSizeYCaption", "vxSizeZCaption"},
         {&vxMinSizeX, &vxMinSizeY, &vxMinSizeZ}, {"vxMinSizeX", "vxMinSizeY", "vxMinSizeZ"}, 0.1, {30, 30, 60}},
    };
    for (const SpinRow &spec : spinRows) {
        *spec.row = makeRow(spec.rowName, 6);
        *spec.label = make<QLabel>(regionVxBox, spec.labelName);
        (*spec.row)->addWidget(*spec.label);
        // For the first entry, axis 1 creates vxMinYCaption and then vxBoxMinY with a range of
        // -1000000 to 1000000 and a value of -138. Adding the caption before its spin box keeps
        // the letter to the left of the number.
        for (int axis = 0; axis < 3; ++axis) {
            *spec.captions[axis] = make<QLabel>(regionVxBox, spec.captionNames[axis]);
            (*spec.row)->addWidget(*spec.captions[axis]);
            *spec.spins[axis] = regionSpin(regionVxBox, spec.spinNames[axis], spec.minimum, 1000000, spec.values[axis]);
            (*spec.row)->addWidget(*spec.spins[axis]);
        }
        // The row has no owner until this call. The widgets in it already have regionVxBox as
        // their parent, but without the call nothing would place them inside the box.
        regionVxBoxLayout->addLayout(*spec.row);
    }
    vxInstallHeightRow = makeRow("vxInstallHeightRow", 6);
    vxInstallHeightLabel = make<QLabel>(regionVxBox, "vxInstallHeightLabel");
    vxInstallHeightRow->addWidget(vxInstallHeightLabel);
    // Unlike the region limits, the height cannot go below 0. Its unit is part of the field, as a
    // suffix that retranslateUi sets.
    vxInstallHeightSpin = regionSpin(regionVxBox, "vxInstallHeightSpin", 0, 1000000, 0);
    vxInstallHeightRow->addWidget(vxInstallHeightSpin);
    regionVxBoxLayout->addLayout(vxInstallHeightRow);
    for (auto [member, name] : {std::pair{&vxDepthBoxBtn, "vxDepthBoxBtn"}, std::pair{&vxOverheadBtn, "vxOverheadBtn"},
                                std::pair{&groundCalibBtn, "groundCalibBtn"}}) {
        *member = make<QPushButton>(regionVxBox, name);
        regionVxBoxLayout->addWidget(*member);
    }
    regionVxNote = make<QLabel>(regionVxBox, "regionVxNote");
    regionVxNote->setWordWrap(true);
    regionVxBoxLayout->addWidget(regionVxNote);
    regionVxLayout->addWidget(regionVxBox);
    regionStack->addWidget(regionVoxanta);

    regionGeneric = make<QWidget>(regionStack, "regionGeneric");
    regionGenericLayout = makeLayout<QVBoxLayout>(regionGeneric, "regionGenericLayout");
    regionGenericNote = make<QLabel>(regionGeneric, "regionGenericNote");
    regionGenericNote->setWordWrap(true);
    regionGenericLayout->addWidget(regionGenericNote);
    regionStack->addWidget(regionGeneric);
    regionBoxLayout->addWidget(regionStack);

    regionSelectBtn = make<QPushButton>(regionBox, "regionSelectBtn");
    // The button stays down after a click, because box selection is a mode that lasts while the
    // user drags in the picture rather than a single action.
    regionSelectBtn->setCheckable(true);
    regionBoxLayout->addWidget(regionSelectBtn);
    regionSelectHint = make<QLabel>(regionBox, "regionSelectHint");
    regionSelectHint->setWordWrap(true);
    regionBoxLayout->addWidget(regionSelectHint);
    regionSoftTrigger = make<rq6ui::Rq6ToggleSwitch>(regionBox, "regionSoftTrigger");
    regionBoxLayout->addWidget(regionSoftTrigger);
    regionTriggerBtn = make<QPushButton>(regionBox, "regionTriggerBtn");
    regionBoxLayout->addWidget(regionTriggerBtn);
    paramScrollLayout->addWidget(regionBox);

    rawJsonBox = make<QGroupBox>(paramScrollBody, "rawJsonBox");
    rawJsonLayout = makeLayout<QVBoxLayout>(rawJsonBox, "rawJsonLayout", -1, QMargins(10, 26, 10, 10));
    rawJson = make<QPlainTextEdit>(rawJsonBox, "rawJson");
    rawJson->setMinimumHeight(120);
    rawJsonLayout->addWidget(rawJson);
    paramScrollLayout->addWidget(rawJsonBox);
    // The scroll area takes ownership of the body here, after the parameter widgets, the region
    // box and the raw JSON box have been added to its layout.
    paramScroll->setWidget(paramScrollBody);
    tabParamLayout->addWidget(paramScroll);

    paramBtnBar = make<QWidget>(tabParam, "paramBtnBar");
    paramBtnLayout = makeLayout<QHBoxLayout>(paramBtnBar, "paramBtnLayout", -1, QMargins(0, 0, 0, 0));
    fetchParamBtn = make<QPushButton>(paramBtnBar, "fetchParamBtn");
    paramBtnLayout->addWidget(fetchParamBtn);
    paramBtnSpacer = spacer(40);
    paramBtnLayout->addItem(paramBtnSpacer);
    deployParamBtn = make<QPushButton>(paramBtnBar, "deployParamBtn");
    paramBtnLayout->addWidget(deployParamBtn);
    tabParamLayout->addWidget(paramBtnBar);
    // The tab is added without a title, and retranslateUi supplies the text by looking up the
    // page. The same holds for the other tabs.
    expertTabs->addTab(tabParam, QString());

    tabSkidlens = make<QWidget>(expertTabs, "tabSkidlens");
    tabSkidlensLayout = makeLayout<QVBoxLayout>(tabSkidlens, "tabSkidlensLayout", 8, QMargins(8, 8, 8, 8));
    skidlensScroll = make<QScrollArea>(tabSkidlens, "skidlensScroll");
    skidlensScroll->setWidgetResizable(true);
    skidlensScroll->setFrameShape(QFrame::NoFrame);
    skidlensScrollBody = make<QWidget>(nullptr, "skidlensScrollBody");
    // The layout starts empty but is installed before setWidget, so widgets added to it later
    // appear in the scroll area and set its scroll range. volumePageLayout further down is
    // prepared in the same way.
    skidlensPageLayout =
        makeLayout<QVBoxLayout>(skidlensScrollBody, "skidlensPageLayout", 8, QMargins(0, 0, 0, 0));
    skidlensScroll->setWidget(skidlensScrollBody);
    tabSkidlensLayout->addWidget(skidlensScroll);
    // The button bar sits next to the scroll area and not inside it, so fetching and deploying
    // stay within reach however far the parameters are scrolled.
    skidlensBtnBar = make<QWidget>(tabSkidlens, "skidlensBtnBar");
    skidlensBtnLayout = makeLayout<QHBoxLayout>(skidlensBtnBar, "skidlensBtnLayout", -1, QMargins(0, 0, 0, 0));
    skFetchBtn = make<QPushButton>(skidlensBtnBar, "skFetchBtn");
    skidlensBtnLayout->addWidget(skFetchBtn);
    skidlensBtnSpacer = spacer(40);
    skidlensBtnLayout->addItem(skidlensBtnSpacer);
    skDeployBtn = make<QPushButton>(skidlensBtnBar, "skDeployBtn");
    skidlensBtnLayout->addWidget(skDeployBtn);
    tabSkidlensLayout->addWidget(skidlensBtnBar);
    expertTabs->addTab(tabSkidlens, QString());

    tabVolume = make<QWidget>(expertTabs, "tabVolume");
    tabVolumeLayout = makeLayout<QVBoxLayout>(tabVolume, "tabVolumeLayout", 8, QMargins(8, 8, 8, 8));
    volumeScroll = make<QScrollArea>(tabVolume, "volumeScroll");
    volumeScroll->setWidgetResizable(true);
    volumeScroll->setFrameShape(QFrame::NoFrame);
    volumeScrollBody = make<QWidget>(nullptr, "volumeScrollBody");
    volumePageLayout = makeLayout<QVBoxLayout>(volumeScrollBody, "volumePageLayout", -1, QMargins(0, 0, 0, 0));
    volumeScroll->setWidget(volumeScrollBody);
    tabVolumeLayout->addWidget(volumeScroll);
    expertTabs->addTab(tabVolume, QString());

    tabExport = make<QWidget>(expertTabs, "tabExport");
    // Only the spacing is given, so this tab keeps the margins of the style, unlike the other
    // tabs, which set 8 px.
    tabExportLayout = makeLayout<QVBoxLayout>(tabExport, "tabExportLayout", 8);
    logBox = make<QGroupBox>(tabExport, "logBox");
    logBoxLayout = makeLayout<QVBoxLayout>(logBox, "logBoxLayout", 6, QMargins(10, 28, 10, 10));
    logView = make<rq6ui::RecordView>(logBox, "logView");
    logView->setReadOnly(true);
    logView->setMinimumHeight(200);
    ignoreByTranslation(logView);
    logBoxLayout->addWidget(logView);
    logBtnRow = makeRow("logBtnRow", 8);
    logClearBtn = make<QPushButton>(logBox, "logClearBtn");
    logBtnRow->addWidget(logClearBtn);
    logCopyBtn = make<QPushButton>(logBox, "logCopyBtn");
    logBtnRow->addWidget(logCopyBtn);
    logBtnSpacer = spacer(20);
    logBtnRow->addItem(logBtnSpacer);
    logBoxLayout->addLayout(logBtnRow);
    tabExportLayout->addWidget(logBox);
    openExportBtn = make<QPushButton>(tabExport, "openExportBtn");
    tabExportLayout->addWidget(openExportBtn);
    openResultBrowserBtn = make<QPushButton>(tabExport, "openResultBrowserBtn");
    tabExportLayout->addWidget(openResultBrowserBtn);
    // This is a vertical spacer: it takes the free height below the buttons and so keeps them
    // directly under the log box. The spacer helper cannot be used here, as it expands sideways.
    tabExportSpacer = new QSpacerItem(1, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    tabExportLayout->addItem(tabExportSpacer);
    expertTabs->addTab(tabExport, QString());

    expertLayout->addWidget(expertTabs);
    rightStack->addWidget(expertPage);
    // This hands the parentless stack to the scroll area. It also makes the pages descendants of
    // the window, which connectSlotsByName needs in order to find their controls.
    rightScroll->setWidget(rightStack);
    rightLayout->addWidget(rightScroll);
    bodySplitter->addWidget(rightDock);
    bodyWrapLayout->addWidget(bodySplitter);
    rootLayout->addWidget(bodyWrap);

    window->setCentralWidget(centralwidget);
    // retranslateUi goes through nearly all the member pointers without a null check, so it runs
    // only after the last widget has been created. It must also come before the starting choices
    // below, so that the combo box items have their texts.
    retranslateUi(window);

    // The first page added is already the current one, so this states the starting page more than
    // it changes it. It has to agree with monBtn being the checked button in the dock head.
    rightStack->setCurrentIndex(0);
    monMonStack->setCurrentIndex(0);
    // The policies are applied once for the starting page and again on each page change.
    // regionStack is left out and keeps Qt's usual sizing by its largest page, inside a scroll
    // area that absorbs the height.
    for (QStackedWidget *stack : {rightStack, monMonStack}) {
        sizeByFrontPage(stack);
        // currentChanged arrives after the switch, so currentWidget already returns the new page.
        // The lambda keeps a plain pointer, but the stack is also the context object, so Qt drops
        // the connection when the stack is destroyed. The same applies to the timer below, which
        // runs once when the event loop next gets control.
        QObject::connect(stack, &QStackedWidget::currentChanged, stack, [stack] { sizeByFrontPage(stack); });
        // Pages that the window adds after this setup follow the same rule.
        QTimer::singleShot(0, stack, [stack] { sizeByFrontPage(stack); });
    }
    // Index 1 is centimetres, by the order mm, cm, m that retranslateUi writes. Reordering those
    // texts would change the starting unit.
    volUnitCombo->setCurrentIndex(1);
    expertTabs->setCurrentIndex(0);
    regionStack->setCurrentIndex(0);
    // Qt looks for slots of the window named on_<object name>_<signal> and connects them to
    // children with that name, so the names must be set and the tree complete. Being last also
    // means that the starting choices above reach none of the slots connected here.
    QMetaObject::connectSlotsByName(window);
}

// Texts and style roles are set together, so a new control usually needs lines both in setupUi and
// here. The function creates nothing and may be called again after a language change, but it then
// also rewrites texts that show live state.
void Rq6MainWindow::retranslateUi(QMainWindow *window) {
    window->setWindowTitle(tr("应用算法平台 RQ6"));

    // Top bar and camera dock.
    appLogo->setText(tr("QELVO"));
    appTitle->setText(tr("应用算法平台 RQ6"));
    deviceBtn->setText(tr("设备连接"));
    vcamBtn->setText(tr("相机组"));
    protoBtn->setText(tr("协议配置"));
    exportBtn->setText(tr("日志导出"));
    frontendVersionLabel->setText(tr("Frontend —"));
    frontendVersionLabel->setToolTip(tr("前端版本号（含编译日期 YYMMDD）"));
    settingsBtn->setText(tr("设置"));
    leftHead->setText(tr("相机组 · 按算法分类"));
    camFilterEdit->setPlaceholderText(tr("搜索相机 / 中台 / 算法 / IP"));
    camFilterEdit->setToolTip(tr("搜索已缓存相机；支持相机名、中台名、算法、虚拟/基础相机 IP"));
    // Style roles are names handed to setStyleRole, so controls with the same role share one look.
    // Looping over members with a common type keeps such a group in one place.
    for (QToolButton *button : {deviceBtn, vcamBtn, protoBtn, exportBtn, settingsBtn}) setStyleRole(button, "topTab");
    setStyleRole(leftHead, "dockHead");

    // View bar, operation log and status bar.
    leftDockToggle->setToolTip(tr("隐藏左侧相机栏"));
    showLbl->setText(tr("显示"));
    chipRaw->setText(tr("普通 RGB"));
    chipRaw->setToolTip(tr("显示相机原始 RGB 画面"));
    chipResultRgb->setText(tr("结果 RGB"));
    chipResultRgb->setToolTip(tr("显示算法输出的结果图像"));
    chipResultCloud->setText(tr("结果点云"));
    chipResultCloud->setToolTip(tr("显示算法输出的结果点云"));
    chipDepthCloud->setText(tr("深度点云"));
    chipDepthCloud->setToolTip(tr("显示相机深度数据生成的点云"));
    depthColorizeCheck->setText(tr("RGB 贴色"));
    depthColorizeCheck->setToolTip(tr("勾选时使用 RGB 为深度点云着色；未勾选时显示纯色点云"));
    // The number is part of the fixed text and describes the starting state, in which chipRaw and
    // chipResultRgb are checked.
    viewHint->setText(tr("已选择 2 个视图"));
    rightDockToggle->setToolTip(tr("隐藏右侧参数栏"));
    operationLogTitle->setText(tr("当前操作记录"));
    operationLogClearBtn->setText(tr("清空"));
    operationLogClearBtn->setToolTip(tr("清空操作记录和运行日志"));
    operationLogCopyBtn->setText(tr("复制"));
    operationLogCopyBtn->setToolTip(tr("复制当前操作记录"));
    statusDot->setText(QString());
    // The log line, frame rate, camera and algorithm get placeholders here. A later call puts
    // these placeholders back, so code that calls it again has to write the current values
    // afterwards.
    statusLog->setText(tr("[INFO] —"));
    statusLogToggle->setText(tr("操作记录"));
    statusFps->setText(tr("—"));
    statusFps->setToolTip(tr("相机采集帧率，连接后悬停查看各基础相机详情"));
    camCaption->setText(tr("相机:"));
    statusCam->setText(tr("—"));
    algoCaption->setText(tr("算法:"));
    statusAlgo->setText(tr("—"));
    for (QToolButton *toggle : {leftDockToggle, rightDockToggle}) setStyleRole(toggle, "dockToggle");
    for (QCheckBox *chip : {chipRaw, chipResultRgb, chipResultCloud, chipDepthCloud}) setStyleRole(chip, "viewOption");
    // The colouring option gets its own role because it modifies the depth cloud view and is not a
    // view of its own like the four boxes in the loop above.
    setStyleRole(depthColorizeCheck, "viewModifier");
    setStyleRole(showLbl, "muted");
    setStyleRole(viewHint, "faint");
    setStyleRole(operationLogTitle, "headTitle");
    setStyleRole(operationLogClearBtn, "logAction");
    setStyleRole(operationLogCopyBtn, "logAction");
    setStyleRole(statusLogToggle, "statusTool");
    // The list type is written out because the widgets differ in class, and a plain braced list
    // cannot deduce a common pointer type from them.
    for (QWidget *mono : std::initializer_list<QWidget *>{operationLogView, statusLog, statusFps}) setStyleRole(mono, "mono");
    setStyleRole(camCaption, "muted");
    setStyleRole(algoCaption, "muted");
    setStyleRole(statusCam, "accent");
    setStyleRole(statusAlgo, "accent");

    // Right dock head and monitor page.
    algoName->setText(tr("软包拆垛"));
    algoBadge->setText(QString());
    monBtn->setText(tr("监控"));
    expBtn->setText(tr("专家"));
    banner->setText(tr("运行正常"));
    sceneLbl->setText(tr("演示场景"));
    sceneOkBtn->setText(tr("正常"));
    sceneWarnBtn->setText(tr("提示"));
    sceneErrBtn->setText(tr("接管"));
    alarmBox->setTitle(tr("报警记录"));
    volBox->setTitle(tr("实时测量"));
    volUnitLabel->setText(tr("显示单位"));
    // The indexes refer to the empty items created in setupUi. The order also decides which unit
    // is shown first, since setupUi selects index 1.
    volUnitCombo->setItemText(0, tr("mm"));
    volUnitCombo->setItemText(1, tr("cm"));
    volUnitCombo->setItemText(2, tr("m"));
    // The array needs as many texts as the table has columns. The loop passes them through tr one
    // at a time, so the array itself holds the untranslated source strings.
    const char *volumeHeaders[] = {"工位", "长", "宽", "高", "体积"};
    for (int column = 0; column < 5; ++column) volTable->horizontalHeaderItem(column)->setText(tr(volumeHeaders[column]));
    resultBox->setTitle(tr("算法结果"));
    resultFilterLbl->setText(tr("只看"));
    resultBrowseBtn->setText(tr("结果浏览"));
    resultBrowseBtn->setToolTip(tr("按相机/算法浏览已保存的结果 RGB 图与对应结果 JSON"));
    setStyleRole(algoName, "headTitle");
    for (QToolButton *chip : {monBtn, expBtn, sceneOkBtn, sceneWarnBtn, sceneErrBtn}) setStyleRole(chip, "vchip");
    // This role belongs to the "running normally" text set above. Text and role make up one state,
    // so code that changes the banner has to change both, and a new call of retranslateUi returns
    // both to normal.
    setStyleRole(banner, "bannerOk");
    setStyleRole(sceneLbl, "faint");
    setStyleRole(volUnitLabel, "faint");
    setStyleRole(resultFilterLbl, "muted");
    setStyleRole(resultBrowseBtn, "secondary");
    setStyleRole(resultView, "mono");
    for (QGroupBox *card : {alarmBox, volBox, resultBox}) setStyleRole(card, "card");

    // Parameter tab.
    expertTabs->setTabText(expertTabs->indexOf(tabParam), tr("参数下发"));
    algoSwitchLbl->setText(tr("算法"));
    algoSwitchBtn->setText(tr("切换并启用"));
    algoSwitchBtn->setToolTip(tr("停止其它算法并启用所选算法"));
    algoRunBox->setTitle(tr("触发设置"));
    algoStatusCaption->setText(tr("状态"));
    algoStatusLabel->setText(tr("—"));
    algoDisableBtn->setText(tr("停止当前算法"));
    algoDisableBtn->setToolTip(tr("停止当前算法；再次运行请使用上方“切换并启用”"));
    algoVersionLabel->setText(QString());
    algoTriggerOnlySwitch->setText(tr("仅触发"));
    algoTriggerOnlySwitch->setToolTip(tr("只在显式「单次触发」时跑一次,不逐帧运行"));
    algoIntervalLbl->setText(tr("检测间隔(ms)"));
    // The tooltip gives 0 a meaning of its own, no limit, which fits the spin box starting at 0
    // and accepting it as its lowest value.
    algoIntervalSpin->setToolTip(tr("连续模式下两次算法调用的最小间隔;0=不限制。仅触发模式不受其影响。"));
    regionBox->setTitle(tr("标定 / 区域"));
    regionSelectBtn->setText(tr("RGB 快速框选（自动计算 XYZ）"));
    // The hint names the page's own control: this box shows only for depalletizing, whose work area has its editor.
    regionSelectHint->setText(tr("开启后在普通 RGB 画面拖出矩形，松开即用对应深度点计算区域最小/最大 XYZ。需要精确调整 X/Y "
                                 "范围时，请使用「作业区域」中的「作业区域画框」。"));
    regionSoftTrigger->setText(tr("软触发相机"));
    regionTriggerBtn->setText(tr("单次触发"));
    rawJsonBox->setTitle(tr("完整 JSON（高级）"));
    fetchParamBtn->setText(tr("获取参数"));
    deployParamBtn->setText(tr("下发参数"));
    setStyleRole(algoSwitchLbl, "muted");
    setStyleRole(algoSwitchBtn, "primary");
    setStyleRole(algoRunBox, "card");
    setStyleRole(algoStatusCaption, "muted");
    setStyleRole(algoDisableBtn, "secondary");
    setStyleRole(algoVersionLabel, "faint");
    setStyleRole(algoIntervalLbl, "muted");
    setStyleRole(regionSelectBtn, "secondary");
    setStyleRole(regionSelectHint, "faint");
    setStyleRole(regionTriggerBtn, "primary");
    setStyleRole(rawJsonBox, "card");
    setStyleRole(fetchParamBtn, "secondary");
    setStyleRole(deployParamBtn, "primary");

    // Region pages.
    regionSkBox->setTitle(tr("作业区域"));
    areaCalibBtn->setText(tr("区域标定(自动识别一次)"));
    skDepthBoxBtn->setText(tr("作业区域画框"));
    skDepthBoxBtn->setToolTip(tr("在点云中切换俯视、正视、侧视与 3D 斜视，设置当前软包模板的作业区域"));
    softpackBtn->setText(tr("管理软包(参数模板)"));
    applyCalibAllBtn->setText(tr("应用标定/区域到所有模板"));
    applyCalibAllBtn->setToolTip(
        tr("把当前模板的标定(transf/tool/offset)与作业区域(target_box_min/max)复制到全部模板并下发"));
    regionSkNote->setText(tr("区域标定会下发当前参数并执行一次自动识别(SetWorkId=2)。作业区域范围(X/Y/Z)在本页调整；"
                             "通用高级字段可在「参数下发」页编辑。"));
    handeyeBox->setTitle(tr("手眼标定(相机↔机器人)"));
    handeyeHint->setText(
        tr("打开 Brisklynx 采集角点/机器人位姿并计算标定矩阵;需先勾选深度点云面板以获取彩色点云。"));
    openHandeyeBtn->setText(tr("打开手眼标定(Brisklynx)"));
    feedCloudBtn->setText(tr("送入当前彩色点云"));
    handeyeStatus->setText(tr("就绪"));
    handeyeResultLabel->setText(tr("标定结果"));
    applyHandeyeBtn->setText(tr("应用标定结果并下发拆垛参数"));
    regionVxBox->setTitle(tr("体积检测区域"));
    vxRegionLabel->setText(tr("检测区域边界（单位：mm）"));
    vxBoxMinLabel->setText(tr("区域最小"));
    vxBoxMaxLabel->setText(tr("区域最大"));
    vxMinSizeLabel->setText(tr("最小目标尺寸"));
    // The nine captions carry just three different letters, so they are listed with their axis and
    // handled in one loop. The grouping follows the rows built in setupUi: region minimum, region
    // maximum, then smallest target size.
    const std::pair<QLabel *, const char *> captions[] = {
        {vxMinXCaption, "X"}, {vxMinYCaption, "Y"}, {vxMinZCaption, "Z"},  {vxMaxXCaption, "X"},  {vxMaxYCaption, "Y"},
        {vxMaxZCaption, "Z"}, {vxSizeXCaption, "X"}, {vxSizeYCaption, "Y"}, {vxSizeZCaption, "Z"},
    };
    for (const auto &[caption, axis] : captions) {
        caption->setText(tr(axis));
        setStyleRole(caption, "faint");
    }
    vxInstallHeightLabel->setText(tr("安装高度"));
    // The suffix is only displayed: value() still returns the bare number. The leading space
    // separates the unit from the digits, so translations should keep it.
    vxInstallHeightSpin->setSuffix(tr(" mm"));
    vxDepthBoxBtn->setText(tr("点云六面框选"));
    vxDepthBoxBtn->setToolTip(tr("直接在多相机合并深度点云上拖动六个面，回填当前检测区域"));
    vxOverheadBtn->setText(tr("检测区域画框"));
    vxOverheadBtn->setToolTip(tr("在同一窗口完成俯视标定、俯视框选与 3D 六轴精调"));
    groundCalibBtn->setText(tr("地面标定（承载面设为零点）"));
    regionVxNote->setText(tr("缓存字段：box_min=[Xmin,Ymin,Zmin]、box_max=[Xmax,Ymax,Zmax]；安装高度直接写入 "
                             "install_height；最小目标尺寸写入 min_vol_size。区域画框可在同一窗口用俯视与 3D 精调 XYZ 边界。"));
    regionGenericNote->setText(tr("该算法暂无专用区域操作；通用高级参数请在「参数下发」页编辑和下发。"));
    setStyleRole(regionSkBox, "card");
    setStyleRole(areaCalibBtn, "primary");
    for (QPushButton *button : {skDepthBoxBtn, softpackBtn, applyCalibAllBtn, feedCloudBtn, vxDepthBoxBtn, vxOverheadBtn})
        setStyleRole(button, "secondary");
    for (QPushButton *button : {openHandeyeBtn, applyHandeyeBtn, groundCalibBtn}) setStyleRole(button, "primary");
    // The labels in this list are explanatory notes and row labels, and they share the faint look
    // of the axis captions, while vxRegionLabel, which heads the whole region, gets "muted" below.
    for (QLabel *label : {regionSkNote, handeyeHint, vxBoxMinLabel, vxBoxMaxLabel,
                          vxMinSizeLabel, vxInstallHeightLabel, regionVxNote, regionGenericNote})
        setStyleRole(label, "faint");
    setStyleRole(vxRegionLabel, "muted");
    setStyleRole(handeyeStatus, "muted");
    setStyleRole(handeyeResultLabel, "muted");
    setStyleRole(handeyeResult, "mono");
    setStyleRole(regionVxBox, "card");

    // Depalletizing, volume and log tabs.
    expertTabs->setTabText(expertTabs->indexOf(tabSkidlens), tr("软包拆垛"));
    skFetchBtn->setText(tr("获取参数"));
    skDeployBtn->setText(tr("下发参数"));
    expertTabs->setTabText(expertTabs->indexOf(tabVolume), tr("体积检测"));
    expertTabs->setTabText(expertTabs->indexOf(tabExport), tr("日志/导出"));
    logBox->setTitle(tr("运行日志"));
    logClearBtn->setText(tr("清空日志"));
    logCopyBtn->setText(tr("复制全部"));
    openExportBtn->setText(tr("导出日志 / 数据"));
    openResultBrowserBtn->setText(tr("结果浏览"));
    openResultBrowserBtn->setToolTip(tr("结果浏览(按相机/算法看结果图与 JSON)"));
    setStyleRole(skFetchBtn, "secondary");
    setStyleRole(skDeployBtn, "primary");
    setStyleRole(logBox, "card");
    setStyleRole(logView, "mono");
    setStyleRole(logClearBtn, "secondary");
    setStyleRole(logCopyBtn, "secondary");
    setStyleRole(openExportBtn, "primary");
    setStyleRole(openResultBrowserBtn, "secondary");
}

} // namespace Ui
