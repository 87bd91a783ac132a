/*
 * Builds the extrinsic form as one scrolling column and turns clicks, scope changes and pose edits
 * into the page's signals; it keeps no pose beyond what the widgets show. The constructor creates
 * the widgets with Chinese source texts, connects them and finishes with retranslate, which puts
 * the texts in the current language, applies the variant and calls releaseScope. The camera
 * selector follows the scope selector: it is usable only while scope index 1 is chosen, a rule
 * that both the change handler and releaseScope apply.
 */
#include "params/Rq6ExtrinsicPage.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/Rq6ToggleSwitch.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace rq6ui {

namespace {

// Must equal the number TallyformExtrinsicPage hands to the base constructor; if the two differ,
// that page shows the scope selectors it has to do without.
constexpr int kStorageVariant = 2;

// Positions carry meaning: the change handler and releaseScope test for index 1, the per-camera
// entry, and the storage variant is forced to index 0.
const char *const kScopeItems[] = {"全局外参", "相机外参(按序号)"};
// The camera selector is skipped by the tree's translation (its items are data), so its tool tip is set here.
const char kCameraTip[] =
    "该虚拟相机绑定的基础相机(按句柄顺序,#序号=下发用的本地下标);来自 GetCameraIndexMap 的 base_cameras 列表";
const char *const kDirectionItems[] = {"坐标系在地面,Z 朝上", "坐标系在正上方,Z 朝下", "使用俯视相机坐标系(不变换)"};

template <class W> W *named(W *widget, const char *name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *roleLabel(QWidget *parent, const char *name, const char *text, const char *role) {
    auto *label = named(new QLabel(QString::fromUtf8(text), parent), name);
    if (role) label->setProperty("role", QLatin1String(role));
    return label;
}

QPushButton *button(QWidget *parent, const char *name, const char *text, const char *role, const char *tip) {
    auto *b = named(new QPushButton(QString::fromUtf8(text), parent), name);
    b->setProperty("role", QLatin1String(role));
    if (tip) b->setToolTip(QString::fromUtf8(tip));
    return b;
}

// The page lives in the right dock: editors may shrink below the width of their widest value.
constexpr int kNarrowEditor = 56;

// Limits are symmetric, and Qt rounds and clamps what is set: with limit 360 and 3 decimals,
// 1.23456 is kept as 1.235 and 400 as 360. A pose read back from the form can therefore differ
// from the one written into it.
QDoubleSpinBox *poseSpin(QWidget *parent, const char *name, double limit, int decimals, double step) {
    auto *spin = named(new QDoubleSpinBox(parent), name);
    spin->setRange(-limit, limit);
    spin->setDecimals(decimals);
    spin->setSingleStep(step);
    spin->setMinimumWidth(kNarrowEditor);
    return spin;
}

// The size hint comes from six characters instead of the longest entry, and the expanding policy
// then takes the free width. The ignore mark keeps the translation pass off the entries, so fixed
// choices have to be refilled through setItems.
QComboBox *narrowCombo(QWidget *parent, const char *name) {
    auto *combo = named(new QComboBox(parent), name);
    combo->setProperty("rq6_i18n_ignore", true);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(6);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

struct PoseAxis {
    const char *labelName;
    const char *text;
    QDoubleSpinBox *spin;
};

// Returns a layout without a parent, so the caller has to add it to another layout, which takes
// ownership. The spin boxes must exist already, since each axis copies the pointer; only the
// labels are created here.
QHBoxLayout *poseRow(QWidget *parent, const char *rowName, const char *labelName, const char *text,
                     std::initializer_list<PoseAxis> axes) {
    auto *row = new QHBoxLayout;
    row->setObjectName(QLatin1String(rowName));
    row->setSpacing(6);
    row->addWidget(roleLabel(parent, labelName, text, "muted"));
    for (const PoseAxis &axis : axes) {
        row->addWidget(roleLabel(parent, axis.labelName, axis.text, "faint"));
        row->addWidget(axis.spin);
    }
    return row;
}

// Replaces the entries but keeps the selected position: with index 1 chosen, clear drops it to -1
// and the last line restores 1, while a selector that was empty starts at 0. Signals are blocked
// because a mere change of language would otherwise emit scopeChanged.
template <std::size_t N> void setItems(QComboBox *combo, const char *const (&sources)[N]) {
    const QSignalBlocker blocker(combo);
    const int current = combo->currentIndex();
    combo->clear();
    for (const char *source : sources) combo->addItem(uiText(source));
    combo->setCurrentIndex(current < 0 ? 0 : current);
}

} // namespace

Rq6ExtrinsicPage::Rq6ExtrinsicPage(int variant, QWidget *parent) : QWidget(parent), pageVariant(variant) {
    setObjectName(QStringLiteral("Rq6ExtrinsicPage"));
    // The dock above the page grows with wrapped status and error lines: the page scrolls rather than squeezing its
    // buttons and hints flat on a 768-pixel screen.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = named(new QScrollArea(this), "extrinsicPageScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar, contents wider than the viewport are cut off, so what is added to
    // the page has to be able to shrink to the dock's width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *contents = named(new QWidget(scroll), "extrinsicPageContents");
    scroll->setWidget(contents);
    outer->addWidget(scroll);
    auto *pageLayout = new QVBoxLayout(contents);
    pageLayout->setObjectName(QStringLiteral("pageLayout"));

    // The widgets of this column start with the page as parent; adding them to pageLayout moves
    // them under contents, so they scroll with it.
    pageLayout->addWidget(roleLabel(this, "groundDirLabel", "坐标系方向", "muted"));
    groundDirCombo = narrowCombo(this, "groundDirCombo");
    pageLayout->addWidget(groundDirCombo);

    auto *actions = named(new QWidget(this), "standardExtrinsicCalibrationActions");
    auto *calibrationActions = new QVBoxLayout(actions);
    calibrationActions->setObjectName(QStringLiteral("calibrationActions"));
    calibrationActions->setContentsMargins(0, 0, 0, 0);
    extMultiCameraCalibBtn = button(actions, "extMultiCameraCalibBtn", "多相机标定（相机外参）", "secondary",
                                    "需先创建并连接至少包含两台真实相机的相机组；使用当前组各索引的原始点云进行多相机外参标定");
    extGroundCalibBtn = button(actions, "extGroundCalibBtn", "地面标定（全局外参）", "primary",
                               "用当前深度点云拟合地面，并把结果下发为全局外参");
    calibrationActions->addWidget(extMultiCameraCalibBtn);
    calibrationActions->addWidget(extGroundCalibBtn);
    pageLayout->addWidget(actions);

    standardExtrinsicHint = roleLabel(
        this, "standardExtrinsicHint",
        "地面标定默认写入全局外参；相机外参仅用于多相机拼接。平移单位 mm，旋转单位度。", nullptr);
    standardExtrinsicHint->setWordWrap(true);
    pageLayout->addWidget(standardExtrinsicHint);

    extrinsicBox = named(new QGroupBox(QStringLiteral("外参设置"), this), "extrinsicBox");
    auto *box = new QVBoxLayout(extrinsicBox);
    box->setObjectName(QStringLiteral("extrinsicBoxLayout"));
    box->setSpacing(6);
    box->setContentsMargins(10, 26, 10, 10);

    extEnableSwitch = named(new Rq6ToggleSwitch(extrinsicBox), "extEnableSwitch");
    extEnableSwitch->setText(QStringLiteral("随参数下发外参"));
    extEnableSwitch->setChecked(false);
    box->addWidget(extEnableSwitch);

    // The scope and the camera on rows of their own: side by side in the dock, "Camera extrinsics (by index)" was
    // cut to the width of a few letters.
    auto *scopeRows = new QGridLayout;
    scopeRows->setObjectName(QStringLiteral("extScopeRows"));
    scopeRows->setHorizontalSpacing(6);
    scopeRows->setVerticalSpacing(6);
    scopeRows->setColumnStretch(1, 1);
    extTypeLbl = roleLabel(extrinsicBox, "extTypeLbl", "作用域", "muted");
    extTypeCombo = narrowCombo(extrinsicBox, "extTypeCombo");
    extCamIndexLbl = roleLabel(extrinsicBox, "extCamIndexLbl", "目标相机", "muted");
    extCamCombo = narrowCombo(extrinsicBox, "extCamCombo");
    scopeRows->addWidget(extTypeLbl, 0, 0);
    scopeRows->addWidget(extTypeCombo, 0, 1);
    scopeRows->addWidget(extCamIndexLbl, 1, 0);
    scopeRows->addWidget(extCamCombo, 1, 1);
    box->addLayout(scopeRows);

    extTx = poseSpin(extrinsicBox, "extTx", 1000000, 2, 0.5);
    extTy = poseSpin(extrinsicBox, "extTy", 1000000, 2, 0.5);
    extTz = poseSpin(extrinsicBox, "extTz", 1000000, 2, 0.5);
    box->addLayout(poseRow(extrinsicBox, "extTransRow", "extTransLbl", "平移 (mm)",
                           {{"extTxLbl", "Tx", extTx}, {"extTyLbl", "Ty", extTy}, {"extTzLbl", "Tz", extTz}}));
    // Rz first: the rotation is applied X first, so the row reads in the order the matrix is written.
    extRz = poseSpin(extrinsicBox, "extRz", 360, 3, 0.1);
    extRy = poseSpin(extrinsicBox, "extRy", 360, 3, 0.1);
    extRx = poseSpin(extrinsicBox, "extRx", 360, 3, 0.1);
    box->addLayout(poseRow(extrinsicBox, "extRotRow", "extRotLbl", "旋转 (deg)",
                           {{"extRzLbl", "Rz", extRz}, {"extRyLbl", "Ry", extRy}, {"extRxLbl", "Rx", extRx}}));

    auto *actionRow = new QHBoxLayout;
    actionRow->setObjectName(QStringLiteral("extActionRow"));
    extResetBtn = button(extrinsicBox, "extResetBtn", "重置单位矩阵", "secondary", "把当前作用域的平移和旋转清零");
    extApplyBtn = button(extrinsicBox, "extApplyBtn", "下发当前外参", "primary", nullptr);
    actionRow->addWidget(extResetBtn);
    actionRow->addItem(new QSpacerItem(20, 1));
    actionRow->addWidget(extApplyBtn);
    box->addLayout(actionRow);

    extHint = roleLabel(extrinsicBox, "extHint",
                        "相机外参按基础相机编号分别保存；可逐项下发，或随参数一次下发全部外参。旋转顺序为 Rz·Ry·Rx。", "faint");
    extHint->setWordWrap(true);
    box->addWidget(extHint);
    pageLayout->addWidget(extrinsicBox);
    pageLayout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));

    connect(extGroundCalibBtn, &QPushButton::clicked, this, &Rq6ExtrinsicPage::groundCalibrationRequested);
    connect(extMultiCameraCalibBtn, &QPushButton::clicked, this, &Rq6ExtrinsicPage::multiCameraCalibrationRequested);
    // The enabled state changes before the signal goes out, so listeners find the camera selector
    // already matching the new scope and may still override it.
    connect(extTypeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        extCamCombo->setEnabled(index == 1);
        emit scopeChanged();
    });
    // Qt also reports the index going from -1 to 0 when the first entry enters an empty selector,
    // so code that fills it must block signals to avoid a scopeChanged.
    connect(extCamCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { emit scopeChanged(); });
    // valueChanged fires for setValue as well as for typing: loading a pose into the form emits
    // edited once for each field whose value changes, unless signals are blocked.
    for (QDoubleSpinBox *spin : {extTx, extTy, extTz, extRx, extRy, extRz})
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { emit edited(); });
    connect(extResetBtn, &QPushButton::clicked, this, &Rq6ExtrinsicPage::resetRequested);
    connect(extApplyBtn, &QPushButton::clicked, this, &Rq6ExtrinsicPage::deployRequested);

    extCamCombo->setEnabled(false);
    retranslate();
}

Rq6ExtrinsicPage::~Rq6ExtrinsicPage() = default;

// The tree pass comes first, then the texts set by hand: selector entries, camera tip and the
// deploy label, whose wording depends on the variant. Repeated calls keep the selections, but the
// closing releaseScope also lifts a lock put on the selectors.
void Rq6ExtrinsicPage::retranslate() {
    LanguageManager::retranslateTree(this);
    setItems(extTypeCombo, kScopeItems);
    setItems(groundDirCombo, kDirectionItems);
    extCamCombo->setToolTip(uiText(kCameraTip));

    // Variant 2 keeps the direction, ground calibration, pose editors, reset and deploy; any other
    // number counts as standard and shows the whole form.
    const bool standard = pageVariant != kStorageVariant;
    for (QWidget *w : std::initializer_list<QWidget *>{extTypeLbl, extTypeCombo, extCamIndexLbl, extCamCombo,
                                                       extEnableSwitch, extMultiCameraCalibBtn, extHint,
                                                       standardExtrinsicHint})
        w->setVisible(standard);
    extApplyBtn->setText(uiText(standard ? "下发当前外参" : "下发全局外参"));
    releaseScope();
}

void Rq6ExtrinsicPage::releaseScope() {
    const bool standard = pageVariant != kStorageVariant;
    extTypeCombo->setEnabled(standard);
    if (!standard) {
        // The storage-slot page only ever edits the global pose.
        const QSignalBlocker blocker(extTypeCombo);
        extTypeCombo->setCurrentIndex(0);
    }
    // Worked out here as well because setItems and the forced index 0 change the scope with
    // signals blocked, which bypasses the change handler.
    extCamCombo->setEnabled(standard && extTypeCombo->currentIndex() == 1);
}

} // namespace rq6ui
