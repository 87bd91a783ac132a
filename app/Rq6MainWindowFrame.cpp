// The window's frame: logo, top bar, settings menu, dock restore, view chips, the volume monitor's region box, the
// status footer and the connections of the form's controls.
#include "app/Rq6MainWindow.h"
#include "app/Repolish.h"

#include "app/DockLayout.h"
#include "app/OperationLog.h"
#include "app/Rq6MainWindowForm.h"
#include "app/SettingsStore.h"
#include "app/StatusFooter.h"
#include "app/ViewUtilities.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "params/AlgorithmParamTreeWidget.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "app/widgets/FlowLayout.h"
#include "app/widgets/RoomForOptional.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/AlgorithmSwitchTask.h"
#include "live/StreamDisplayPanel.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ZoomableImageView.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace rq6ui {
namespace {


} // namespace

// Puts the finished form into its working state in a fixed order: appearance first, then the
// settings menu, the wrapping row of view check boxes, the remembered dock widths and the volume
// region box, and last the signal connections and the status footer. It needs the form to be set
// up already. User actions mostly pass straight on to other methods of the window, while the
// members leftDockWidth and rightDockWidth carry the last usable dock widths between hiding and
// showing. Changes that can alter the right dock's content go through scheduleRightDockFit, which
// postpones the fit to the event loop.
void Rq6MainWindow::buildWindowFrame() {
    Ui::Rq6MainWindow &ui = *form;

    const QPixmap logo(QStringLiteral(":/res/rq6_logo_wide.png"));
    // A pixmap that could not be loaded is null; the label then keeps what the form gave it
    // instead of going blank.
    if (!logo.isNull()) {
        ui.appLogo->clear();
        ui.appLogo->setPixmap(logo.scaledToHeight(22, Qt::SmoothTransformation));
    }

    for (QToolButton *button : {ui.deviceBtn, ui.vcamBtn, ui.protoBtn, ui.exportBtn}) {
        button->setMinimumSize(88, 32);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(false);
    }

    buildSettingsMenu();

    // With the Ignored policy the centre's size hint has no say, so wide content cannot push the
    // docks aside; only the minimum set here limits how narrow it gets.
    ui.centerArea->setMinimumWidth(kCenterFloorOnShow);
    ui.centerArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    ui.viewbar->setMinimumWidth(0);
    ui.viewbar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The view check boxes keep their whole texts: they take a second row when a wide parameter dock leaves the
    // centre narrow, and the count of chosen views beside them goes first.
    auto *chipRow = new QWidget(ui.viewbar);
    chipRow->setObjectName(QStringLiteral("viewChips"));
    auto *flow = new FlowLayout(chipRow, ui.viewbarLayout->spacing(), 4);
    // The position has to be read before the loop takes chipRaw out of the layout. Afterwards
    // indexOf would return -1, and insertWidget would append the row at the end of the bar.
    const int chipsAt = ui.viewbarLayout->indexOf(ui.chipRaw);
    for (QCheckBox *chip : {ui.chipRaw, ui.chipResultRgb, ui.chipResultCloud, ui.chipDepthCloud, ui.depthColorizeCheck}) {
        ui.viewbarLayout->removeWidget(chip);
        chip->setParent(chipRow);
        flow->addWidget(chip);
    }
    // The row's height depends on its width because the check boxes wrap, so a narrower bar has to
    // grant it more height.
    QSizePolicy chipsPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    chipsPolicy.setHeightForWidth(true);
    chipRow->setSizePolicy(chipsPolicy);
    ui.viewbarLayout->insertWidget(chipsAt, chipRow, 1);
    showOnlyWithRoom(ui.viewbar, ui.viewHint);
    ui.display->setMinimumWidth(0);
    // Only the centre has a stretch factor, so resizing the window widens or narrows the views
    // while the docks keep their widths.
    ui.bodySplitter->setStretchFactor(0, 0);
    ui.bodySplitter->setStretchFactor(1, 1);
    ui.bodySplitter->setStretchFactor(2, 0);
    // The three numbers act as proportions: the splitter spreads any difference between their sum
    // and its real width over the panes.
    ui.bodySplitter->setSizes({kLeftDockDefaultWidth, 900, kRightDockDefaultWidth});

    // The stored widths take effect the next time a dock is shown; the right dock is fitted to its content below.
    QSettings settings;
    // A missing key yields the default width. A stored value that is not a number converts to 0
    // and is then raised to the floor, so the remembered width never starts below kLeftDockFloor.
    // The right dock is handled the same way with its own floor.
    leftDockWidth =
        std::max(kLeftDockFloor, settings.value(QStringLiteral("layout/left_dock_width"), kLeftDockDefaultWidth).toInt());
    rightDockWidth = std::max(
        kRightDockFloor, settings.value(QStringLiteral("layout/right_dock_width"), kRightDockDefaultWidth).toInt());
    ui.leftDock->setVisible(settings.value(QStringLiteral("layout/left_dock_visible"), true).toBool());
    ui.rightDock->setVisible(settings.value(QStringLiteral("layout/right_dock_visible"), true).toBool());

    // isVisibleTo asks whether the dock would show once the window does. isVisible would answer
    // false for every dock while the window itself is still hidden, which matters for the calls
    // made during construction.
    connect(ui.leftDockToggle, &QToolButton::clicked, this,
            [this] { setLeftDockVisible(!form->leftDock->isVisibleTo(this)); });
    connect(ui.rightDockToggle, &QToolButton::clicked, this,
            [this] { setRightDockVisible(!form->rightDock->isVisibleTo(this)); });
    // The sizes come in pane order: left dock, centre, right dock. A hidden dock or one dragged
    // shut to 0 is not recorded, so dragging from 300 to 0 leaves the last positive width
    // remembered for the next time it is shown.
    connect(ui.bodySplitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = form->bodySplitter->sizes();
        if (form->leftDock->isVisibleTo(this) && !sizes.isEmpty() && sizes[0] > 0) leftDockWidth = sizes[0];
        if (form->rightDock->isVisibleTo(this) && sizes.size() >= 3 && sizes[2] > 0) rightDockWidth = sizes[2];
        updateDockToggleTexts();
    });
    updateDockToggleTexts();

    // The view numbers are the display panel's and do not follow the order of the check boxes: the
    // result cloud is view 3 and the depth cloud view 2.
    const std::pair<QCheckBox *, int> chips[] = {
        {ui.chipRaw, 0}, {ui.chipResultRgb, 1}, {ui.chipResultCloud, 3}, {ui.chipDepthCloud, 2}};
    for (const auto &[chip, view] : chips) {
        // Connecting a signal does not replay the current state, so each check box's starting
        // value is handed to the display directly.
        ui.display->setViewEnabled(view, chip->isChecked());
        // The init capture copies the view number into the lambda. A structured binding cannot be
        // captured by plain name in C++17, and a reference to it would dangle once the loop is
        // over.
        connect(chip, &QCheckBox::toggled, this, [this, view = view](bool on) {
            form->display->setViewEnabled(view, on);
            refreshViewChipTexts();
            if (liveConnection().cameraConnected) updateStreamSubscriptions();
        });
    }
    connect(ui.depthColorizeCheck, &QCheckBox::toggled, this, &Rq6MainWindow::onDepthColorizeToggled);
    refreshViewChipTexts();

    // The box must exist before the next line, which looks up its table by object name.
    buildVolumeMonitorRegionBox();
    configureMonitorTableHeader(findChild<QTableWidget *>(QStringLiteral("vxMonitorRegionTable")));
    configureMonitorTableHeader(ui.volTable);
    connect(ui.volUnitCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { updateVolumeTableHeaders(); });
    updateVolumeTableHeaders();
    refreshStreamCloudViews();

    // The cloud views were refreshed once just above; this repeats it each time the panel reports
    // that its cloud engines were created anew.
    connect(ui.display, &StreamDisplayPanel::cloudEnginesRecreated, this, [this] { refreshStreamCloudViews(); });
    // The selection is stored first, so that the code run afterwards already finds the new camera.
    // The cached frame is shown even without a connection, whereas subscriptions are touched only
    // while a camera is connected.
    connect(ui.display, &StreamDisplayPanel::rgbCameraSelectionChanged, this, [this](int camera) {
        liveViewState().selectedRgbCamera = camera;
        showCachedRgbFrame(camera);
        if (liveConnection().cameraConnected) updateStreamSubscriptions();
    });
    // View 0 is the one chipRaw controls. The panel may return no image view for it, in which case
    // picking and region selection stay unconnected.
    if (ZoomableImageView *colour = ui.display->imageView(0)) {
        colour->setPixelPickEnabled(true);
        connect(colour, &ZoomableImageView::pixelPicked, this, &Rq6MainWindow::probeCameraPoint);
        connect(colour, &ZoomableImageView::regionSelected, this, &Rq6MainWindow::applySelectedRegion);
    }

    connectFrameControls();
    // Translated texts differ in width, so the right dock is fitted again after each change of
    // language.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { scheduleRightDockFit(); });
    scheduleRightDockFit();
}

// Builds the menu behind the settings button. The menu is a child of that button because setMenu
// does not take ownership; submenus and actions belong to their menus in turn and go with them.
void Rq6MainWindow::buildSettingsMenu() {
    auto *menu = new QMenu(form->settingsBtn);

    QMenu *languageMenu = menu->addMenu(uiText("语言 / Language"));
    auto *languageGroup = new QActionGroup(languageMenu);
    languageGroup->setExclusive(true);
    LanguageManager &languages = LanguageManager::instance();
    for (const LanguageInfo &language : languages.languages()) {
        // A language without a native name falls back to its plain name, so the entry is not left
        // blank.
        QAction *action = languageMenu->addAction(language.nativeName.isEmpty() ? language.name : language.nativeName);
        // Each language is listed in its own name, whatever the interface language.
        action->setProperty("rq6_i18n_ignore", true);
        action->setCheckable(true);
        action->setChecked(language.code == languages.currentLanguage());
        action->setData(language.code);
        languageGroup->addAction(action);
        // The handler listens to triggered, which setChecked does not emit, so ticking the current
        // language while building the menu does not switch anything. The code is copied because
        // the loop's reference is gone by the time the user clicks.
        connect(action, &QAction::triggered, this,
                [this, code = language.code] {
                    SaveFailure notKept;
                    if (!LanguageManager::instance().setLanguage(code, &notKept))
                        appendLog(settingNotKeptLine("语言选择", notKept));
                });
    }

    // Texts and tool tips go through uiText, while the object name is set as given. A null name or
    // tool tip is skipped. The operation is a pointer to a member without parameters, so the
    // checked flag of triggered is dropped.
    const auto addAction = [this](QMenu *into, const char *text, const char *name, const char *toolTip,
                                        void (Rq6MainWindow::*operation)()) {
        QAction *action = into->addAction(uiText(text));
        if (name) action->setObjectName(QString::fromLatin1(name));
        if (toolTip) action->setToolTip(uiText(toolTip));
        connect(action, &QAction::triggered, this, operation);
        return action;
    };
    addAction(menu, "批量工具", "batchManagerAction", nullptr, &Rq6MainWindow::openBatchManager);
    addAction(menu, "点云渲染设置", "cloudRenderSettingsAction", nullptr, &Rq6MainWindow::openCloudRenderSettings);
    menu->addSeparator();
    addAction(menu, "软件升级", nullptr, nullptr, &Rq6MainWindow::openCenterUpgrade);
    addAction(menu, "专家密码设置", nullptr, nullptr, &Rq6MainWindow::openExpertPasswordSettings);
    addAction(menu, "权限切换", "permissionAction", nullptr, &Rq6MainWindow::openPermissionDialog);
    menu->addSeparator();
    QMenu *maintenance = menu->addMenu(uiText("维护工具"));
    maintenance->setObjectName(QStringLiteral("maintenanceToolsMenu"));
    // QMenu does not show the tool tips of its actions unless told to, and the entries below carry
    // some.
    maintenance->setToolTipsVisible(true);
    addAction(maintenance, "模型管理", "modelManageAction", "查看并上传所有算法共用的模型目录",
              &Rq6MainWindow::openModelManager);
    addAction(maintenance, "当前数据导出", "exportCurrentFrameAction",
              "把当前缓存的各路 RGB、深度、点云和算法结果导出到本地目录", &Rq6MainWindow::exportCurrentFrame);

    form->settingsBtn->setMenu(menu);
}

// Builds the region box in code and puts it above the form's own volume box. The object names are
// part of its contract: buildWindowFrame finds the table through one of them, so renaming a widget
// here means changing the lookups too.
void Rq6MainWindow::buildVolumeMonitorRegionBox() {
    Ui::Rq6MainWindow &ui = *form;
    auto *box = new QGroupBox(uiText("实际检测区域"), ui.monVolume);
    box->setObjectName(QStringLiteral("vxMonitorRegionBox"));
    setStyleRole(box, "card");
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 26, 10, 10);

    auto *header = new QHBoxLayout();
    auto *caption = new QLabel(uiText("当前算法"), box);
    setStyleRole(caption, "faint");
    header->addWidget(caption);
    auto *current = new QLabel(QStringLiteral("—"), box);
    current->setObjectName(QStringLiteral("vxMonitorCurrentAlgorithm"));
    setStyleRole(current, "accent");
    header->addWidget(current);
    header->addStretch();
    layout->addLayout(header);

    // The hint starts hidden and takes no room in the layout until it is shown.
    auto *limitHint = new QLabel(box);
    limitHint->setObjectName(QStringLiteral("vxMonitorRegionLimitHint"));
    setStyleRole(limitHint, "bannerWarn");
    limitHint->setWordWrap(true);
    limitHint->hide();
    layout->addWidget(limitHint);

    // The table starts with five columns and no rows. Its height is fixed, so further rows scroll
    // inside it instead of pushing the volume box down.
    auto *table = new QTableWidget(0, 5, box);
    table->setObjectName(QStringLiteral("vxMonitorRegionTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFixedHeight(92);
    layout->addWidget(table);

    ui.monVolumeLayout->insertWidget(0, box);
    // Both boxes have a Maximum vertical policy and cannot grow past their size hints. The stretch
    // added last takes the leftover height, which keeps them packed at the top.
    ui.volBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    ui.monVolumeLayout->setAlignment(Qt::AlignTop);
    ui.monVolumeLayout->addStretch();
}

void Rq6MainWindow::buildStatusFooter() {
    Ui::Rq6MainWindow &ui = *form;
    // The footer runs the window's whole width, under the docks too: between two open docks the centre of a panel
    // PC's screen left the answer to a deploy or a refusal too few characters to be read. The operation record it
    // opens stays above it in the centre, beside the views.
    ui.centerLayout->removeWidget(ui.statusbar);
    // The gap repeats the centre layout's spacing, so the bar keeps its distance from what lies
    // above it.
    ui.bodyWrapLayout->addSpacing(ui.centerLayout->spacing());
    ui.bodyWrapLayout->addWidget(ui.statusbar);
    // The body takes the window's height; the footer keeps one line's.
    ui.bodyWrapLayout->setStretchFactor(ui.bodySplitter, 1);
    // The whole texts are saved as properties before anything shortens the labels. Taken after
    // elideStatusText, the property could hold an already cut text. The log line uses a different
    // property name from the other three labels.
    ui.statusLog->setProperty("rq6_status_full_text", ui.statusLog->text());
    for (QLabel *label : {ui.statusFps, ui.statusCam, ui.statusAlgo})
        label->setProperty("rq6_status_footer_full_text", label->text());
    for (QLabel *label : {ui.statusLog, ui.statusFps, ui.statusCam, ui.statusAlgo}) {
        // Without a minimum and with the Ignored policy, a long message cannot force the window
        // wider; the label is cut to the width it gets.
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Item 1 of the bar takes the spare width and item 3 takes none.
    ui.statusbarLayout->setStretch(1, 1);
    ui.statusbarLayout->setStretch(3, 0);
    auto *footer =
        new StatusFooterWidthController(ui.statusbar, ui.statusLog, ui.statusFps, ui.statusCam, ui.statusAlgo);
    footer->setCompactParts(ui.statusLogToggle, ui.camCaption, ui.algoCaption);
    elideStatusText(ui.statusLog, "rq6_status_full_text");
    connect(ui.statusLogToggle, &QToolButton::toggled, this, &Rq6MainWindow::setOperationLogPanelVisible);
    // Sets the starting state explicitly, as the connection above reacts only to later toggles.
    setOperationLogPanelVisible(false);
}

// Connects the form's controls to the window's operations and ends by building the footer. Most
// clicks go through a lambda that drops the signal's checked flag, so it cannot end up as an
// argument of the operation.
void Rq6MainWindow::connectFrameControls() {
    Ui::Rq6MainWindow &ui = *form;

    // Top bar and monitor side.
    connect(ui.deviceBtn, &QToolButton::clicked, this, [this] { openDeviceConnect(); });
    connect(ui.vcamBtn, &QToolButton::clicked, this, [this] { openCameraGroupsDialog(); });
    connect(ui.protoBtn, &QToolButton::clicked, this, [this] { openProtocolConfigDialog(); });
    connect(ui.exportBtn, &QToolButton::clicked, this, [this] { openExportDialog(); });
    connect(ui.openExportBtn, &QPushButton::clicked, this, [this] { openExportDialog(); });
    connect(ui.resultBrowseBtn, &QPushButton::clicked, this, [this] { openResultBrowserDialog(); });
    connect(ui.openResultBrowserBtn, &QPushButton::clicked, this, [this] { openResultBrowserDialog(); });
    connect(ui.regionSelectBtn, &QPushButton::toggled, this, &Rq6MainWindow::onRegionSelectToggled);
    connect(ui.monBtn, &QToolButton::clicked, this, [this] {
        // Page 0 is selected before the fit is scheduled, so the dock is measured with the new
        // page in place.
        form->rightStack->setCurrentIndex(0);
        scheduleRightDockFit();
        if (liveConnection().cameraConnected) updateStreamSubscriptions();
    });
    connect(ui.expBtn, &QToolButton::clicked, this, [this] { onExpertButtonClicked(); });
    const std::pair<QToolButton *, int> scenes[] = {{ui.sceneOkBtn, 0}, {ui.sceneWarnBtn, 1}, {ui.sceneErrBtn, 2}};
    // A button also emits toggled when it is released. Acting only on the checked one keeps the
    // released button from applying its own state.
    for (const auto &[button, state] : scenes) {
        connect(button, &QToolButton::toggled, this, [this, state = state](bool checked) {
            if (checked) applyDemoState(state);
        });
    }
    connect(ui.camFilterEdit, &QLineEdit::textChanged, this, &Rq6MainWindow::filterCameraList);
    connect(ui.camList, &QListWidget::currentItemChanged, this, &Rq6MainWindow::onCameraCardActivated);
    // The combo is filled before its signal is connected, so adding entries does not run the
    // handler and resultFilterAlgorithmType keeps its value until the user chooses.
    fillAlgorithmFilterCombo();
    connect(ui.resultFilterCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        // An entry without data must become -1 explicitly; converting an invalid variant would
        // give 0, which could not be told apart from an entry whose data is 0.
        const QVariant data = form->resultFilterCombo->currentData();
        resultFilterAlgorithmType = data.isValid() ? data.toInt() : -1;
    });
    // The casts give the braced list one common element type. Either button empties both views.
    for (auto *clear : {static_cast<QAbstractButton *>(ui.logClearBtn), static_cast<QAbstractButton *>(ui.operationLogClearBtn)}) {
        connect(clear, &QAbstractButton::clicked, this, [this] {
            form->logView->clear();
            form->operationLogView->clear();
        });
    }
    connect(ui.logCopyBtn, &QPushButton::clicked, this, [this] { copyRunLogToClipboard(); });
    connect(ui.operationLogCopyBtn, &QToolButton::clicked, this, [this] { copyOperationLogToClipboard(); });

    // Algorithm and parameters.
    connect(ui.fetchParamBtn, &QPushButton::clicked, this, [this] { fetchParams(LogOrigin::UserAction); });
    connect(ui.skFetchBtn, &QPushButton::clicked, this, [this] { fetchParams(LogOrigin::UserAction); });
    connect(ui.deployParamBtn, &QPushButton::clicked, this, [this] { onDeployRawJsonClicked(); });
    connect(ui.skDeployBtn, &QPushButton::clicked, this, [this] { deployParameters(); });
    // Only a real algorithm type is switched to; the generic entry (or none) answers with the reason instead of
    // doing nothing.
    connect(ui.algoSwitchBtn, &QPushButton::clicked, this, [this] {
        // An empty combo or an entry without data converts to 0, so it takes the logging branch
        // just as a negative type does.
        const int type = form->algoSwitchCombo->currentData().toInt();
        if (type > 0) switchAlgorithm(type);
        else appendLog(algorithmSwitchNeedsAType());
    });
    connect(ui.algoDisableBtn, &QPushButton::clicked, this, [this] { toggleCurrentAlgorithm(); });
    connect(ui.algoIntervalSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            &Rq6MainWindow::onDetectionIntervalChanged);
    connect(ui.paramTree, &AlgorithmParamTreeWidget::jsonEdited, this, &Rq6MainWindow::onParamTreeEdited);
    // textChanged is also emitted when code replaces the text, not only on typing, so
    // onParamTextEdited has to cope with both unless signals are blocked.
    connect(ui.rawJson, &QPlainTextEdit::textChanged, this, &Rq6MainWindow::onParamTextEdited);
    connect(ui.skParams, &Rq6SkidlensParams::edited, this, &Rq6MainWindow::onSkidlensParamsEdited);
    connect(ui.skParams, &Rq6SkidlensParams::manageTemplatesRequested, this, &Rq6MainWindow::openSoftpackDialog);

    // Region tools, volume panel and hand-eye.
    connect(ui.regionTriggerBtn, &QPushButton::clicked, this, [this] { triggerOnce(); });
    connect(ui.areaCalibBtn, &QPushButton::clicked, this, [this] { calibrateDepalletizingArea(); });
    connect(ui.groundCalibBtn, &QPushButton::clicked, this, [this] { calibrateGround(); });
    // These boxes emit valueChanged for setValue too. Code that fills the panel from the
    // parameters therefore triggers applyVolumePanelToParams for each changed box unless it blocks
    // the signals.
    for (QDoubleSpinBox *spin : {ui.vxBoxMinX, ui.vxBoxMinY, ui.vxBoxMinZ, ui.vxBoxMaxX, ui.vxBoxMaxY, ui.vxBoxMaxZ,
                                 ui.vxMinSizeX, ui.vxMinSizeY, ui.vxMinSizeZ}) {
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { applyVolumePanelToParams(); });
    }
    // The volume panel and the storage-slot page are built in code before the frame; their controls are found by
    // name, and whatever does not exist yet is simply not connected.
    if (auto *offset = findChild<QDoubleSpinBox *>(QStringLiteral("vxInstallHeightOffsetSpin")))
        connect(offset, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { applyVolumePanelToParams(); });
    // The lookups are limited to this panel and match type as well as name; a control of another
    // type under the same name is passed over.
    if (auto *panel = findChild<QWidget *>(QStringLiteral("vxParameterPanel"))) {
        for (const char *name : {"vxIntervalSpin", "vxMinSizeSpin", "vxRadiusRadiusSpin", "vxRadiusNeighborSpin",
                                 "vxLeafSizeSpin", "vxExactResolutionSpin"}) {
            if (auto *spin = panel->findChild<QSpinBox *>(QString::fromLatin1(name)))
                connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { applyVolumePanelToParams(); });
        }
        if (auto *exact = panel->findChild<QAbstractButton *>(QStringLiteral("vxExactVolumeCheck")))
            connect(exact, &QAbstractButton::toggled, this, [this] { applyVolumePanelToParams(); });
    }
    if (auto *tolerance = ui.regionVoxanta->findChild<QDoubleSpinBox *>(QStringLiteral("vxToleranceSpin")))
        connect(tolerance, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { applyVolumePanelToParams(); });
    for (const char *name : {"vxMergeCheck", "vxHeightRecoveryCheck"}) {
        if (auto *check = ui.regionVoxanta->findChild<QAbstractButton *>(QString::fromLatin1(name)))
            connect(check, &QAbstractButton::toggled, this, [this] { applyVolumePanelToParams(); });
    }
    // Two buttons come from the form and up to two more are found by name; all of them open the
    // same tool.
    QList<QAbstractButton *> overheadButtons{ui.vxOverheadBtn, ui.vxDepthBoxBtn};
    for (const char *name : {"overheadBtn", "stkDepthBoxBtn"}) {
        if (auto *button = findChild<QAbstractButton *>(QString::fromLatin1(name))) overheadButtons << button;
    }
    for (QAbstractButton *button : overheadButtons)
        connect(button, &QAbstractButton::clicked, this, [this] { openOverhead(); });
    connect(ui.skDepthBoxBtn, &QPushButton::clicked, this, [this] { openBoxEditor(); });
    connect(ui.softpackBtn, &QPushButton::clicked, this, [this] { openSoftpackDialog(); });
    connect(ui.applyCalibAllBtn, &QPushButton::clicked, this, [this] { applyCalibrationToAllTemplates(); });
    connect(ui.openHandeyeBtn, &QPushButton::clicked, this, [this] { openHandEyeTool(); });
    connect(ui.feedCloudBtn, &QPushButton::clicked, this, [this] { sendCloudToHandEyeTool(); });
    connect(ui.applyHandeyeBtn, &QPushButton::clicked, this, [this] { applyHandEyeResult(); });

    buildStatusFooter();
}

// A zero timer fires once control is back in the event loop, after the current handler has
// finished its changes. Requests are counted, not merged: three calls in a row raise the counter
// to 3 and lead to three fits. The counter drops before each fit, so the last one runs with it at
// 0. With the window as context, a pending fit is dropped if the window is destroyed.
void Rq6MainWindow::scheduleRightDockFit() {
    ++pendingRightDockFits;
    QTimer::singleShot(0, this, [this] {
        --pendingRightDockFits;
        fitRightDockToContent();
    });
}

// Each arrow shows where the dock will move: a visible left dock gets a left arrow for hiding, a
// hidden one a right arrow for bringing it back. The right dock mirrors this. It has to run after
// every change of visibility, as nothing here watches the docks.
void Rq6MainWindow::updateDockToggleTexts() {
    Ui::Rq6MainWindow &ui = *form;
    const bool left = ui.leftDock->isVisibleTo(this);
    ui.leftDockToggle->setArrowType(left ? Qt::LeftArrow : Qt::RightArrow);
    ui.leftDockToggle->setToolTip(left ? uiText("隐藏左侧相机栏") : uiText("显示左侧相机栏"));
    const bool right = ui.rightDock->isVisibleTo(this);
    ui.rightDockToggle->setArrowType(right ? Qt::RightArrow : Qt::LeftArrow);
    ui.rightDockToggle->setToolTip(right ? uiText("隐藏右侧参数栏") : uiText("显示右侧参数栏"));
}

// Rewrites the accessible descriptions, the count beside the check boxes and its tool tip from the
// current check states, so it can be called repeatedly.
void Rq6MainWindow::refreshViewChipTexts() {
    Ui::Rq6MainWindow &ui = *form;
    QStringList checked;
    // The colouring check box is left out of the count because it changes how the depth cloud is
    // drawn and is not a view itself.
    for (QCheckBox *chip : {ui.chipRaw, ui.chipResultRgb, ui.chipResultCloud, ui.chipDepthCloud}) {
        chip->setAccessibleDescription(chip->isChecked() ? uiText("已启用；再次选择可隐藏该视图")
                                                         : uiText("未启用；选择后显示该视图"));
        // At start-up the chips still show their Chinese source while the window is built in another language.
        if (chip->isChecked()) checked << LanguageManager::translate(sourceTextOf(chip->text()));
    }
    ui.depthColorizeCheck->setAccessibleDescription(ui.depthColorizeCheck->isChecked()
                                                        ? uiText("已启用 RGB 贴色；取消勾选后显示纯色点云")
                                                        : uiText("当前显示纯色点云；勾选后使用 RGB 贴色"));
    // With nothing chosen the hint asks for a choice, and the early return keeps the count and the
    // joined list from being built out of an empty list.
    if (checked.isEmpty()) {
        ui.viewHint->setText(uiText("未选择显示视图"));
        ui.viewHint->setToolTip(uiText("请选择至少一个视图"));
        return;
    }
    // With two views checked, %n becomes 2 and the tool tip lists both names joined by a slash.
    ui.viewHint->setText(translatePlural(QStringLiteral("已选择 %n 个视图"), int(checked.size())));
    QString toolTip = fillPlaceholders(uiText("当前视图：%1；多个视图将自动平铺"), {checked.join(QStringLiteral(" / "))});
    // The colour mode gets its own line only while the depth cloud is chosen, since it has no
    // bearing on the other views.
    if (ui.chipDepthCloud->isChecked())
        toolTip += QLatin1Char('\n') +
                   (ui.depthColorizeCheck->isChecked() ? uiText("深度点云：RGB 贴色") : uiText("深度点云：纯色显示"));
    ui.viewHint->setToolTip(toolTip);
}

} // namespace rq6ui
