/*
 * Modal dialog for the point size and voxel downsampling of the cloud display. The constructor
 * fills the controls from the current values, and the caller reads the choice back through the
 * getters. A leaf size of 0 stands for downsampling switched off, both on the way in and on the
 * way out.
 */
#include "app/CloudRenderSettingsDialog.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace rq6ui {

namespace {
} // namespace

CloudRenderSettingsDialog::CloudRenderSettingsDialog(int pointSize, int leafSize, QWidget *parent) : QDialog(parent) {
    setModal(true);
    setWindowTitle(tr_("点云渲染设置"));
    setMinimumWidth(440);
    auto *layout = new QVBoxLayout(this);

    auto *note = new QLabel(
        tr_("设置同时作用于深度点云和结果点云。渲染下采样只减少显示点数，不会修改算法输入、原始缓存或导出数据。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto *grid = new QGridLayout;
    pointSpin = new QSpinBox(this);
    pointSpin->setObjectName(QStringLiteral("renderPointSizeSpin"));
    // setValue keeps to this range, so a size of 20 passed in shows as 12.
    pointSpin->setRange(1, 12);
    pointSpin->setSuffix(QStringLiteral(" px"));
    pointSpin->setValue(pointSize);
    pointSpin->setToolTip(tr_("屏幕上的点直径；数值越大，点云看起来越密。"));
    grid->addWidget(new QLabel(tr_("点大小"), this), 0, 0);
    grid->addWidget(pointSpin, 0, 1);

    modeCombo = new QComboBox(this);
    modeCombo->setObjectName(QStringLiteral("renderDownsampleCombo"));
    // The item data, not the translated text or the index, tells the getter and the enabling below
    // whether downsampling is on.
    modeCombo->addItem(tr_("关闭（显示全部点）"), false);
    modeCombo->addItem(tr_("体素下采样"), true);
    modeCombo->setCurrentIndex(leafSize > 0 ? 1 : 0);
    grid->addWidget(new QLabel(tr_("渲染下采样"), this), 1, 0);
    grid->addWidget(modeCombo, 1, 1);

    leafSpin = new QSpinBox(this);
    leafSpin->setObjectName(QStringLiteral("renderLeafSizeSpin"));
    // Set before the value: a spin box starts with the range 0 to 99, which would cut a leaf size
    // of 500 to 99.
    leafSpin->setRange(1, 1000);
    leafSpin->setSingleStep(5);
    leafSpin->setSuffix(QStringLiteral(" mm"));
    // With downsampling off (0) the box is prefilled with 30, so switching it on starts from a
    // usable edge length.
    leafSpin->setValue(leafSize >= 1 ? leafSize : 30);
    leafSpin->setToolTip(tr_("体素边长越大，显示点数越少，渲染越流畅。"));
    grid->addWidget(new QLabel(tr_("体素边长"), this), 2, 0);
    grid->addWidget(leafSpin, 2, 1);
    layout->addLayout(grid);

    const auto followMode = [this] { leafSpin->setEnabled(modeCombo->currentData().toBool()); };
    connect(modeCombo, qOverload<int>(&QComboBox::currentIndexChanged), leafSpin, followMode);
    // The index was set before the connection existed, so the initial enabled state has to be
    // applied by hand.
    followMode();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int CloudRenderSettingsDialog::pointSize() const { return pointSpin->value(); }

// The disabled spin box keeps its number, so the mode must be asked first: off with 30 in the box
// returns 0, not 30.
int CloudRenderSettingsDialog::leafSize() const { return modeCombo->currentData().toBool() ? leafSpin->value() : 0; }

QString cloudRenderSettingsLogLine(int pointSize, int leafSize) {
    // Leaf size 30 reads "30 mm"; 0 gives the translated text for the off state.
    const QString sampling = leafSize < 1 ? LanguageManager::switchStateText(false) : QStringLiteral("%1 mm").arg(leafSize);
    return fillPlaceholders(tr_("点云渲染设置已保存：点大小 %1 px，下采样 %2"), {QString::number(pointSize), sampling});
}

} // namespace rq6ui
