#pragma once
// The six-face box editor as an embeddable widget: the GL canvas with the cloud and the box, a banner, and a side card
// with the six bounds, the box size and the fit, restore and reset-view buttons. It never talks to a center: callers
// give it a cloud and a start box and read the box back through the box-changed callback.
#include "editors/DepthBox3D.h"
#include "live/render/ColorCloudFwd.h"

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class DepthBoxGlCanvas;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;

class DepthBoxEditorWidget : public QWidget {
public:
    explicit DepthBoxEditorWidget(QWidget *parent = nullptr);

    void setCloud(const tarNel::ColorCloudPtr &cloud);
    // The box becomes user-set (later clouds leave it alone) and the restore box.
    void setBox(const DepthBox3D &box);
    DepthBox3D box() const;
    void setPointSize(float pixels);
    void setDisplayLeafSize(float millimetres);
    // Ignored when the text is blank.
    void setHint(const QString &text);
    // Compact: only the canvas, without the banner and the side card.
    void setCompactMode(bool compact);
    void setBoxChangedCallback(std::function<void(const DepthBox3D &)> callback);
    void setPreviewBoxes(const std::vector<DepthBoxPreview> &boxes);
    void setPreviewMode(bool on);
    bool isDragging() const;

    DepthBoxGlCanvas *canvas() const { return m_canvas; }
    // Spin boxes in the order minX, maxX, minY, maxY, minZ, maxZ.
    QDoubleSpinBox *axisSpin(int index) const { return m_spins.at(static_cast<std::size_t>(index)); }

    void syncFromBox(const DepthBox3D &box);
    void onAxisSpinChanged();
    void onFitClicked();
    void onRestoreClicked();
    void onResetViewClicked();

private:
    QDoubleSpinBox *createAxisSpin();

    DepthBoxGlCanvas *m_canvas = nullptr;
    QLabel *m_banner = nullptr;
    QFrame *m_sideCard = nullptr;
    std::array<QDoubleSpinBox *, 6> m_spins{};
    QLabel *m_sizeLabel = nullptr;
    QPushButton *m_fitButton = nullptr;
    QPushButton *m_restoreButton = nullptr;
    QPushButton *m_resetViewButton = nullptr;
    QLabel *m_noteLabel = nullptr;
    bool m_updatingFields = false;
    std::function<void(const DepthBox3D &)> m_boxChanged;
};
