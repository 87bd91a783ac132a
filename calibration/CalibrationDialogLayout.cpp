// The dialog's form and the three builders that re-arrange it, advanced mode and the remembered state.
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "app/Repolish.h"

#include "calibration/CalibrationDialogState.h"
#include "calibration/CalibrationDialogWidgets.h"

#include "app/i18n/Placeholders.h"

#include "app/i18n/LanguageManager.h"
#include "live/render/CloudEngineInterface.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace rq6ui {

using calibui::fitColumnsToContents;
using calibui::keepRowsInSight;
using calibui::setRole;
using calibui::tr8;

namespace calibui {

// The UTF-8 source text itself is the key of the lookup, so changing a literal in the code also
// changes the key its translations are found under.
QString tr8(const char *source) { return LanguageManager::translate(QString::fromUtf8(source)); }

// Translates first and fills in the arguments afterwards. The other way round, the text looked up
// would contain paths and numbers and match no translation.
QString filled(const char *source, const QStringList &args) { return fillPlaceholders(tr8(source), args); }

// Changing a dynamic property does not restyle a widget by itself, so style rules that select on
// role take effect only after the repolish. A null widget is accepted, and builders that are still
// creating a widget set the property directly.
void setRole(QWidget *widget, const QString &role) {
    if (!widget) return;
    widget->setProperty("role", role);
    rq6ui::repolish(widget);
}

// Gives each visible column the larger of its title's and its cells' width and makes the sum the
// table's minimum width. With a frame of 1, columns of 60, 80 and 40 and a scroll bar of 12 that
// is 2 + 4 + 180 + 12 = 198 pixels. It has to be called again after the cells or the language
// change, since the widths are measured once and not followed.
void fitColumnsToContents(QTableWidget *table) {
    QHeaderView *header = table->horizontalHeader();
    // Measured with the theme's fonts and padding, also before the dialog is first shown.
    table->ensurePolished();
    header->ensurePolished();
    // The frame on both sides and the rounding of the last, stretched section.
    int width = 2 * table->frameWidth() + 4;
    for (int c = 0; c < table->columnCount(); ++c) {
        // A hidden column takes no room, so it must not add to the minimum width.
        if (table->isColumnHidden(c)) continue;
        // The view's hint holds the cells' texts and the widgets standing in cells (a row's delete button).
        const int column = std::max(header->sectionSizeHint(c), static_cast<QAbstractItemView *>(table)->sizeHintForColumn(c));
        // Also the last, stretched section: it never shrinks below the size it was last given, at first the header's
        // default section size (104 px with the theme), wider than the title and cells of a narrow column; it then
        // ran past the table's edge, so that the table scrolled sideways and cut its last titles.
        header->resizeSection(c, column);
        width += column;
    }
    // Kept free whether or not the rows scroll yet: a table that grows a scroll bar later (more rows, or less height
    // once the details open below) would otherwise push its last column past the edge.
    width += table->verticalScrollBar()->sizeHint().width();
    // A minimum and not a fixed width: the table may still grow, and the stretched last section
    // then takes the surplus.
    table->setMinimumWidth(width);
}

// Sets the least height at which the given number of rows is visible. With a title row of 30,
// three rows of 30, a scroll bar of 12 and a frame of 1 the result is 30 + 90 + 12 + 2 = 134
// pixels. The row height comes from the vertical header, which supplies it even though makeTable
// hides that header.
void keepRowsInSight(QTableWidget *table, int rows) {
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                            rows * table->verticalHeader()->defaultSectionSize() +
                            table->horizontalScrollBar()->sizeHint().height() + 2 * table->frameWidth());
}

} // namespace calibui

// One state for the whole process, created on first use and handed out by reference. What
// rememberDialogState writes here outlives the dialog and is picked up by restoreDialogState in
// the next one.
CalibrationDialogState &calibrationDialogState() {
    static CalibrationDialogState state;
    return state;
}

namespace {

// The number of titles fixes the number of columns; an empty list gives a table without columns,
// which a later builder completes. Cells cannot be edited, but check boxes in them still react,
// which the camera table relies on.
QTableWidget *makeTable(QWidget *parent, const char *name, const QStringList &headers) {
    auto *table = new QTableWidget(0, headers.size(), parent);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    return table;
}

// The order of the texts is the order of the columns. They are translated when this runs, so a
// later change of language does not reach titles already set.
QStringList sources(std::initializer_list<const char *> texts) {
    QStringList out;
    for (const char *t : texts) out << tr8(t);
    return out;
}

// The role is set without a repolish, as the label is new and has not been styled yet. The text is
// translated here, so callers pass the source text.
QLabel *roleLabel(const char *text, const char *role, QWidget *parent, bool wrap = false) {
    auto *label = new QLabel(tr8(text), parent);
    label->setProperty("role", QString::fromLatin1(role));
    label->setWordWrap(wrap);
    return label;
}

} // namespace

// Creates the basic widgets and the layouts that the other builders take apart and re-arrange. It
// has to run first: buildDialogLayout and buildResultTabs use mainSplitter, inputLayout,
// resultLayout, resultTable and buttonBox without testing them.
void Rq6MultiCameraCalibrationDialog::buildForm() {
    // A name given by the creator of the dialog is kept.
    if (objectName().isEmpty()) setObjectName(QStringLiteral("Rq6MultiCameraCalibrationDialog"));
    rootLayout = new QVBoxLayout(this);
    rootLayout->setObjectName(QStringLiteral("rootLayout"));
    rootLayout->setSpacing(8);
    rootLayout->setContentsMargins(10, 10, 10, 10);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = titleLabel->font();
    titleFont.setPointSize(13);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    titleLabel->setProperty("role", QStringLiteral("headTitle"));
    rootLayout->addWidget(titleLabel);

    mainSplitter = new QSplitter(Qt::Horizontal, this);
    mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
    // A column dragged to its limit stops at its minimum size instead of vanishing.
    mainSplitter->setChildrenCollapsible(false);
    rootLayout->addWidget(mainSplitter);

    // A widget created with the splitter as parent is inserted into it at once, so the order of
    // creation is the order on screen: cameras, preview, results.
    inputGroup = new QGroupBox(mainSplitter);
    inputGroup->setObjectName(QStringLiteral("inputGroup"));
    inputGroup->setProperty("role", QStringLiteral("card"));
    inputLayout = new QVBoxLayout(inputGroup);
    // Created without columns; buildDialogLayout sets the four columns and their titles.
    cameraTable = makeTable(inputGroup, "cameraTable", {});
    inputLayout->addWidget(cameraTable);
    inputSummary = new QLabel(inputGroup);
    inputSummary->setObjectName(QStringLiteral("inputSummary"));
    inputSummary->setWordWrap(true);
    inputLayout->addWidget(inputSummary);

    previewGroup = new QGroupBox(mainSplitter);
    previewGroup->setObjectName(QStringLiteral("previewGroup"));
    previewGroup->setProperty("role", QStringLiteral("card"));
    previewLayout = new QVBoxLayout(previewGroup);
    previewLayout->setContentsMargins(6, 24, 6, 6);

    resultGroup = new QGroupBox(mainSplitter);
    resultGroup->setObjectName(QStringLiteral("resultGroup"));
    resultGroup->setProperty("role", QStringLiteral("card"));
    resultLayout = new QVBoxLayout(resultGroup);
    auto *referenceRow = new QHBoxLayout();
    // Title and combo box stay members because buildDialogLayout hides both afterwards.
    referenceTitle = new QLabel(tr8("快速预览基准相机"), resultGroup);
    referenceTitle->setObjectName(QStringLiteral("referenceTitle"));
    referenceCombo = new QComboBox(resultGroup);
    referenceCombo->setObjectName(QStringLiteral("referenceCombo"));
    referenceRow->addWidget(referenceTitle);
    referenceRow->addWidget(referenceCombo);
    resultLayout->addLayout(referenceRow);
    quickPreviewButton = new QPushButton(resultGroup);
    quickPreviewButton->setObjectName(QStringLiteral("quickPreviewButton"));
    quickPreviewButton->setProperty("role", QStringLiteral("primary"));
    quickPreviewButton->setEnabled(false);
    resultLayout->addWidget(quickPreviewButton);
    bannerLabel = new QLabel(resultGroup);
    // The object name differs from the member's name, so a style rule or a findChild call has to
    // use algorithmStatus.
    bannerLabel->setObjectName(QStringLiteral("algorithmStatus"));
    bannerLabel->setWordWrap(true);
    resultLayout->addWidget(bannerLabel);
    resultTable = makeTable(resultGroup, "resultTable", {});
    resultLayout->addWidget(resultTable);
    finishButton = new QPushButton(resultGroup);
    finishButton->setObjectName(QStringLiteral("finishButton"));
    finishButton->setProperty("role", QStringLiteral("primary"));
    // Disabled from the start, since a new dialog holds no alignment result that could be handed
    // over.
    finishButton->setEnabled(false);
    resultLayout->addWidget(finishButton);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    rootLayout->addWidget(buttonBox);
}

// Adds the page with the camera pictures. viewTabs has to exist by then; without it the method
// returns and sets neither the grid nor the timer.
void Rq6MultiCameraCalibrationDialog::buildCameraViewTab() {
    if (!viewTabs) return;
    cameraViewPage = new QWidget(viewTabs);
    cameraViewPage->setObjectName(QStringLiteral("cameraViewPage"));
    auto *layout = new QVBoxLayout(cameraViewPage);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(roleLabel("左侧复选框控制多路 RGB 同时显示", "faint", cameraViewPage, true));
    header->addStretch(1);
    layout->addLayout(header);

    // The refresh controls stay out of sight: the picture timer follows the provider instead.
    auto *autoRefreshCheck = new QCheckBox(tr8("自动刷新"), cameraViewPage);
    autoRefreshCheck->setObjectName(QStringLiteral("autoRefreshCheck"));
    // Set before the toggled signal is connected below, so ticking the box here neither refreshes
    // the tiles nor starts the timer.
    autoRefreshCheck->setChecked(true);
    autoRefreshCheck->setEnabled(false);
    autoRefreshCheck->hide();
    auto *refreshButton = new QPushButton(tr8("刷新"), cameraViewPage);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshButton->setEnabled(false);
    refreshButton->hide();

    auto *scroll = new QScrollArea(cameraViewPage);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the grid host follow the width of the scroll area, so that a sideways scroll bar
    // appears only when the host's minimum width does not fit.
    scroll->setWidgetResizable(true);
    auto *gridHost = new QWidget(scroll);
    gridHost->setObjectName(QStringLiteral("cameraViewGrid"));
    cameraViewGrid = new QGridLayout(gridHost);
    cameraViewGrid->setContentsMargins(0, 0, 0, 0);
    cameraViewGrid->setHorizontalSpacing(8);
    cameraViewGrid->setVerticalSpacing(8);
    scroll->setWidget(gridHost);
    layout->addWidget(scroll, 1);

    // The index is kept because the page's place depends on the tabs added before it.
    cameraViewTabIndex = viewTabs->addTab(cameraViewPage, tr8("相机画面"));
    rgbRefreshTimer = new QTimer(this);
    // 500 ms make two refreshes a second. The timer is created stopped.
    rgbRefreshTimer->setInterval(500);
    connect(rgbRefreshTimer, &QTimer::timeout, this, [this] { refreshRgbTiles(); });
    connect(refreshButton, &QPushButton::clicked, this, [this] { refreshRgbTiles(); });
    // Switching on refreshes at once, because the timer's first tick comes half a second later.
    connect(autoRefreshCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            refreshRgbTiles();
            rgbRefreshTimer->start();
        } else {
            rgbRefreshTimer->stop();
        }
    });
}

// Completes the form in numbered steps and connects it at the end. The steps insert into
// inputLayout and resultLayout at fixed positions, so each one counts on the items placed by those
// before it; moving a step means checking the indices after it.
void Rq6MultiCameraCalibrationDialog::buildDialogLayout() {
    // 1. Camera table.
    cameraTable->setColumnCount(4);
    // Two handlers below depend on this order of columns: the check box and the camera index are
    // read from column 0, and the index of the focused camera from column 1.
    cameraTable->setHorizontalHeaderLabels(sources({"显示", "编号", "相机 IP", "深度点云"}));
    cameraTable->setAlternatingRowColors(true);
    // Sized to the titles and cells of the language shown each time the rows are filled (fitColumnsToContents).
    cameraTable->horizontalHeader()->setStretchLastSection(true);
    cameraTable->setToolTip(tr8("勾选决定同时显示哪些 RGB 画面；采集和标定始终使用当前相机组全部相机"));

    // 2. Camera header row and integration status.
    // One above the other and wrapped: the camera column is the narrowest of the three and its texts grow with the
    // language.
    auto *cameraHeader = new QVBoxLayout();
    cameraHeader->setSpacing(2);
    QLabel *headerLabel = roleLabel("勾选需要同时显示的 RGB 画面", "faint", inputGroup, true);
    headerLabel->setObjectName(QStringLiteral("cameraHeaderHint"));
    headerLabel->setToolTip(tr8("行选择仅用于定位相机，不会切换为单路显示"));
    cameraHeader->addWidget(headerLabel);
    cameraReadyLabel = roleLabel("RGB 0/0 · 点云就绪 0/0", "accent", inputGroup, true);
    cameraReadyLabel->setObjectName(QStringLiteral("cameraReadyLabel"));
    cameraHeader->addWidget(cameraReadyLabel);
    // Inserted at the top, and the status label follows at position 1. From top to bottom the
    // column then holds header, status, table, summary and settings row.
    inputLayout->insertLayout(0, cameraHeader);
    integrationStatusLabel = roleLabel("当前联调状态：等待相机组数据", "bannerMuted", inputGroup, true);
    integrationStatusLabel->setObjectName(QStringLiteral("integrationStatusLabel"));
    integrationStatusLabel->setMinimumHeight(28);
    inputLayout->insertWidget(1, integrationStatusLabel);
    inputSummary->setText(tr8("等待相机数据"));
    inputSummary->setProperty("role", QStringLiteral("faint"));

    // 3. Settings row and the hidden fields.
    auto *settingsRow = new QHBoxLayout();
    settingsRow->addStretch(1);
    settingsButton = new QPushButton(tr8("采集设置"), inputGroup);
    settingsButton->setObjectName(QStringLiteral("settingsButton"));
    settingsButton->setProperty("role", QStringLiteral("secondary"));
    settingsRow->addWidget(settingsButton);
    inputLayout->addLayout(settingsRow);
    // The field belongs to the dialog but to no layout and stays hidden. It is still the place
    // where the work directory is kept: workDirectory() reads it, and openSettingsDialog and
    // refreshWorkDirectory write it.
    dataDirEdit = new QLineEdit(this);
    dataDirEdit->setObjectName(QStringLiteral("dataDirEdit"));
    dataDirEdit->setToolTip(tr8("每个标定板位保存为一个 pose_xxx 子目录"));
    // Written without testing whether the directory can be used; refreshWorkDirectory does the
    // probing and may replace the path.
    dataDirEdit->setText(QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(
        QStringLiteral("TrivanceData")))));
    dataDirEdit->hide();
    // Hidden like the directory field, and the store for the detection parameters that
    // detectionParamsText() reads.
    paramsEdit = new QPlainTextEdit(this);
    paramsEdit->setObjectName(QStringLiteral("paramsEdit"));
    paramsEdit->setPlaceholderText(tr8("Trivance 参数 JSON；留空使用默认参数"));
    paramsEdit->setTabChangesFocus(true);
    paramsEdit->hide();
    statusLabel = roleLabel("正在准备标定数据目录…", "faint", this, true);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->hide();
    // Filled by refreshWorkspaceState with a free pose name. A capture takes its name from
    // nextPoseNumber instead.
    poseNameEdit = new QLineEdit(this);
    poseNameEdit->setObjectName(QStringLiteral("poseNameEdit"));
    poseNameEdit->setPlaceholderText(tr8("板位名称"));
    poseNameEdit->hide();

    // 4. Capture and reset.
    captureButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), tr8("采集标定板"), this);
    captureButton->setObjectName(QStringLiteral("captureButton"));
    captureButton->setProperty("role", QStringLiteral("primary"));
    captureButton->setToolTip(tr8(calibui::kCaptureToolTip));
    resetButton = new QPushButton(tr8("重新准备标定"), this);
    resetButton->setObjectName(QStringLiteral("resetButton"));
    resetButton->setProperty("role", QStringLiteral("danger"));
    resetButton->setToolTip(tr8("清空当前标定点位与结果，重新准备采集"));

    // 5. Pose group and the summary grid.
    poseGroup = new QGroupBox(tr8("采集点位 · 0 个"), resultGroup);
    poseGroup->setObjectName(QStringLiteral("calibrationPoseGroup"));
    // The selector uses the object name set just above; if one of the two is changed alone, the
    // title loses this style.
    poseGroup->setStyleSheet(
        QStringLiteral("QGroupBox#calibrationPoseGroup::title{font-size:11px;font-weight:600;padding:0 4px;}"));
    poseGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *poseLayout = new QVBoxLayout(poseGroup);
    poseLayout->setContentsMargins(8, 8, 8, 8);
    poseLayout->setSpacing(4);
    QLabel *poseNote = roleLabel("相机以编号显示，避免长 IP 挤压列表", "faint", poseGroup, true);
    poseNote->setObjectName(QStringLiteral("poseNoteHint"));
    poseLayout->addWidget(poseNote);
    emptyPoseHint = roleLabel("还没有采集记录。放好标定板后点击“采集标定板”。", "faint", poseGroup, true);
    emptyPoseHint->setObjectName(QStringLiteral("emptyPoseHint"));
    poseLayout->addWidget(emptyPoseHint);
    poseTable = makeTable(poseGroup, "poseTable", sources({"点位", "相机编号", "相机数", "点位误差", "操作"}));
    poseTable->horizontalHeader()->setStretchLastSection(true);
    // Three rows stay visible even when the dialog is low.
    keepRowsInSight(poseTable, 3);
    // This is Qt's largest widget size, which means that the height has no upper limit.
    poseTable->setMaximumHeight(16777215);
    poseTable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Hidden until refreshPoseTable finds a row; the hint above takes its place and the two are
    // switched together.
    poseTable->hide();
    poseLayout->addWidget(poseTable, 1);
    // Placed first and with stretch 1, so the pose list receives the spare height of the column.
    resultLayout->insertWidget(0, poseGroup, 1);

    auto *summary = new QGridLayout();
    summary->setHorizontalSpacing(12);
    summary->setVerticalSpacing(6);
    summary->setColumnStretch(1, 1);
    // Two maxima over different things: a camera pair's error is its mean over every pose it shares (the pass rule is
    // on it), a pose's error is the one figure of its row in the pose table, so the worst pose may lie above it.
    const auto addFigure = [&](int row, const char *title, const char *explanation, QLabel *value) {
        // Within this lambda the name means the title of the row and not the dialog's heading,
        // which is a member of the same name.
        auto *titleLabel = new QLabel(tr8(title), resultGroup);
        // The explanation goes on the title and on the value, so that either shows it. A null
        // explanation leaves both without a tooltip.
        if (explanation) {
            titleLabel->setToolTip(tr8(explanation));
            value->setToolTip(tr8(explanation));
        }
        summary->addWidget(titleLabel, row, 0);
        summary->addWidget(value, row, 1);
    };
    maxErrorLabel = roleLabel("—", "accent", resultGroup);
    maxErrorLabel->setObjectName(QStringLiteral("maxErrorLabel"));
    addFigure(0, "相机对误差（最大）", "每对相机在其全部共视点位上的平均距离误差，取最大的一对；是否达标按此值判断。",
              maxErrorLabel);
    poseErrorLabel = roleLabel("—", "accent", resultGroup);
    poseErrorLabel->setObjectName(QStringLiteral("poseErrorLabel"));
    addFigure(1, "点位误差（最大）", "每个点位在最终外参下的跨相机距离 RMS，取最大的点位，即点位表中最大的点位误差。",
              poseErrorLabel);
    // Wrapped: a verdict names the cameras it fails for and the error it measured, longer than the column is wide.
    passLabel = roleLabel("待对齐", "faint", resultGroup, true);
    passLabel->setObjectName(QStringLiteral("passLabel"));
    addFigure(2, "是否达标", nullptr, passLabel);
    // Set after addFigure, which was given no explanation for this row, so the rule shows on the
    // verdict and not on its title.
    passLabel->setToolTip(tr8(calibui::kPassRuleToolTip));
    mergedViewLabel = roleLabel("—", "faint", resultGroup);
    mergedViewLabel->setObjectName(QStringLiteral("mergedViewLabel"));
    addFigure(3, "合并视野", nullptr, mergedViewLabel);
    resultLayout->insertLayout(1, summary);

    // 6. Hidden reference row, quick preview and step buttons.
    referenceTitle->hide();
    referenceCombo->hide();
    // Removing a widget from a layout does not delete it or change its parent. The button stays a
    // child of resultGroup and has to be hidden as well, or it would remain where it was.
    resultLayout->removeWidget(quickPreviewButton);
    quickPreviewButton->setText(tr8("快速预览"));
    quickPreviewButton->hide();
    recheckButton = new QPushButton(tr8("重检板位"), resultGroup);
    recheckButton->setObjectName(QStringLiteral("recheckButton"));
    coverageButton = new QPushButton(tr8("覆盖检查"), resultGroup);
    coverageButton->setObjectName(QStringLiteral("coverageButton"));
    verifyButton = new QPushButton(tr8("现场验证"), resultGroup);
    verifyButton->setObjectName(QStringLiteral("verifyButton"));
    // The three buttons stay hidden, and entries of the menu below call the same methods. The
    // connections of the buttons are kept, so a click sent from code still works.
    for (QPushButton *b : {recheckButton, coverageButton, verifyButton}) b->hide();

    // 7. Toggle row, coverage label and card.
    advancedToggle = new QToolButton(resultGroup);
    advancedToggle->setObjectName(QStringLiteral("advancedToggle"));
    advancedToggle->setText(tr8("查看详细结果"));
    advancedToggle->setCheckable(true);
    advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advancedToggle->setArrowType(Qt::RightArrow);
    // Starts disabled and closed; the arrow is turned by the toggled handler below.
    advancedToggle->setEnabled(false);
    moreButton = new QToolButton(resultGroup);
    moreButton->setObjectName(QStringLiteral("moreButton"));
    moreButton->setText(tr8("更多操作"));
    // InstantPopup opens the menu on a plain click, so the button needs no clicked handler of its
    // own.
    moreButton->setPopupMode(QToolButton::InstantPopup);
    moreButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    moreButton->setArrowType(Qt::DownArrow);
    moreMenu = new QMenu(moreButton);
    moreMenu->setObjectName(QStringLiteral("moreMenu"));
    recheckAction = moreMenu->addAction(tr8("重新检查选中点位"));
    coverageAction = moreMenu->addAction(tr8("检查共视覆盖"));
    quickAlignAction = moreMenu->addAction(tr8("单帧粗配准预览"));
    verifyAction = moreMenu->addAction(tr8("现场验证"));
    viewMergedAction = moreMenu->addAction(tr8("查看合并点云"));
    moreMenu->addSeparator();
    deleteAction = moreMenu->addAction(tr8("删除选中点位"));
    // A local variable is enough: the menu owns the action, and the pointer is needed only for the
    // connection further down.
    QAction *settingsAction = moreMenu->addAction(tr8("采集与算法设置"));
    moreButton->setMenu(moreMenu);
    auto *toggleRow = new QHBoxLayout();
    toggleRow->addWidget(advancedToggle);
    toggleRow->addStretch(1);
    toggleRow->addWidget(moreButton);
    // Position 2, below the pose group at 0 and the figures at 1. The coverage label and the card
    // follow at 3 and 4, which leaves the hidden reference row, the banner and the remaining items
    // of buildForm beneath them.
    resultLayout->insertLayout(2, toggleRow);
    coverageLabel = roleLabel("共视覆盖尚未检查", "faint", resultGroup, true);
    coverageLabel->setObjectName(QStringLiteral("coverageLabel"));
    resultLayout->insertWidget(3, coverageLabel);
    coverageCard = new QFrame(resultGroup);
    coverageCard->setObjectName(QStringLiteral("coverageCard"));
    coverageCard->setProperty("role", QStringLiteral("card"));
    auto *cardLayout = new QVBoxLayout(coverageCard);
    cardLayout->setContentsMargins(10, 8, 10, 8);
    cardLayout->setSpacing(4);
    // Created empty; renderCoverage fills both labels and hides the detail label when it has no
    // text.
    coverageSummaryLabel = roleLabel("", "faint", coverageCard, true);
    coverageSummaryLabel->setObjectName(QStringLiteral("coverageSummaryLabel"));
    coverageSummaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    coverageDetailLabel = roleLabel("", "faint", coverageCard, true);
    coverageDetailLabel->setObjectName(QStringLiteral("coverageDetailLabel"));
    coverageDetailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cardLayout->addWidget(coverageSummaryLabel);
    cardLayout->addWidget(coverageDetailLabel);
    resultLayout->insertWidget(4, coverageCard);

    // 8. Banner.
    bannerLabel->setText(tr8("等待当前相机组深度点云就绪，然后采集标定板点位。"));
    bannerLabel->setProperty("role", QStringLiteral("bannerMuted"));

    // 9. Busy indicator above the footer.
    busyIndicator = new QProgressBar(this);
    busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
    // An empty range turns the bar into a moving indicator without a percentage, as the tasks
    // report no progress here.
    busyIndicator->setRange(0, 0);
    busyIndicator->setTextVisible(false);
    busyIndicator->setMaximumHeight(4);
    busyIndicator->hide();
    // One before the last item, which is still the button box at this point. With title, splitter
    // and button box the count is 3 and the bar goes in at 2. This must stay ahead of step 11,
    // which takes the box out of the layout.
    rootLayout->insertWidget(rootLayout->count() - 1, busyIndicator);

    // 10. Buttons of the footer.
    calibrateButton = new QPushButton(tr8("开始标定"), this);
    calibrateButton->setObjectName(QStringLiteral("calibrateButton"));
    calibrateButton->setProperty("role", QStringLiteral("primary"));
    calibrateButton->setToolTip(tr8(calibui::kCalibrateToolTip));
    buttonBox->addButton(captureButton, QDialogButtonBox::ActionRole);
    buttonBox->addButton(resetButton, QDialogButtonBox::ActionRole);
    buttonBox->addButton(calibrateButton, QDialogButtonBox::ActionRole);
    resultLayout->removeWidget(finishButton);
    finishButton->setText(tr8("完成"));
    finishButton->setToolTip(tr8("回填并下发当前对齐结果，然后关闭窗口"));
    // Adding the button gives it the box as its new parent. With the accept role a click also
    // makes the box emit accepted().
    buttonBox->addButton(finishButton, QDialogButtonBox::AcceptRole);
    // Hidden and not removed, so the box still holds a button of the standard kind.
    if (QPushButton *close = buttonBox->button(QDialogButtonBox::Close)) close->hide();

    // 11. Footer row.
    rootLayout->removeWidget(buttonBox);
    // With a fixed size the box takes just the room its buttons need, and the hint beside it,
    // added with stretch 1, gets the rest and wraps there.
    buttonBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hintLabel = roleLabel("先采集多个标定板点位，再开始对齐。", "faint", this, true);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    auto *footer = new QHBoxLayout();
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    footer->addWidget(hintLabel, 1);
    footer->addWidget(buttonBox);
    rootLayout->addLayout(footer);

    // 12. Connections.
    connect(captureButton, &QPushButton::clicked, this, [this] { capturePose(); });
    connect(resetButton, &QPushButton::clicked, this, [this] { resetWorkspace(); });
    connect(calibrateButton, &QPushButton::clicked, this, [this] { onCalibrateClicked(); });
    connect(settingsButton, &QPushButton::clicked, this, [this] { openSettingsDialog(); });
    connect(settingsAction, &QAction::triggered, this, [this] { openSettingsDialog(); });
    connect(recheckButton, &QPushButton::clicked, this, [this] { recheckSelectedPose(); });
    connect(recheckAction, &QAction::triggered, this, [this] { recheckSelectedPose(); });
    // An explicit request, so the outcome appears in the banner. The automatic checks pass true
    // and stay silent.
    connect(coverageButton, &QPushButton::clicked, this, [this] { runCoverageCheck(false); });
    connect(coverageAction, &QAction::triggered, this, [this] { runCoverageCheck(false); });
    connect(verifyButton, &QPushButton::clicked, this, [this] { startLiveVerification(); });
    connect(verifyAction, &QAction::triggered, this, [this] { startLiveVerification(); });
    connect(quickAlignAction, &QAction::triggered, this, [this] { runQuickAlignment(); });
    // viewTabs is tested when the action fires and not when it is connected. The first tab is
    // brought to the front before the preview is rebuilt, so the user sees the result.
    connect(viewMergedAction, &QAction::triggered, this, [this] {
        if (!viewTabs) return;
        viewTabs->setCurrentIndex(0);
        rebuildMergedPreview(true);
    });
    connect(deleteAction, &QAction::triggered, this, [this] { deleteSelectedPose(); });
    // The entries are brought up to date each time the menu opens, so changes in between need not
    // touch them.
    connect(moreMenu, &QMenu::aboutToShow, this, [this] { updateMoreMenu(); });
    // The details need both the toggle and advanced mode. The test for resultTabs matters because
    // buildResultTabs creates it separately, and the toggle may change before that.
    connect(advancedToggle, &QToolButton::toggled, this, [this](bool checked) {
        advancedToggle->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
        if (resultTabs) resultTabs->setVisible(checked && advancedMode);
    });
    connect(poseTable, &QTableWidget::itemSelectionChanged, this, [this] { refreshIntegrationStatus(); });
    // itemChanged is also emitted when code changes an item, not just when the user ticks a box.
    // Changes outside column 0 are ignored; for column 0 the item must already carry its camera
    // index under Qt::UserRole, or the entry of camera 0 would be altered.
    connect(cameraTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!item || item->column() != 0) return;
        const int index = item->data(Qt::UserRole).toInt();
        selection.selectionInitialised = true;
        // A camera is recorded as known whether it is ticked or not. After camera 3 is unticked it
        // is in knownCameras but not in shownCameras, which tells a camera switched off apart from
        // one not seen before.
        selection.knownCameras.insert(index);
        if (item->checkState() == Qt::Checked)
            selection.shownCameras.insert(index);
        else
            selection.shownCameras.erase(index);
        rebuildRgbTiles();
        refreshIntegrationStatus();
    });
    // When the table is emptied the row is -1 and focusedCamera keeps its value, so the focus is
    // not forgotten while the rows are filled again.
    connect(cameraTable, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (QTableWidgetItem *item = row >= 0 ? cameraTable->item(row, 1) : nullptr)
            focusedCamera = item->data(Qt::UserRole).toInt();
    });
}

// Moves the result column into a scroll area and the details below the three columns. It needs the
// widgets of buildForm, and until it has run fitResultColumn does nothing.
void Rq6MultiCameraCalibrationDialog::buildResultTabs() {
    // The details stand below the three columns across the whole dialog: twelve columns of extrinsics and errors do
    // not fit the result column, and squeezed into it under the poses they showed one row.
    resultScroll = new QScrollArea(this);
    resultScroll->setObjectName(QStringLiteral("resultScroll"));
    resultScroll->setWidgetResizable(true);
    resultScroll->setFrameShape(QFrame::NoFrame);
    // Without a sideways scroll bar anything too wide would be cut off, which is why
    // fitResultColumn gives this area a minimum width.
    resultScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes the place of resultGroup while the group is still found in the
    // splitter. The splitter gives up the replaced widget and leaves it without a parent, and
    // setWidget on the next line makes the scroll area its owner.
    mainSplitter->replaceWidget(mainSplitter->indexOf(resultGroup), resultScroll);
    resultScroll->setWidget(resultGroup);
    // Moved to new parents, both were left hidden; they show with the dialog as before.
    resultScroll->setVisible(true);
    resultGroup->setVisible(true);

    detailSplitter = new QSplitter(Qt::Vertical, this);
    detailSplitter->setObjectName(QStringLiteral("detailSplitter"));
    detailSplitter->setChildrenCollapsible(false);
    // mainSplitter leaves its place in the dialog's layout and is then added as the upper part of
    // the new vertical splitter. The positions of the other items in rootLayout do not change.
    rootLayout->replaceWidget(mainSplitter, detailSplitter);
    detailSplitter->addWidget(mainSplitter);
    resultTabs = new QTabWidget(detailSplitter);
    resultTabs->setObjectName(QStringLiteral("resultTabs"));
    resultTabs->setDocumentMode(true);
    resultTabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The table has to leave the result column's layout before addTab makes it a page.
    resultLayout->removeWidget(resultTable);

    // Twelve columns and as many titles: camera and state, three shifts, three rotations, two
    // errors, the worst partner and the chain.
    resultTable->setColumnCount(12);
    resultTable->setHorizontalHeaderLabels(sources(
        {"相机", "状态", "Tx", "Ty", "Tz", "Rx", "Ry", "Rz", "平均误差", "最差误差", "最差对端", "链路"}));
    edgeTable = makeTable(resultTabs, "edgeTable", sources({"相机对", "共视姿态", "两两误差", "全局误差", "状态"}));
    coverageTable = makeTable(resultTabs, "coverageTable", sources({"相机/关系", "状态", "共视姿态", "说明"}));
    verifyTable = makeTable(resultTabs, "verifyTable", sources({"相机/相机对", "状态", "误差(mm)", "说明"}));
    // resultTable comes from buildForm and the other three were created just above; from here on
    // all four get the same look and the same least height.
    for (QTableWidget *table : {resultTable, edgeTable, coverageTable, verifyTable}) {
        table->setAlternatingRowColors(true);
        // Columns as wide as their titles and cells, the last one taking the rest.
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->horizontalHeader()->setStretchLastSection(true);
        keepRowsInSight(table, 3);
    }
    resultTabs->addTab(resultTable, tr8("相机外参"));
    resultTabs->addTab(edgeTable, tr8("共视边误差"));
    resultTabs->addTab(coverageTable, tr8("覆盖检查"));
    resultTabs->addTab(verifyTable, tr8("现场验证"));
    detailSplitter->addWidget(resultTabs);
    // When the height changes, the three columns weigh 3 against 2 for the details.
    detailSplitter->setStretchFactor(0, 3);
    detailSplitter->setStretchFactor(1, 2);
    // Closed until the toggle opens it; applyAdvancedMode and restoreDialogState apply the same
    // two conditions.
    resultTabs->hide();
}

// Makes the scroll area at least as wide as its content needs. The width of the vertical scroll
// bar is added even while the bar is not shown, so that its appearance does not cover the content:
// a hint of 420 and a bar of 12 give 432. refreshPoseTable calls this after the pose table's own
// minimum width was renewed.
void Rq6MultiCameraCalibrationDialog::fitResultColumn() {
    if (!resultScroll) return;
    resultScroll->setMinimumWidth(resultGroup->minimumSizeHint().width() +
                                  resultScroll->verticalScrollBar()->sizeHint().width());
}

void Rq6MultiCameraCalibrationDialog::applyAdvancedMode() {
    // The casts give the list a single element type, which a braced list of different widget
    // classes would not have. Null members are skipped, so the method can run before each of them
    // has been created.
    for (QWidget *w : {static_cast<QWidget *>(settingsButton), static_cast<QWidget *>(advancedToggle),
                       static_cast<QWidget *>(moreButton), static_cast<QWidget *>(finishButton)})
        if (w) w->setVisible(advancedMode);
    // Capture and reset belong to both modes, so they are not part of the list above.
    if (resetButton) resetButton->setVisible(true);
    if (captureButton) captureButton->setText(tr8("采集标定板"));
    // Leaving advanced mode hides the details but does not uncheck the toggle, so they come back
    // when the mode is switched on again.
    if (resultTabs) resultTabs->setVisible(advancedMode && advancedToggle && advancedToggle->isChecked());
    refreshGuidance();
}

// Needs the finished form: the two fields, mainSplitter, advancedToggle and resultTabs are used
// without a test, so it has to run after the builders. It only sets values; the directory is
// probed later by refreshWorkDirectory.
void Rq6MultiCameraCalibrationDialog::restoreDialogState() {
    const CalibrationDialogState &state = calibrationDialogState();
    // Before the first dialog was remembered there is nothing to apply, and the values set by the
    // builders stand.
    if (!state.saved) return;
    // An empty text would wipe out the default path from buildDialogLayout, so it is not taken
    // over.
    if (!state.workDirectoryText.isEmpty()) dataDirEdit->setText(state.workDirectoryText);
    paramsEdit->setPlainText(state.paramsText.trimmed().isEmpty() ? QStringLiteral("{}") : state.paramsText);
    focusedCamera = state.focusedCamera;
    selection.shownCameras = state.shownCameras;
    selection.knownCameras = state.knownCameras;
    selection.cameraSignatures = state.cameraSignatures;
    selection.selectionInitialised = state.selectionInitialised;
    // The pose may be gone or lie outside the directory by now. refreshWorkDirectory drops it if
    // it is not directly below the directory, and refreshPoseTable selects its row if there is
    // one.
    currentPoseDir = state.selectedPose;
    if (!state.geometry.isEmpty()) restoreGeometry(state.geometry);
    if (!state.splitterState.isEmpty()) mainSplitter->restoreState(state.splitterState);
    // The number of tabs may differ from that of the remembered dialog, and -1 stands for a dialog
    // without tabs. Either case leaves the current tab alone.
    if (viewTabs && state.viewTab >= 0 && state.viewTab < viewTabs->count()) viewTabs->setCurrentIndex(state.viewTab);
    advancedToggle->setChecked(state.detailsOpen);
    // Set directly as well, because setChecked emits toggled only when the state changes. If the
    // toggle already had the remembered value, the handler would not run.
    resultTabs->setVisible(state.detailsOpen && advancedMode);
}

// The counterpart of restoreDialogState. The widgets are tested for null here, so a dialog that
// was only partly built can be remembered too.
void Rq6MultiCameraCalibrationDialog::rememberDialogState() {
    CalibrationDialogState &state = calibrationDialogState();
    state.saved = true;
    state.fullScreen = isFullScreen();
    // The geometry of a full-screen window is not stored. The last normal size stays in the state,
    // so the next dialog does not open with the size of the screen.
    if (!state.fullScreen) state.geometry = saveGeometry();
    state.splitterState = mainSplitter ? mainSplitter->saveState() : QByteArray();
    state.workDirectoryText = dataDirEdit ? dataDirEdit->text() : QString();
    state.paramsText = paramsEdit ? paramsEdit->toPlainText() : QStringLiteral("{}");
    state.viewTab = viewTabs ? viewTabs->currentIndex() : -1;
    state.focusedCamera = focusedCamera;
    state.shownCameras = selection.shownCameras;
    state.knownCameras = selection.knownCameras;
    state.cameraSignatures = selection.cameraSignatures;
    state.selectionInitialised = selection.selectionInitialised;
    // The selected pose is what the next dialog takes over as currentPoseDir.
    state.selectedPose = selectedPoseDir();
    state.detailsOpen = advancedToggle && advancedToggle->isChecked();
}

} // namespace rq6ui
