/*
 * Puts a 3D canvas beside a card of six number fields and keeps both on one box. The box lives in
 * the canvas's editor object: edits from the fields, the buttons or callers go there, and its
 * change notification comes back to refresh the fields and size text and then tell the owner's
 * callback. While the fields are being refreshed their own change handler is held off, so a
 * refresh does not become a new edit.
 */
#include "editors/DepthBoxEditorWidget.h"

#include "app/i18n/LanguageManager.h"
#include "editors/DepthBoxGlCanvas.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QLabel *roleLabel(const QString &text, const char *role, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QString::fromLatin1(role));
    return label;
}

} // namespace

DepthBoxEditorWidget::DepthBoxEditorWidget(QWidget *parent) : QWidget(parent) {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(9);

    m_banner = roleLabel(uiText("拖动六个方向圆点调整 XYZ 边界；空白处左键旋转，Shift+左键或中键平移。"), "bannerMuted", this);
    m_banner->setWordWrap(true);
    // Hints name templates and slots from stored documents; a name is never markup.
    m_banner->setTextFormat(Qt::PlainText);
    root->addWidget(m_banner);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    root->addLayout(row, 1);
    m_canvas = new DepthBoxGlCanvas(this);
    row->addWidget(m_canvas, 1);

    m_sideCard = new QFrame(this);
    m_sideCard->setProperty("role", QStringLiteral("card"));
    m_sideCard->setMinimumWidth(270);
    m_sideCard->setMaximumWidth(320);
    row->addWidget(m_sideCard);
    auto *card = new QVBoxLayout(m_sideCard);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(10);
    card->addWidget(roleLabel(uiText("检测区域边界"), "headTitle", m_sideCard));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    grid->addWidget(new QLabel(uiText("轴"), m_sideCard), 0, 0);
    grid->addWidget(new QLabel(uiText("最小面"), m_sideCard), 0, 1);
    grid->addWidget(new QLabel(uiText("最大面"), m_sideCard), 0, 2);
    const char *const axes[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        auto *name = new QLabel(QString::fromLatin1(axes[axis]), m_sideCard);
        name->setAlignment(Qt::AlignCenter);
        grid->addWidget(name, axis + 1, 0);
        // Even slots hold minima and odd slots maxima, matching the face order of DepthBox3D: Z is
        // axis 2 and fills slots 4 and 5 in grid row 3. Both filling and reading the fields rely
        // on this order.
        m_spins[static_cast<std::size_t>(2 * axis)] = createAxisSpin();
        m_spins[static_cast<std::size_t>(2 * axis + 1)] = createAxisSpin();
        grid->addWidget(m_spins[static_cast<std::size_t>(2 * axis)], axis + 1, 1);
        grid->addWidget(m_spins[static_cast<std::size_t>(2 * axis + 1)], axis + 1, 2);
    }
    card->addLayout(grid);

    m_sizeLabel = roleLabel(QString(), "faint", m_sideCard);
    m_sizeLabel->setWordWrap(true);
    card->addWidget(m_sizeLabel);
    m_fitButton = new QPushButton(uiText("按点云范围生成框"), m_sideCard);
    m_fitButton->setToolTip(uiText("使用去除少量离群点后的点云范围重新生成检测框"));
    card->addWidget(m_fitButton);
    m_restoreButton = new QPushButton(uiText("恢复打开时边界"), m_sideCard);
    card->addWidget(m_restoreButton);
    m_resetViewButton = new QPushButton(uiText("重置视角"), m_sideCard);
    card->addWidget(m_resetViewButton);
    card->addStretch(1);
    m_noteLabel = roleLabel(
        uiText("框为轴对齐 XYZ 区域。编辑模式使用更大的渲染下采样并降低点云不透明度，完成后写回的仍是精确边界值。"),
        "faint", m_sideCard);
    m_noteLabel->setWordWrap(true);
    card->addWidget(m_noteLabel);

    for (QDoubleSpinBox *spin : m_spins)
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] { onAxisSpinChanged(); });
    connect(m_fitButton, &QPushButton::clicked, this, [this] { onFitClicked(); });
    connect(m_restoreButton, &QPushButton::clicked, this, [this] { onRestoreClicked(); });
    connect(m_resetViewButton, &QPushButton::clicked, this, [this] { onResetViewClicked(); });
    // Registered only once the fields and size label exist, since syncFromBox writes to them. The
    // direct call that follows shows the box the editor object already holds.
    m_canvas->editor().setBoxChangedNotification([this](const DepthBox3D &box) { syncFromBox(box); });
    syncFromBox(m_canvas->editor().box());
}

QDoubleSpinBox *DepthBoxEditorWidget::createAxisSpin() {
    auto *spin = new QDoubleSpinBox(m_sideCard);
    // A spin box clamps to its range and rounds to its decimals, so a bound of 12.34 shows as
    // 12.3.
    spin->setRange(-kDepthBoxEditorLimitMm, kDepthBoxEditorLimitMm);
    spin->setDecimals(1);
    spin->setSingleStep(5.0);
    spin->setSuffix(QStringLiteral(" mm"));
    spin->setMinimumWidth(132);
    return spin;
}

void DepthBoxEditorWidget::setCloud(const tarNel::ColorCloudPtr &cloud) { m_canvas->setCloud(cloud); }

void DepthBoxEditorWidget::setBox(const DepthBox3D &box) {
    m_canvas->editor().setBox(box);
    m_canvas->repaintOverlay();
}

DepthBox3D DepthBoxEditorWidget::box() const { return m_canvas->editor().box(); }

void DepthBoxEditorWidget::setPointSize(float pixels) { m_canvas->setPointSize(pixels); }

void DepthBoxEditorWidget::setDisplayLeafSize(float millimetres) { m_canvas->setDisplayLeafSize(millimetres); }

// Blank text leaves the banner as it is, so a caller without a hint keeps the mouse help.
void DepthBoxEditorWidget::setHint(const QString &text) {
    if (text.trimmed().isEmpty()) return;
    m_banner->setText(text);
}

// Hidden fields are still refreshed by syncFromBox, so they are current when the card is shown
// again.
void DepthBoxEditorWidget::setCompactMode(bool compact) {
    m_banner->setVisible(!compact);
    m_sideCard->setVisible(!compact);
}

// Replaces any earlier callback without calling the new one; its first call comes with the next
// syncFromBox.
void DepthBoxEditorWidget::setBoxChangedCallback(std::function<void(const DepthBox3D &)> callback) {
    m_boxChanged = std::move(callback);
}

void DepthBoxEditorWidget::setPreviewBoxes(const std::vector<DepthBoxPreview> &boxes) {
    m_canvas->editor().setPreviewBoxes(boxes);
    m_canvas->repaintOverlay();
}

// Disabling the card stops user input to its fields and buttons, the view reset included, but
// setBox still works from code.
void DepthBoxEditorWidget::setPreviewMode(bool on) {
    m_canvas->setPreviewMode(on);
    m_sideCard->setEnabled(!on);
}

bool DepthBoxEditorWidget::isDragging() const { return m_canvas->editor().isDragging(); }

void DepthBoxEditorWidget::syncFromBox(const DepthBox3D &box) {
    m_updatingFields = true;
    const double bounds[6] = {box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ};
    for (std::size_t i = 0; i < m_spins.size(); ++i) {
        // Without a guard, setValue on the first changed field would run onAxisSpinChanged and
        // send back one new bound mixed with old ones. The blocker silences the signal, and the
        // flag makes the handler return at once.
        const QSignalBlocker blocker(m_spins[i]);
        m_spins[i]->setValue(bounds[i]);
    }
    m_updatingFields = false;
    // Normalising keeps the shown size positive: a minX of 100 with a maxX of 40 reads 60 mm, and
    // equal bounds read 1 mm.
    const DepthBoxPoint s = box.normalized().size();
    m_sizeLabel->setText(uiText("当前尺寸\nX %1 mm\nY %2 mm\nZ %3 mm")
                             .arg(s.x, 0, 'f', 1)
                             .arg(s.y, 0, 'f', 1)
                             .arg(s.z, 0, 'f', 1));
    // Runs last, so the owner finds the fields and size text already refreshed. It receives the
    // box as passed in, not the rounded field values.
    if (m_boxChanged) m_boxChanged(box);
}

void DepthBoxEditorWidget::onAxisSpinChanged() {
    if (m_updatingFields) return;
    // Whichever field changed, all six are read and handed over together. A minimum above its
    // maximum is passed on as typed, with no reordering here.
    DepthBox3D typed;
    typed.minX = m_spins[0]->value();
    typed.maxX = m_spins[1]->value();
    typed.minY = m_spins[2]->value();
    typed.maxY = m_spins[3]->value();
    typed.minZ = m_spins[4]->value();
    typed.maxZ = m_spins[5]->value();
    m_canvas->editor().setTypedBox(typed);
    m_canvas->repaintOverlay();
}

void DepthBoxEditorWidget::onFitClicked() {
    if (m_canvas->editor().applyFitBox()) m_canvas->repaintOverlay();
}

void DepthBoxEditorWidget::onRestoreClicked() {
    m_canvas->editor().restore();
    m_canvas->repaintOverlay();
}

void DepthBoxEditorWidget::onResetViewClicked() {
    // With no points to frame, the button still gives a defined view by choosing the oblique
    // preset.
    if (m_canvas->hasCloudPoints())
        m_canvas->resetView();
    else
        m_canvas->setViewPreset(DepthBoxInteraction::ObliquePreset);
}
