// The view-correction panel of the top-view dialog: manual roll, pitch, yaw and height, levelling from the ground,
// and the reset to the calibrated world Z axis. Spinning a field folds its burst of changes into one recompute.
#include "editors/OverheadAnnotateDialog.h"

#include "app/i18n/LanguageManager.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Counted from the last change, not the first: edits at 0, 50 and 100 ms lead to one recompute at
// about 180 ms.
constexpr int kCorrectionDelayMs = 80;

// The range is symmetric, so a limit of 90 allows -90 to 90. The suffix is read as UTF-8, which
// the degree sign needs.
QDoubleSpinBox *makeCorrectionSpin(QWidget *parent, double limit, int decimals, double step, const char *suffix)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setRange(-limit, limit);
    spin->setDecimals(decimals);
    spin->setSingleStep(step);
    spin->setSuffix(QString::fromUtf8(suffix));
    // Without this, typing 12.5 would report each intermediate value, such as 1 and 12. Typed text
    // now counts when it is committed, while arrow and wheel steps still report at once.
    spin->setKeyboardTracking(false);
    spin->setValue(0.0);
    return spin;
}

} // namespace

// The signals are connected at the end, after the combo and the fields have their initial values,
// so building the panel starts no recompute. The widgets belong to the panel and the timer to the
// dialog.
QWidget *OverheadAnnotateDialog::buildCorrectionPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);

    correctionToggle = new QToolButton(panel);
    correctionToggle->setObjectName(QStringLiteral("overheadCorrectionToggle"));
    correctionToggle->setText(uiText("俯视视角校正（高级）"));
    correctionToggle->setCheckable(true);
    correctionToggle->setChecked(false);
    correctionToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    correctionToggle->setArrowType(Qt::RightArrow);
    correctionToggle->setProperty("role", QStringLiteral("statusTool"));
    correctionToggle->setToolTip(uiText("展开后可自动找平或手动微调俯视基准"));
    outer->addWidget(correctionToggle);

    correctionGroup = new QGroupBox(uiText("俯视视角校正"), panel);
    correctionGroup->setProperty("role", QStringLiteral("card"));
    auto *groupLayout = new QVBoxLayout(correctionGroup);
    groupLayout->setContentsMargins(6, 8, 6, 6);
    auto *form = new QFormLayout;
    // A field too wide beside its caption (the projection choice in the longer languages) goes under it: beside
    // it, it made the fixed-width dock scroll sideways.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    projectionCombo = new QComboBox(correctionGroup);
    // Each item's data must equal its position: autoLevelView looks for data 1, while
    // onProjectionModeChanged tests the index itself.
    projectionCombo->addItem(uiText("使用当前 Z 轴投影（默认）"), 0);
    projectionCombo->addItem(uiText("自动找平（重新估计地面）"), 1);
    projectionCombo->setCurrentIndex(0);
    projectionCombo->setToolTip(uiText("默认直接使用已经标定好的世界 Z 轴，不重新拟合地面"));
    form->addRow(uiText("投影基准"), projectionCombo);
    rxSpin = makeCorrectionSpin(correctionGroup, 90, 2, 0.1, " °");
    rySpin = makeCorrectionSpin(correctionGroup, 90, 2, 0.1, " °");
    rzSpin = makeCorrectionSpin(correctionGroup, 180, 2, 0.1, " °");
    heightSpin = makeCorrectionSpin(correctionGroup, 100000, 1, 1, " mm");
    form->addRow(QStringLiteral("Roll (Rx)"), rxSpin);
    form->addRow(QStringLiteral("Pitch (Ry)"), rySpin);
    form->addRow(QStringLiteral("Yaw (Rz)"), rzSpin);
    form->addRow(uiText("高度"), heightSpin);
    groupLayout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    autoLevelButton = new QPushButton(uiText("自动找平"), correctionGroup);
    autoLevelButton->setProperty("role", QStringLiteral("primary"));
    resetCorrectionButton = new QPushButton(uiText("恢复"), correctionGroup);
    resetCorrectionButton->setProperty("role", QStringLiteral("secondary"));
    for (QPushButton *button : {autoLevelButton, resetCorrectionButton}) {
        // In a QDialog, Enter pressed in a spin box could otherwise click one of these buttons as
        // the auto-default.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttons->addWidget(autoLevelButton, 1);
    buttons->addWidget(resetCorrectionButton);
    groupLayout->addLayout(buttons);

    correctionLabel = new QLabel(
        uiText("默认使用当前世界 Z 轴投影；切换自动找平后才重新估计地面；确定时同步全局外参和库位坐标"),
        correctionGroup);
    correctionLabel->setWordWrap(true);
    correctionLabel->setProperty("role", QStringLiteral("faint"));
    groupLayout->addWidget(correctionLabel);
    // Hidden by hand to match the unchecked toggle, because toggled is emitted only when the state
    // changes.
    correctionGroup->hide();
    outer->addWidget(correctionGroup);

    correctionTimer = new QTimer(this);
    correctionTimer->setSingleShot(true);
    correctionTimer->setInterval(kCorrectionDelayMs);
    connect(correctionTimer, &QTimer::timeout, this, &OverheadAnnotateDialog::applyPendingCorrection);

    connect(correctionToggle, &QToolButton::toggled, this, [this](bool shown) {
        correctionGroup->setVisible(shown);
        correctionToggle->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    });
    for (QDoubleSpinBox *spin : {rxSpin, rySpin, rzSpin, heightSpin}) {
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &OverheadAnnotateDialog::onCorrectionEdited);
        // Leaving a field applies now; the pending timer would only repeat the same recompute.
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this] {
            correctionTimer->stop();
            applyPendingCorrection();
        });
    }
    connect(projectionCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &OverheadAnnotateDialog::onProjectionModeChanged);
    connect(autoLevelButton, &QPushButton::clicked, this, &OverheadAnnotateDialog::autoLevelView);
    connect(resetCorrectionButton, &QPushButton::clicked, this, &OverheadAnnotateDialog::resetViewCorrection);
    return panel;
}

// Guards both the edit slot and the delayed apply. It is false while updatingCorrectionSpins is
// set, so a field changed under that flag does not come back as a user's edit, and also without a
// recompute function or before all four fields exist.
bool OverheadAnnotateDialog::correctionFieldsReady() const
{
    return !updatingCorrectionSpins && viewRecompute && rxSpin && rySpin && rzSpin && heightSpin;
}

void OverheadAnnotateDialog::onCorrectionEdited()
{
    if (!correctionFieldsReady())
        return;
    // Calling start on a running timer restarts it, which is what folds a burst into one
    // recompute.
    if (correctionTimer)
        correctionTimer->start();
    else
        applyPendingCorrection();
}

// Runs from the timer and from editingFinished. The guard is checked again here because the state
// may have changed since the edit that started the timer.
void OverheadAnnotateDialog::applyPendingCorrection()
{
    if (!correctionFieldsReady())
        return;
    // Starting from a copy keeps what has no field in the panel, such as the pivot; only the three
    // angles and the height are replaced.
    OverheadViewCorrection next = correction;
    next.rx = rxSpin->value();
    next.ry = rySpin->value();
    next.rz = rzSpin->value();
    next.offsetZ = heightSpin->value();
    applyViewCorrection(next, false);
}

// Reached from the button and from choosing the second projection item. The leveller works on a
// copy of the correction, which is applied only on success, so a failed attempt leaves the current
// one as it was.
void OverheadAnnotateDialog::autoLevelView()
{
    if (!viewRecompute || !autoLeveler) {
        if (correctionLabel)
            correctionLabel->setText(uiText("当前点云没有可用的自动找平数据"));
        return;
    }
    if (projectionCombo && projectionCombo->currentData().toInt() != 1) {
        const int levelIndex = projectionCombo->findData(1);
        if (levelIndex >= 0) {
            // Moving the combo would otherwise emit currentIndexChanged, and
            // onProjectionModeChanged would call this method a second time inside the first.
            const QSignalBlocker blocker(projectionCombo);
            projectionCombo->setCurrentIndex(levelIndex);
        }
    }
    OverheadViewCorrection next = correction;
    QString message;
    if (autoLevelButton)
        autoLevelButton->setEnabled(false);
    const bool levelled = autoLeveler(next, message);
    if (autoLevelButton)
        autoLevelButton->setEnabled(true);
    if (levelled) {
        // Applied before the label is written, so the leveller's message is the last text set. An
        // empty message leaves the label alone here, whereas a failure without one shows a fixed
        // hint.
        applyViewCorrection(next, true);
        if (!message.isEmpty() && correctionLabel)
            correctionLabel->setText(LanguageManager::translate(message));
    } else if (correctionLabel) {
        correctionLabel->setText(message.isEmpty() ? uiText("自动找平失败，请在侧视图中手动调整")
                                                   : LanguageManager::translate(message));
    }
}

// Keeps the pivot and leaves the other members at their defaults: with rx 5 and pivot (100, 200,
// 0), the result has the default rx and the same pivot.
OverheadViewCorrection OverheadAnnotateDialog::zeroCorrectionAtPivot() const
{
    OverheadViewCorrection zero;
    zero.pivotX = correction.pivotX;
    zero.pivotY = correction.pivotY;
    zero.pivotZ = correction.pivotZ;
    return zero;
}

// Applies the same correction as choosing the first projection item, but writes no label text
// itself.
void OverheadAnnotateDialog::resetViewCorrection()
{
    if (!viewRecompute)
        return;
    applyViewCorrection(zeroCorrectionAtPivot(), true);
}

// When index 1 arrives, the combo already shows the levelling item, so autoLevelView does not move
// it again. Other values, such as the -1 Qt reports when nothing is selected, are ignored.
void OverheadAnnotateDialog::onProjectionModeChanged(int index)
{
    if (!viewRecompute)
        return;
    if (index == 0) {
        applyViewCorrection(zeroCorrectionAtPivot(), true);
        if (correctionLabel)
            correctionLabel->setText(uiText("当前使用已经标定好的世界 Z 轴投影，不重新拟合地面"));
    } else if (index == 1) {
        autoLevelView();
    }
}
