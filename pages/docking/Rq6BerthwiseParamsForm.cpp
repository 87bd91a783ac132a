/*
 * Builds the widget tree of the docking parameter editor: setupUi creates the controls through
 * small helpers, stores their pointers in the form's members and stacks the group boxes in one
 * vertical root layout, from the state row down to the fetch and deploy buttons. Repeated rows
 * (calibration steps, extrinsic axes, recognition limits) come from local tables whose entries
 * refer to the form's members, so one loop both creates a widget and fills its member. Only start
 * texts, ranges and enabled or hidden states are set; no signal is connected and no document is
 * read, so that must happen after setupUi.
 */
#include "app/widgets/FlowLayout.h"
#include "pages/docking/Rq6BerthwiseParamsForm.h"

#include "app/i18n/LanguageManager.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Ui {

namespace {

// The parent passed to the constructor owns the new widget and deletes it, so the form's pointers
// never need a delete. The object name is read as Latin-1, so keep names in plain ASCII; findChild
// and style sheet selectors by name depend on it.
template <typename T> T *make(QWidget *parent, const char *name) {
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A null text skips uiText and leaves the label empty, for labels whose wording depends on a state
// known only later.
QLabel *label(QWidget *parent, const char *name, const char *text) {
    auto *l = make<QLabel>(parent, name);
    if (text) l->setText(uiText(text));
    return l;
}

// Unlike label(), this does not accept a null text. The role is a dynamic property for style
// sheets to select on; Qt does not re-evaluate such a selector when the property changes later, so
// a new role needs the widget polished again. With selfTranslated false the rq6_i18n_ignore
// property stays unset rather than being set to false.
QPushButton *button(QWidget *parent, const char *name, const char *text, const char *role, bool selfTranslated) {
    auto *b = make<QPushButton>(parent, name);
    b->setText(uiText(text));
    b->setProperty("role", QString::fromLatin1(role));
    if (selfTranslated) b->setProperty("rq6_i18n_ignore", true);
    return b;
}

// A new spin box holds 0, and setRange moves that into the range: minZ with 300 to 3999 starts at
// 300, while a range around zero starts at 0. Values set later are rounded to `decimals` and
// clamped, not refused.
QDoubleSpinBox *spin(QWidget *parent, const char *name, double lo, double hi, int decimals, double step) {
    auto *s = make<QDoubleSpinBox>(parent, name);
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    s->setSingleStep(step);
    return s;
}

// A null title leaves the box untitled until someone sets one, as for the calibration box.
QGroupBox *group(QWidget *parent, const char *name, const char *title) {
    auto *box = make<QGroupBox>(parent, name);
    if (title) box->setTitle(uiText(title));
    return box;
}

// Constructing the layout on the box installs it there, so call this once per box: Qt refuses a
// second layout on the same widget. The larger top margin keeps the first row clear of the box
// title.
QGridLayout *grid(QGroupBox *box, const char *name) {
    auto *g = new QGridLayout(box);
    g->setObjectName(QString::fromLatin1(name));
    g->setContentsMargins(10, 28, 10, 10);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(8);
    return g;
}

} // namespace

// Call it once, on an editor that has no layout yet, and before any member is used. An object name
// given to the editor earlier is kept. The order of the addWidget calls on rootLayout is the order
// of the groups on screen.
void Rq6BerthwiseParams::setupUi(QWidget *editor) {
    if (editor->objectName().isEmpty()) editor->setObjectName(QStringLiteral("Rq6BerthwiseParams"));
    rootLayout = new QVBoxLayout(editor);
    rootLayout->setObjectName(QStringLiteral("rootLayout"));
    rootLayout->setSpacing(10);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; addLayout below hands it to rootLayout. The stretch after the
    // state label keeps the label at the left at its own width.
    headerRow = new QHBoxLayout();
    headerRow->setObjectName(QStringLiteral("headerRow"));
    stateLabel = label(editor, "stateLabel", nullptr);
    headerRow->addWidget(stateLabel);
    headerRow->addStretch(1);
    rootLayout->addLayout(headerRow);

    modelBox = group(editor, "modelBox", "模型与输入");
    modelGrid = grid(modelBox, "modelGrid");
    modelPathLabel = label(modelBox, "modelPathLabel", "模型名称");
    modelPath = make<QLineEdit>(modelBox, "modelPath");
    // Read-only stops typing but not setText, so code can still fill in the model. While the text
    // is empty the placeholder shows.
    modelPath->setReadOnly(true);
    modelPath->setPlaceholderText(uiText("未选择模型"));
    contentLongEdgeLabel = label(modelBox, "contentLongEdgeLabel", "输入内容长边");
    // No items are added here, so the current index is -1 until the box is filled; the same holds
    // for berthwiseOrientation below.
    contentLongEdge = make<QComboBox>(modelBox, "contentLongEdge");
    contentLongEdge->setProperty("rq6_i18n_ignore", true);
    contentLongEdgeHint = label(modelBox, "contentLongEdgeHint", "有效图像内容长边，仅支持 640 / 768；不是模型画布尺寸。");
    contentLongEdgeHint->setProperty("role", QStringLiteral("faint"));
    contentLongEdgeHint->setWordWrap(true);
    modelGrid->addWidget(modelPathLabel, 0, 0);
    modelGrid->addWidget(modelPath, 0, 1);
    modelGrid->addWidget(contentLongEdgeLabel, 1, 0);
    modelGrid->addWidget(contentLongEdge, 1, 1);
    modelGrid->addWidget(contentLongEdgeHint, 2, 0, 1, 2);
    rootLayout->addWidget(modelBox);

    berthwiseInstallationBox = group(editor, "berthwiseInstallationBox", "安装设置");
    berthwiseInstallationLayout = grid(berthwiseInstallationBox, "berthwiseInstallationLayout");
    berthwiseOrientationLabel = label(berthwiseInstallationBox, "berthwiseOrientationLabel", "相机安装方向");
    berthwiseOrientation = make<QComboBox>(berthwiseInstallationBox, "berthwiseOrientation");
    berthwiseOrientation->setProperty("rq6_i18n_ignore", true);
    rotationCenterDistanceLabel = label(berthwiseInstallationBox, "rotationCenterDistanceLabel", "旋转中心距相机光心");
    // One decimal, and the sign matters: a centre 250 mm behind the camera is 250.0, one in front
    // of it is negative. The suffix set below is display only; value() returns the bare number.
    rotationCenterDistance = spin(berthwiseInstallationBox, "rotationCenterDistance", -10000, 10000, 1, 1);
    rotationCenterDistance->setSuffix(QStringLiteral(" mm"));
    rotationCenterDistance->setToolTip(uiText("旋转中心在相机后方为正；请按实际安装测量填写"));
    berthwiseInstallationLayout->addWidget(berthwiseOrientationLabel, 0, 0);
    berthwiseInstallationLayout->addWidget(berthwiseOrientation, 0, 1);
    berthwiseInstallationLayout->addWidget(rotationCenterDistanceLabel, 1, 0);
    berthwiseInstallationLayout->addWidget(rotationCenterDistance, 1, 1);
    // Spare width goes to the field column, so the labels keep their natural width.
    berthwiseInstallationLayout->setColumnStretch(1, 1);
    rootLayout->addWidget(berthwiseInstallationBox);

    calibrationBox = group(editor, "calibrationBox", nullptr);
    // A vertical layout instead of grid(), because each part takes the full width. The margins
    // repeat those of grid() so the contents line up with the other groups.
    calibrationLayout = new QVBoxLayout(calibrationBox);
    calibrationLayout->setObjectName(QStringLiteral("calibrationLayout"));
    calibrationLayout->setSpacing(6);
    calibrationLayout->setContentsMargins(10, 28, 10, 10);
    // The two buttons share a row where the column is wide enough; in a language whose words are long the second
    // one moves to a row of its own rather than widening the expert column.
    auto *toolbarRow = make<QWidget>(calibrationBox, "calibrationToolbarRow");
    calibrationToolbar = new rq6ui::FlowLayout(toolbarRow, 8, 6);
    calibrationToolbar->setObjectName(QStringLiteral("calibrationToolbar"));
    calibrationToolbar->setContentsMargins(0, 0, 0, 0);
    calibrationSettingsButton = button(toolbarRow, "calibrationSettingsButton", "标定托盘设置", "secondary", true);
    // An explicit hide survives the parent being shown, so the button stays away until code shows
    // it.
    calibrationSettingsButton->setHidden(true);
    calibrationRestartButton = button(toolbarRow, "calibrationRestartButton", "重新标定", "secondary", true);
    calibrationRestartButton->setEnabled(false);
    calibrationToolbar->addWidget(calibrationSettingsButton);
    calibrationToolbar->addWidget(calibrationRestartButton);
    calibrationLayout->addWidget(toolbarRow);

    // The reference members bind to the form's pointers, so assigning s.frame in the loop sets
    // calibrationNearStep or calibrationFarStep itself. `names` holds the object names in the
    // order of the seven references above it: 0 is the frame, 6 the button.
    struct Step {
        QFrame *&frame;
        QGridLayout *&layout;
        QLabel *&number;
        QLabel *&title;
        QLabel *&status;
        QLabel *&hint;
        QPushButton *&button;
        const char *names[7];
        const char *texts[4]; // number, title, status, button
        bool enabled;
    };
    // Table order is screen order. Only the near button starts enabled, which enforces the
    // sequence near first, then far; the far status text says it waits for the near end.
    Step steps[] = {
        {calibrationNearStep, calibrationNearLayout, calibrationNearNumber, calibrationNearTitle, calibrationNearStatus,
         calibrationNearHint, calibrateButton,
         {"calibrationNearStep", "calibrationNearLayout", "calibrationNearNumber", "calibrationNearTitle",
          "calibrationNearStatus", "calibrationNearHint", "calibrateButton"},
         {"1", "近端标定", "待标定", "标定近端"}, true},
        {calibrationFarStep, calibrationFarLayout, calibrationFarNumber, calibrationFarTitle, calibrationFarStatus,
         calibrationFarHint, calibrationFarButton,
         {"calibrationFarStep", "calibrationFarLayout", "calibrationFarNumber", "calibrationFarTitle",
          "calibrationFarStatus", "calibrationFarHint", "calibrationFarButton"},
         {"2", "远端标定", "等待近端完成", "标定远端"}, false},
    };
    // Each frame is a grid of three columns: number, title, status. The middle one stretches and
    // pushes the status to the right edge.
    for (Step &s : steps) {
        s.frame = make<QFrame>(calibrationBox, s.names[0]);
        s.layout = new QGridLayout(s.frame);
        s.layout->setObjectName(QString::fromLatin1(s.names[1]));
        s.layout->setContentsMargins(0, 4, 0, 8);
        s.layout->setColumnStretch(1, 1);
        s.number = make<QLabel>(s.frame, s.names[2]);
        s.number->setText(QString::fromLatin1(s.texts[0]));
        // A fixed square keeps the number column equally wide in both steps, so their titles
        // align.
        s.number->setFixedSize(26, 26);
        s.number->setAlignment(Qt::AlignCenter);
        s.number->setProperty("role", QStringLiteral("calibrationIndex"));
        s.number->setProperty("rq6_i18n_ignore", true);
        s.title = label(s.frame, s.names[3], s.texts[1]);
        s.title->setProperty("role", QStringLiteral("calibrationStepTitle"));
        s.status = label(s.frame, s.names[4], s.texts[2]);
        s.status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        s.status->setProperty("role", QStringLiteral("faint"));
        s.status->setProperty("rq6_i18n_ignore", true);
        s.hint = label(s.frame, s.names[5], nullptr);
        s.hint->setWordWrap(true);
        s.hint->setProperty("role", QStringLiteral("faint"));
        s.button = button(s.frame, s.names[6], s.texts[3], "primary", true);
        s.button->setEnabled(s.enabled);
        // The number spans rows 0 to 2 and is aligned to the top, so it stays beside the title
        // however many lines the hint wraps to. Hint and button start in column 1 and span two
        // columns, under title and status.
        s.layout->addWidget(s.number, 0, 0, 3, 1, Qt::AlignTop);
        s.layout->addWidget(s.title, 0, 1);
        s.layout->addWidget(s.status, 0, 2);
        s.layout->addWidget(s.hint, 1, 1, 1, 2);
        s.layout->addWidget(s.button, 2, 1, 1, 2);
        calibrationLayout->addWidget(s.frame);
    }
    calibrationStatus = label(calibrationBox, "calibrationStatus", "先近端，后远端。");
    calibrationStatus->setWordWrap(true);
    calibrationStatus->setProperty("role", QStringLiteral("bannerMuted"));
    // The banner quotes device data: never rich text.
    calibrationStatus->setTextFormat(Qt::PlainText);
    calibrationLayout->addWidget(calibrationStatus);
    calibrationResetCameraExtrinsicsButton =
        button(calibrationBox, "calibrationResetCameraExtrinsicsButton", "重置相机外参", "secondary", true);
    // A hidden widget takes no space in the layout, so the banner and the buttons below close up
    // until the reset is offered.
    calibrationResetCameraExtrinsicsButton->setHidden(true);
    calibrationLayout->addWidget(calibrationResetCameraExtrinsicsButton);
    calibrationApplyButton = button(calibrationBox, "calibrationApplyButton", "应用标定结果", "primary", true);
    // Hidden and disabled are separate states: showing this button does not make it clickable, so
    // both have to be changed. The cancel button below starts the same way.
    calibrationApplyButton->setEnabled(false);
    calibrationApplyButton->setHidden(true);
    calibrationCancelButton = button(calibrationBox, "calibrationCancelButton", "取消并恢复", "secondary", true);
    calibrationCancelButton->setEnabled(false);
    calibrationCancelButton->setHidden(true);
    calibrationLayout->addWidget(calibrationApplyButton);
    calibrationLayout->addWidget(calibrationCancelButton);
    rootLayout->addWidget(calibrationBox);

    berthwiseExtrinsicBox = group(editor, "berthwiseExtrinsicBox", "外参矩阵");
    berthwiseExtrinsicLayout = grid(berthwiseExtrinsicBox, "berthwiseExtrinsicLayout");
    // Overrides the spacing of 8 from grid(), since three label and field pairs share each row
    // here.
    berthwiseExtrinsicLayout->setHorizontalSpacing(4);
    berthwiseExtrinsicHint = label(berthwiseExtrinsicBox, "berthwiseExtrinsicHint",
                                   "六轴仍在此统一编辑；下发时自动拆分，R 进入 global_matrix，t 进入 Berthwise common.t。");
    berthwiseExtrinsicHint->setProperty("role", QStringLiteral("faint"));
    berthwiseExtrinsicHint->setWordWrap(true);
    berthwiseExtrinsicLayout->addWidget(berthwiseExtrinsicHint, 0, 0, 1, 6);
    // The members `label` and `spin` hide the helper functions of the same names only inside this
    // struct; the loop below still calls the helpers.
    struct Axis {
        QLabel *&label;
        QDoubleSpinBox *&spin;
        const char *labelName;
        const char *spinName;
        const char *text;
        bool rotation;
        int row, column;
    };
    // Rotations fill row 1 and translations row 2, with labels in columns 0, 2 and 4 and each
    // field one column to the right: berthwiseExtRz has its label at (1, 4) and its field at (1,
    // 5). This order is not the pose order of the editor, where tx, ty, tz come first.
    Axis axes[] = {
        {berthwiseExtRxLabel, berthwiseExtRx, "berthwiseExtRxLabel", "berthwiseExtRx", "Pitch\n(°)", true, 1, 0},
        {berthwiseExtRyLabel, berthwiseExtRy, "berthwiseExtRyLabel", "berthwiseExtRy", "Yaw\n(°)", true, 1, 2},
        {berthwiseExtRzLabel, berthwiseExtRz, "berthwiseExtRzLabel", "berthwiseExtRz", "Roll\n(°)", true, 1, 4},
        {berthwiseExtTxLabel, berthwiseExtTx, "berthwiseExtTxLabel", "berthwiseExtTx", "横向\n(mm)", false, 2, 0},
        {berthwiseExtTyLabel, berthwiseExtTy, "berthwiseExtTyLabel", "berthwiseExtTy", "高度\n(mm)", false, 2, 2},
        {berthwiseExtTzLabel, berthwiseExtTz, "berthwiseExtTzLabel", "berthwiseExtTz", "前后\n(mm)", false, 2, 4},
    };
    for (Axis &a : axes) {
        a.label = label(berthwiseExtrinsicBox, a.labelName, a.text);
        a.label->setProperty("role", QStringLiteral("faint"));
        if (a.rotation) a.label->setProperty("rq6_i18n_ignore", true);
        // Angles keep three decimals and translations two, so 12.34567° is held as 12.346 and
        // 1234.567 mm as 1234.57. An angle outside the range is clamped, not wrapped: 400 becomes
        // 360. Code comparing a pose with these fields must allow for that rounding.
        a.spin = a.rotation ? spin(berthwiseExtrinsicBox, a.spinName, -360, 360, 3, 0.1)
                            : spin(berthwiseExtrinsicBox, a.spinName, -1000000, 1000000, 2, 0.5);
        berthwiseExtrinsicLayout->addWidget(a.label, a.row, a.column);
        berthwiseExtrinsicLayout->addWidget(a.spin, a.row, a.column + 1);
    }
    berthwiseExtrinsicActions = new QHBoxLayout();
    berthwiseExtrinsicActions->setObjectName(QStringLiteral("berthwiseExtrinsicActions"));
    berthwiseExtResetButton = button(berthwiseExtrinsicBox, "berthwiseExtResetButton", "重置单位矩阵", "secondary", false);
    // The expanding spacer pushes the reset button to the right edge; the layout owns the spacer
    // and deletes it.
    berthwiseExtrinsicActions->addItem(new QSpacerItem(20, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    berthwiseExtrinsicActions->addWidget(berthwiseExtResetButton);
    berthwiseExtrinsicLayout->addLayout(berthwiseExtrinsicActions, 3, 0, 1, 6);
    rootLayout->addWidget(berthwiseExtrinsicBox);

    compensationBox = group(editor, "compensationBox", "到位与角度修正");
    compensationGrid = grid(compensationBox, "compensationGrid");
    forkInsertLabel = label(compensationBox, "forkInsertLabel", "叉臂到位深度 (mm)");
    // No decimals, so the depth is held in whole millimetres. The angle below keeps hundredths of
    // a degree when typed, while its arrows move by a whole degree. Both start at 0.
    forkInsert = spin(compensationBox, "forkInsert", -10000, 10000, 0, 1);
    forkAngleLabel = label(compensationBox, "forkAngleLabel", "叉臂角度 (°)");
    forkAngle = spin(compensationBox, "forkAngle", -180, 180, 2, 1);
    compensationHint = label(compensationBox, "compensationHint", "仅修正最终叉车位姿，不参与语义分割和托盘点云拟合。");
    compensationHint->setProperty("role", QStringLiteral("faint"));
    compensationHint->setWordWrap(true);
    compensationGrid->addWidget(forkInsertLabel, 0, 0);
    compensationGrid->addWidget(forkInsert, 0, 1);
    compensationGrid->addWidget(forkAngleLabel, 1, 0);
    compensationGrid->addWidget(forkAngle, 1, 1);
    compensationGrid->addWidget(compensationHint, 2, 0, 1, 2);
    rootLayout->addWidget(compensationBox);

    rangeBox = group(editor, "rangeBox", "检测范围");
    rangeGrid = grid(rangeBox, "rangeGrid");
    minX = spin(rangeBox, "minX", -1000000, 1000000, 0, 50);
    maxX = spin(rangeBox, "maxX", -1000000, 1000000, 0, 50);
    // The Z bounds are offset by one so that a valid partner exists at either end: minZ at 3999
    // still leaves 4000 for maxZ, and maxZ at 301 leaves 300 for minZ. The boxes do not watch each
    // other, though: minZ 2000 with maxZ 1000 can be entered, so the order has to be checked on
    // the values.
    minZ = spin(rangeBox, "minZ", 300, 3999, 0, 50);
    maxZ = spin(rangeBox, "maxZ", 301, 4000, 0, 50);
    // These values must come after spin() has set the ranges, because a fresh QDoubleSpinBox ends
    // at 99.99 and would clamp 980. Without them both X limits would start at 0 and the Z range
    // would be 300 to 301.
    minX->setValue(-980);
    maxX->setValue(980);
    minZ->setValue(300);
    maxZ->setValue(4000);
    rangeGrid->addWidget(minX, 0, 0);
    rangeGrid->addWidget(maxX, 0, 1);
    rangeGrid->addWidget(minZ, 1, 0);
    rangeGrid->addWidget(maxZ, 1, 1);
    rootLayout->addWidget(rangeBox);

    recognitionBox = group(editor, "recognitionBox", "识别与几何过滤");
    recognitionGrid = grid(recognitionBox, "recognitionGrid");
    // Line edits rather than spin boxes, because an empty field has a meaning here: use the
    // default. A spin box holds a number at all times and could not show that.
    struct Optional {
        QLineEdit *&edit;
        QLabel *&label;
        const char *name;
        const char *labelName;
        const char *text;
        const char *placeholder;
    };
    // The placeholder tells the user whose default applies to an empty field, or that the value is
    // a ratio from 0 to 1. No validator is installed, so the text must be parsed and range-checked
    // by whoever reads it.
    Optional optionals[] = {
        {minAcceptScore, minAcceptScoreLabel, "minAcceptScore", "minAcceptScoreLabel", "最低识别置信度", "使用模型默认"},
        {maxFrontNormalAngle, maxFrontNormalAngleLabel, "maxFrontNormalAngle", "maxFrontNormalAngleLabel",
         "前表面法向偏差上限 (°)", "使用算法默认"},
        {minPalletWidth, minPalletWidthLabel, "minPalletWidth", "minPalletWidthLabel", "托盘最小宽度 (mm)", "使用算法默认"},
        {minPalletHeight, minPalletHeightLabel, "minPalletHeight", "minPalletHeightLabel", "托盘最小高度 (mm)",
         "使用算法默认"},
        {legHeightMinRatio, legHeightMinRatioLabel, "legHeightMinRatio", "legHeightMinRatioLabel", "腿部搜索高度下界",
         "0～1，留空默认"},
        {legHeightMaxRatio, legHeightMaxRatioLabel, "legHeightMaxRatio", "legHeightMaxRatioLabel", "腿部搜索高度上界",
         "0～1，留空默认"},
        {frontPlaneDistance, frontPlaneDistanceLabel, "frontPlaneDistance", "frontPlaneDistanceLabel",
         "前平面距离阈值 (mm)", "使用算法默认"},
        {minBeamCoverage, minBeamCoverageLabel, "minBeamCoverage", "minBeamCoverageLabel", "横梁最小覆盖率",
         "0～1，留空默认"},
    };
    // The grid row follows the table index, so minBeamCoverage, the eighth entry, lands in row 7.
    // An entry inserted earlier moves the later ones down.
    int row = 0;
    for (Optional &o : optionals) {
        o.label = label(recognitionBox, o.labelName, o.text);
        o.edit = make<QLineEdit>(recognitionBox, o.name);
        o.edit->setPlaceholderText(uiText(o.placeholder));
        recognitionGrid->addWidget(o.label, row, 0);
        recognitionGrid->addWidget(o.edit, row, 1);
        ++row;
    }
    rootLayout->addWidget(recognitionBox);

    actions = new QHBoxLayout();
    actions->setObjectName(QStringLiteral("actions"));
    fetchButton = button(editor, "fetchButton", "获取参数", "secondary", false);
    deployButton = button(editor, "deployButton", "下发参数", "primary", false);
    // Separates fetch at the left from deploy at the right.
    actionsSpacer = new QSpacerItem(20, 1, QSizePolicy::Expanding, QSizePolicy::Minimum);
    actions->addWidget(fetchButton);
    actions->addItem(actionsSpacer);
    actions->addWidget(deployButton);
    rootLayout->addLayout(actions);
    // Must stay the last item: it takes up spare height, so the items above are not stretched
    // apart when the editor is taller than its contents.
    rootLayout->addItem(new QSpacerItem(1, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

} // namespace Ui
