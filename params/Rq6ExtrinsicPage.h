#pragma once

// The extrinsic page of an algorithm's host: the frame direction and the two calibrations, the switch that sends
// the poses with every parameter deploy, the scope (global or one base camera), the pose editors in mm and degrees,
// and reset and deploy. The page only reports what the engineer does; the window keeps the poses and decides.

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace rq6ui {

class Rq6ToggleSwitch;

class Rq6ExtrinsicPage : public QWidget {
    Q_OBJECT

public:
    // 0 generic, 1 volume, 2 storage slots (global pose only), 3 depalletizing.
    explicit Rq6ExtrinsicPage(int variant, QWidget *parent = nullptr);
    ~Rq6ExtrinsicPage() override;

    int variant() const { return pageVariant; }
    // Texts again in the current language, and what the variant shows.
    void retranslate();
    // The scope selectors as the variant offers them: the storage-slot page edits the global pose only, the others
    // choose the scope and, for a per-camera scope, the camera. Undoes a lock the window put on them.
    void releaseScope();

    // The form; other parts of the window read and set it directly.
    QComboBox *groundDirCombo = nullptr;
    QPushButton *extMultiCameraCalibBtn = nullptr;
    QPushButton *extGroundCalibBtn = nullptr;
    QLabel *standardExtrinsicHint = nullptr;
    QGroupBox *extrinsicBox = nullptr;
    Rq6ToggleSwitch *extEnableSwitch = nullptr;
    QLabel *extTypeLbl = nullptr;
    QComboBox *extTypeCombo = nullptr;
    QLabel *extCamIndexLbl = nullptr;
    QComboBox *extCamCombo = nullptr;
    QDoubleSpinBox *extTx = nullptr;
    QDoubleSpinBox *extTy = nullptr;
    QDoubleSpinBox *extTz = nullptr;
    QDoubleSpinBox *extRx = nullptr;
    QDoubleSpinBox *extRy = nullptr;
    QDoubleSpinBox *extRz = nullptr;
    QPushButton *extResetBtn = nullptr;
    QPushButton *extApplyBtn = nullptr;
    QLabel *extHint = nullptr;

signals:
    void groundCalibrationRequested();
    void multiCameraCalibrationRequested();
    void scopeChanged();
    void edited();
    void resetRequested();
    void deployRequested();

private:
    int pageVariant = 0;
};

class VolumeExtrinsicPage : public Rq6ExtrinsicPage {
    Q_OBJECT
public:
    explicit VolumeExtrinsicPage(QWidget *parent = nullptr) : Rq6ExtrinsicPage(1, parent) {}
};

class TallyformExtrinsicPage : public Rq6ExtrinsicPage {
    Q_OBJECT
public:
    explicit TallyformExtrinsicPage(QWidget *parent = nullptr) : Rq6ExtrinsicPage(2, parent) {}
};

class SkidlensExtrinsicPage : public Rq6ExtrinsicPage {
    Q_OBJECT
public:
    explicit SkidlensExtrinsicPage(QWidget *parent = nullptr) : Rq6ExtrinsicPage(3, parent) {}
};

} // namespace rq6ui
