// The expert page as the constructor finishes it: the algorithm control bar, the storage-slot and docking tabs, the
// storage-slot monitor, and the volume-measurement region card and parameter panel.
#include "app/Rq6MainWindow.h"

#include "app/Rq6MainWindowForm.h"
#include "app/widgets/ElidingTabWidget.h"
#include "app/ViewFilters.h"
#include "app/i18n/LanguageManager.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "pages/docking/Rq6BerthwiseP3dParams.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/stock/StockMonitorWidget.h"
#include "pages/stock/TallyformPages.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace rq6ui {

namespace {

// Hands the widget back under its own type, so creating and naming fit in one expression. The
// builders below keep many of their widgets in locals alone, so the object name is the handle by
// which findChild can reach them afterwards; a changed name has to be changed wherever it is
// looked up.
template <class W> W *named(W *widget, const char *objectName) {
    widget->setObjectName(QLatin1String(objectName));
    return widget;
}

// The text passes through uiText before it is shown, so callers give the source string. Without an
// object name the label stays unnamed, which suits captions that no other code needs to find.
QLabel *label(const char *text, QWidget *parent, const char *objectName = nullptr) {
    auto *l = new QLabel(uiText(text), parent);
    if (objectName) l->setObjectName(QLatin1String(objectName));
    return l;
}

// The range and the decimals come before the value, because setValue clamps to the range and
// rounds to the decimals in force at that moment. With the defaults of QDoubleSpinBox, a value
// above 99.99 would be cut before the wider range was set.
QDoubleSpinBox *doubleSpin(QWidget *parent, const char *objectName, double min, double max, int decimals, double step,
                           double value) {
    auto *spin = named(new QDoubleSpinBox(parent), objectName);
    spin->setRange(min, max);
    spin->setDecimals(decimals);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

// The range must precede the value here too: a QSpinBox starts with a maximum of 99, so the 1000
// given for vxIntervalSpin would end up as 99 if it were set first.
QSpinBox *intSpin(QWidget *parent, const char *objectName, int min, int max, int value) {
    auto *spin = named(new QSpinBox(parent), objectName);
    spin->setRange(min, max);
    spin->setValue(value);
    spin->setMinimumWidth(120);
    return spin;
}

// The layout has no parent yet. The caller has to hand it over with addLayout or setLayout, which
// gives it an owner and moves the widgets placed in it under the right parent.
QGridLayout *grid(int horizontal, int vertical) {
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(horizontal);
    g->setVerticalSpacing(vertical);
    return g;
}

// Takes the page out without deleting it, so it can be added again later, as setupExpertPages does
// with the volume and depalletizing pages. A null page is ignored. A page that is no tab, such as
// stockParameterTabs when buildExpertPages passes it, is just hidden.
void removeTab(QTabWidget *tabs, QWidget *page) {
    if (!page) return;
    const int index = tabs->indexOf(page);
    if (index >= 0) tabs->removeTab(index);
    page->hide();
}

} // namespace

// Runs once, before setupExpertPages, which creates a page under stockParameterTabs and looks for
// the tab widget inside berthwiseParams. Within the method, the storage configuration form has to
// exist before buildVolumeRegionCard, because that method relabels one of its buttons and hides
// another.
void Rq6MainWindow::buildExpertPages() {
    Ui::Rq6MainWindow &ui = *form;

    // 1. The algorithm control bar, built from the switch row and parts of the run box.
    auto *bar = named(new QWidget(ui.expertPage), "algorithmControlBar");
    bar->setProperty("role", QStringLiteral("card"));
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 6);
    barLayout->setSpacing(4);
    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(8);
    // These widgets already belong to the form. Adding them to a new layout takes them out of the
    // one they were in, and they become children of the bar when the two rows join barLayout, so
    // the form's pointers to them stay valid.
    switchRow->addWidget(ui.algoSwitchLbl);
    switchRow->addWidget(ui.algoSwitchCombo, 1);
    switchRow->addWidget(ui.algoSwitchBtn);
    auto *versionRow = new QHBoxLayout;
    versionRow->setSpacing(8);
    versionRow->addWidget(ui.algoVersionLabel, 1);
    versionRow->addWidget(ui.algoDisableBtn);
    barLayout->addLayout(switchRow);
    barLayout->addLayout(versionRow);
    // Emptying algoRunStateRow below deletes layout items, not the widgets they stand for. The two
    // status widgets are therefore hidden explicitly, and other code can still use them through
    // the form.
    ui.algoStatusCaption->hide();
    ui.algoStatusLabel->hide();
    while (QLayoutItem *item = ui.algoRunStateRow->takeAt(0)) delete item;
    ui.expertLayout->insertWidget(0, bar);

    // 2.
    if (const int index = ui.expertTabs->indexOf(ui.tabParam); index >= 0)
        ui.expertTabs->setTabText(index, uiText("参数下发"));

    // 4. Storage-slot parameter tabs, out of the expert tabs until the storage algorithm needs them.
    // Four tabs in a 360-pixel dock: long titles are shortened, with the whole title as the tab's tool tip.
    stockParameterTabs = named(new ElidingTabWidget(ui.expertTabs), "stockParameterPage");
    stockParameterTabs->setDocumentMode(true);
    // A child widget that is in no layout and not hidden would be painted over the expert tabs as
    // soon as they are shown. It stays hidden until arrangeAlgorithmTabs adds it as the host for
    // the storage algorithm.
    stockParameterTabs->hide();
    stockConfigPage = new QWidget(stockParameterTabs);
    // Kept in a member because the form is needed after this method has built the page:
    // buildVolumeRegionCard reaches the overhead and depth-box buttons through it.
    stockConfigForm = std::make_unique<Ui_TallyformConfigPage>();
    stockConfigForm->setupUi(stockConfigPage);
    stockParameterTabs->addTab(stockConfigPage, uiText("库位配置"));

    // 5. Page moves.
    ui.regionStack->removeWidget(ui.regionVoxanta);
    ui.volumePageLayout->addWidget(ui.regionVoxanta);
    // A page that is not the current one of a QStackedWidget is hidden, and taking it out of the
    // stack does not show it again. Without this call the region could stay invisible on the
    // volume page after the move.
    ui.regionVoxanta->setVisible(true);
    ui.paramScrollLayout->removeWidget(ui.skParams);
    ui.skidlensPageLayout->addWidget(ui.skParams);
    ui.regionStack->setCurrentWidget(ui.regionSkidlens);
    ui.paramScrollLayout->removeWidget(ui.regionBox);
    ui.skidlensPageLayout->addWidget(ui.regionBox);
    ui.skParams->setVisible(true);
    ui.regionBox->setVisible(true);

    // 6. The algorithm tab arrangement puts back the one the current algorithm needs.
    removeTab(ui.expertTabs, ui.tabSkidlens);
    removeTab(ui.expertTabs, stockParameterTabs);
    removeTab(ui.expertTabs, ui.tabVolume);

    // 7. Docking tab.
    berthwiseTab = named(new QWidget(ui.expertTabs), "tabBerthwise");
    auto *berthwiseLayout = new QVBoxLayout(berthwiseTab);
    berthwiseLayout->setContentsMargins(8, 8, 8, 8);
    auto *scroll = named(new QScrollArea(berthwiseTab), "berthwiseScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent; the scroll area takes ownership in setWidget below. The two
    // callbacks and the signal are set up before that, so the editor is wired to the window before
    // it is placed on the page.
    berthwiseParams = new Rq6BerthwiseParams;
    berthwiseParams->p3dParams()->mayDiscardTemplateEdits = [this](QWidget *dialog) { return mayDropEditorEdits(dialog); };
    berthwiseParams->p3dParams()->setRecord([this](const QString &line) { appendLog(line); });
    connect(berthwiseParams, &Rq6BerthwiseParams::modelManageRequested, this, &Rq6MainWindow::openModelLibraryDialog);
    scroll->setWidget(berthwiseParams);
    berthwiseLayout->addWidget(scroll);
    // Not a tab yet, so it is hidden for the same reason as stockParameterTabs.
    // arrangeAlgorithmTabs adds it to the expert tabs when docking is the host.
    berthwiseTab->hide();

    // 8. Storage-slot monitor (3D view).
    stockMonitor = new StockMonitorWidget(ui.monMonStack, false);
    stockMonitor->slotActivated = [this](const QString &slotId) { onStockMonitorSlotSelected(slotId); };
    ui.monMonStack->addWidget(stockMonitor);

    // 9.
    buildStorageParamPage();
    refreshStockMonitorConfig();

    // 10.
    ui.regionVxBox->hide();
    ui.groundCalibBtn->hide();

    // Both calls append to regionVxLayout, so their order decides what the user sees: the region
    // card comes first, the parameter panel with its save button below it.
    buildVolumeRegionCard();
    buildVolumeParameterPanel();
}

// Builds the card from new widgets and from fields the form already has. The six bounds, the three
// minimum sizes and the overhead button are moved, not copied, so code that reaches them through
// the form keeps working on the fields shown here.
void Rq6MainWindow::buildVolumeRegionCard() {
    Ui::Rq6MainWindow &ui = *form;
    QWidget *page = ui.regionVoxanta;
    auto *card = named(new QGroupBox(uiText("检测区域"), page), "vxRegionSelectorCard");
    card->setProperty("role", QStringLiteral("card"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 24, 10, 10);
    layout->setSpacing(7);
    auto *state = label("未获取", card, "vxParamStateLabel");
    state->setProperty("role", QStringLiteral("accent"));
    layout->addWidget(state);

    auto *selector = new QHBoxLayout;
    selector->addWidget(label("检测区域选择", card));
    auto *regions = named(new QComboBox(card), "vxRegionCombo");
    selector->addWidget(regions, 1);
    auto *regionId = named(new QLineEdit(card), "vxRegionIdEdit");
    // Locked so that the ID follows the region chosen in the combo box; the rename button below
    // unlocks it for typing.
    regionId->setReadOnly(true);
    regionId->setMaximumWidth(64);
    selector->addWidget(regionId);
    auto *rename = named(new QToolButton(card), "vxEditRegionIdButton");
    rename->setText(uiText("重命名"));
    rename->setToolTip(uiText("重命名当前区域 ID"));
    selector->addWidget(rename);
    auto *remove = named(new QToolButton(card), "vxRemoveRegionButton");
    remove->setText(uiText("删除"));
    remove->setToolTip(uiText("删除当前区域"));
    selector->addWidget(remove);
    layout->addLayout(selector);

    // The nine form fields get the same millimetre setup as the new offset field below, so all
    // lengths on this card are configured in one way.
    for (QDoubleSpinBox *spin : {ui.vxBoxMinX, ui.vxBoxMinY, ui.vxBoxMinZ, ui.vxBoxMaxX, ui.vxBoxMaxY, ui.vxBoxMaxZ,
                                 ui.vxMinSizeX, ui.vxMinSizeY, ui.vxMinSizeZ})
        configureMillimetreSpin(spin);
    ui.vxInstallHeightSpin->hide();
    auto *offset = doubleSpin(card, "vxInstallHeightOffsetSpin", 0, 1000000, 1, 1, 80);
    configureMillimetreSpin(offset);
    offset->setToolTip(uiText("仅前端映射使用：算法实际收到的 Z 最小值 = 安装高度 + 此差值；该值不会下发到算法。"));

    // The right dock keeps the width of its widest page on Monitor and Expert alike, so this card must not be wider
    // than the pages every algorithm shares, or it takes that room from the views on every page. Each caption stands
    // above its field, with the two bounds of an axis side by side.
    QGridLayout *range = grid(8, 6);
    range->addWidget(label("XYZ 检测范围", card), 0, 0, 1, 2);
    const struct {
        const char *minText;
        QDoubleSpinBox *min;
        const char *maxText;
        QDoubleSpinBox *max;
    } axes[] = {{"X 最小值", ui.vxBoxMinX, "X 最大值", ui.vxBoxMaxX},
                {"Y 最小值", ui.vxBoxMinY, "Y 最大值", ui.vxBoxMaxY},
                {"Z 最小值", ui.vxBoxMinZ, "Z 最大值", ui.vxBoxMaxZ}};
    // Row 0 holds the heading across both columns, and each axis then takes two rows, captions
    // first and fields below. X uses rows 1 and 2, Y rows 3 and 4, Z rows 5 and 6, which leaves
    // row 7 for the offset caption and row 8 for its field. The increment in the second addWidget
    // of each pair moves on to the next row.
    int rangeRow = 1;
    for (const auto &axis : axes) {
        range->addWidget(label(axis.minText, card), rangeRow, 0);
        range->addWidget(label(axis.maxText, card), rangeRow++, 1);
        range->addWidget(axis.min, rangeRow, 0);
        range->addWidget(axis.max, rangeRow++, 1);
    }
    range->addWidget(label("Z 下边界差值", card, "vxInstallHeightOffsetLabel"), rangeRow++, 0);
    range->addWidget(offset, rangeRow, 0);
    range->setColumnStretch(0, 1);
    range->setColumnStretch(1, 1);
    layout->addLayout(range);

    auto *merge = named(new Rq6ToggleSwitch(card), "vxMergeCheck");
    merge->setAccessibleName(uiText("区域物体合并"));
    merge->setToolTip(uiText("开启后，当前区域内的全部物体合并为一件输出"));
    // This switch and the tolerance field start as children of the card but are placed in the
    // values grid further down. They become children of the template panel when that grid is added
    // to templateLayout, so hiding the panel hides them too.
    auto *heightRecovery = named(new Rq6ToggleSwitch(card), "vxHeightRecoveryCheck");
    heightRecovery->setAccessibleName(uiText("高度还原"));
    heightRecovery->setToolTip(uiText("按安装高度还原被检测物体的真实高度"));
    auto *tolerance = doubleSpin(card, "vxToleranceSpin", 0.1, 10000, 1, 0.5, 12);
    tolerance->setSuffix(QStringLiteral(" mm"));
    tolerance->setMinimumWidth(120);

    // Holds just the merge switch at this point. The grid has an object name of its own, so it can
    // be found as a layout and not just through the widgets in it.
    QGridLayout *parameters = grid(8, 6);
    parameters->setObjectName(QStringLiteral("vxRegionParameterGrid"));
    parameters->setColumnStretch(1, 1);
    parameters->addWidget(label("区域物体合并", card), 0, 0);
    parameters->addWidget(merge, 0, 1);
    layout->addLayout(parameters);

    // As above: the caption above its three fields.
    layout->addWidget(label("最小物体尺寸", card));
    auto *sizes = new QHBoxLayout;
    const struct {
        const char *axis;
        QDoubleSpinBox *spin;
    } minSizes[] = {{"X", ui.vxMinSizeX}, {"Y", ui.vxMinSizeY}, {"Z", ui.vxMinSizeZ}};
    for (const auto &size : minSizes) {
        sizes->addWidget(label(size.axis, card));
        sizes->addWidget(size.spin, 1);
    }
    layout->addLayout(sizes);

    // A widget of its own and not a bare layout, so the preset selector, the four filter values
    // and the hint can be shown, hidden or found as one unit.
    auto *templates = named(new QWidget(card), "vxParameterTemplatePanel");
    auto *templateLayout = new QVBoxLayout(templates);
    templateLayout->setContentsMargins(0, 0, 0, 0);
    templateLayout->setSpacing(6);
    auto *presetRow = new QHBoxLayout;
    presetRow->addWidget(label("滤波参数模板", templates, "vxParameterTemplateLabel"));
    auto *presets = named(new QComboBox(templates), "vxSurfacePresetCombo");
    presets->setMinimumWidth(170);
    presetRow->addWidget(presets, 1);
    templateLayout->addLayout(presetRow);
    auto *normalDist = doubleSpin(templates, "vxNormalDistSpin", 0, 180, 1, 0.5, 0);
    normalDist->setSuffix(QStringLiteral(" °"));
    normalDist->setToolTip(uiText("当前区域的 normal_dist（角度）"));
    // Zero decimals make this field show whole numbers, while its type stays QDoubleSpinBox. That
    // lets the loop at the end of the method connect it together with normalDist through the same
    // valueChanged(double) signal.
    auto *normalThresh = doubleSpin(templates, "vxNormalThreshSpin", 0, 10000, 0, 1, 0);
    normalThresh->setToolTip(uiText("当前区域的 normal_thresh（邻域点）"));
    QGridLayout *values = grid(8, 6);
    values->setObjectName(QStringLiteral("vxTemplateValuesGrid"));
    values->setColumnStretch(1, 1);
    const struct {
        const char *text;
        const char *name;
        QWidget *field;
    } valueRows[] = {{"高度还原", "vxHeightRecoveryLabel", heightRecovery},
                     {"聚类容差 (tolerance)", "vxToleranceLabel", tolerance},
                     {"角度 (normal_dist)", "vxNormalDistLabel", normalDist},
                     {"邻域点 (normal_thresh)", "vxNormalThreshLabel", normalThresh}};
    // The bound is the number of entries in valueRows. An entry added there appears on the card
    // once this number is raised with it, and the order of the table is the order of the rows.
    for (int row = 0; row < 4; ++row) {
        values->addWidget(label(valueRows[row].text, templates, valueRows[row].name), row, 0);
        values->addWidget(valueRows[row].field, row, 1);
    }
    templateLayout->addLayout(values);
    auto *hint = label("当前区域滤波参数将自动匹配模板；无精确匹配时显示“自定义”。", templates, "vxSurfacePresetHint");
    hint->setProperty("role", QStringLiteral("faint"));
    hint->setWordWrap(true);
    templateLayout->addWidget(hint);
    layout->addWidget(templates);

    // These are buttons of the storage configuration page, not of this card. Both the form and the
    // button are tested, so the card can also be built when there is no storage page.
    if (stockConfigForm && stockConfigForm->overheadBtn) {
        stockConfigForm->overheadBtn->setText(uiText("库位空间标定与画框"));
        stockConfigForm->overheadBtn->setToolTip(uiText("在同一窗口完成俯视标定、批量库位画框与选中库位的 3D 六轴精调"));
    }
    if (stockConfigForm && stockConfigForm->stkDepthBoxBtn) stockConfigForm->stkDepthBoxBtn->hide();
    ui.vxOverheadBtn->setText(uiText("编辑 / 添加检测区域"));
    ui.vxOverheadBtn->setProperty("role", QStringLiteral("primary"));
    ui.vxOverheadBtn->setToolTip(uiText("编辑现有区域，或在空白处拖框添加区域；同一窗口支持俯视与 3D 六轴精调"));
    ui.vxDepthBoxBtn->hide();
    auto *editRow = new QHBoxLayout;
    editRow->addWidget(ui.vxOverheadBtn);
    editRow->addStretch(1);
    layout->addLayout(editRow);
    ui.regionVxLayout->addWidget(card);

    // Connections held by the card itself; those to the volume pages join with them.
    connect(rename, &QToolButton::clicked, regionId, [regionId] {
        // Selecting the whole text lets the first key typed replace the old ID. The line edit is
        // also the context object of the connection, so the lambda cannot run after the field it
        // captures is gone.
        regionId->setReadOnly(false);
        regionId->setFocus();
        regionId->selectAll();
    });
    // An emptied combo box reports index -1. That case is skipped, so the ID field keeps its last
    // text while the list is being refilled, instead of going blank.
    connect(regions, qOverload<int>(&QComboBox::currentIndexChanged), regionId, [regions, regionId](int index) {
        if (index >= 0) regionId->setText(regions->currentData().toString());
    });
    // valueChanged also fires when code calls setValue, not just when the user types. Code that
    // loads a region into these two fields has to block their signals, or each assignment writes
    // the half-loaded panel back into the parameters.
    for (QDoubleSpinBox *spin : {normalDist, normalThresh})
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { applyVolumePanelToParams(); });
}

// Adds the detection fields, the function switches and the save button under the region card. Like
// the card, it keeps its widgets in locals, so their object names are the way to reach them later.
void Rq6MainWindow::buildVolumeParameterPanel() {
    Ui::Rq6MainWindow &ui = *form;
    auto *panel = named(new QWidget(ui.regionVoxanta), "vxParameterPanel");
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto *detection = named(new QGroupBox(uiText("检测配置"), panel), "vxDetectionConfigCard");
    detection->setProperty("role", QStringLiteral("card"));
    QGridLayout *detectionGrid = grid(8, 6);
    detectionGrid->setContentsMargins(10, 24, 10, 10);
    detectionGrid->setColumnStretch(1, 1);
    detection->setLayout(detectionGrid);
    // The caption speaks of a frequency, but the field holds a time in milliseconds: a larger
    // value means fewer detections. It starts at 1000 ms, one second, and accepts 0 up to 600000
    // ms, ten minutes.
    auto *interval = intSpin(detection, "vxIntervalSpin", 0, 600000, 1000);
    interval->setSuffix(QStringLiteral(" ms"));
    // The interval field is created beforehand because it needs a suffix; the other three are
    // created inside the table. The loop below runs over four rows, so its bound has to change
    // together with the number of entries here.
    const struct {
        const char *text;
        QSpinBox *spin;
    } cells[] = {{"最小点数量", intSpin(detection, "vxMinSizeSpin", 1, 10000000, 50)},
                 {"检测频率", interval},
                 {"邻域点阈值", intSpin(detection, "vxRadiusNeighborSpin", 0, 1000, 2)},
                 {"邻域距离阈值", intSpin(detection, "vxRadiusRadiusSpin", 0, 1000, 3)}};
    // One caption and its field a row, for the width of the dock as on the region card.
    for (int row = 0; row < 4; ++row) {
        detectionGrid->addWidget(label(cells[row].text, detection), row, 0);
        detectionGrid->addWidget(cells[row].spin, row, 1);
    }
    layout->addWidget(detection);

    auto *switches = named(new QGroupBox(uiText("功能开关"), panel), "vxFunctionSwitchCard");
    switches->setProperty("role", QStringLiteral("card"));
    auto *switchLayout = new QVBoxLayout(switches);
    switchLayout->setContentsMargins(10, 24, 10, 10);
    switchLayout->setSpacing(7);
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(label("算法存图", switches));
    saveRow->addStretch(1);
    auto *saveImages = named(new QPushButton(uiText("存图"), switches), "vxSaveImagesButton");
    saveImages->setProperty("role", QStringLiteral("secondary"));
    saveImages->setToolTip(uiText("向体积算法下发 SetWorkId=1 存图指令"));
    saveRow->addWidget(saveImages);
    switchLayout->addLayout(saveRow);
    auto *note = label("点击后仅下发 SetWorkId=1；存图由体积算法处理。", switches);
    note->setProperty("role", QStringLiteral("faint"));
    note->setWordWrap(true);
    switchLayout->addWidget(note);
    auto *exactRow = new QHBoxLayout;
    exactRow->addWidget(label("真实体积", switches));
    exactRow->addStretch(1);
    auto *exact = named(new Rq6ToggleSwitch(switches), "vxExactVolumeCheck");
    exact->setAccessibleName(uiText("真实体积"));
    exactRow->addWidget(exact);
    exactRow->addSpacing(16);
    exactRow->addWidget(label("分辨率", switches));
    auto *resolution = intSpin(switches, "vxExactResolutionSpin", 1, 100, 15);
    resolution->setSuffix(QStringLiteral(" mm"));
    // toggled reports changes and not the starting state, so the disabled state that goes with an
    // unchecked switch is set by hand. Code that sets the switch with its signals blocked has to
    // set this field's enabled state as well.
    resolution->setEnabled(false);
    exactRow->addWidget(resolution);
    switchLayout->addLayout(exactRow);
    layout->addWidget(switches);

    auto *saveButtonRow = new QHBoxLayout;
    saveButtonRow->addStretch(1);
    auto *save = named(new QPushButton(uiText("保存并下发"), panel), "vxParamSaveButton");
    save->setProperty("role", QStringLiteral("primary"));
    saveButtonRow->addWidget(save);
    layout->addLayout(saveButtonRow);
    layout->addStretch(1);
    ui.regionVxLayout->addWidget(panel);

    connect(exact, &QCheckBox::toggled, resolution, &QSpinBox::setEnabled);
    connect(save, &QPushButton::clicked, this, [this] {
        // The panel is taken into the parameters first, so that the deploy that follows includes
        // what was just typed. The detection fields get no connection of their own in this method,
        // which makes this step matter most for them.
        applyVolumePanelToParams();
        deployParameters(true, false);
    });
}

} // namespace rq6ui
