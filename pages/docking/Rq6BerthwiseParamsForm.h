/*
 * Holds plain pointers to the widgets and layouts of the docking parameter form, all null until
 * setupUi fills them. They do not own anything: the editor passed to setupUi becomes the Qt
 * ancestor of the widgets and deletes them, so no pointer may be used after the editor is gone.
 * Forward declarations suffice for the pointers, and a source that calls into a widget includes
 * its Qt header itself. A widget's member name is also its object name, so rename both together.
 */
#pragma once

// The docking parameter editor's form, written by hand in the shape a designer file would generate: every widget
// by its object name, laid out as one column of group boxes. The editor's constructor then moves the groups onto
// its two tab pages.

class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

namespace Ui {

// Shares its name with the editor class in namespace rq6ui, which owns one instance and hands it
// out through ui() as a const reference. That const covers the pointers, not the widgets behind
// them, so a caller can still change a control.
class Rq6BerthwiseParams {
public:
    QVBoxLayout *rootLayout = nullptr;
    QHBoxLayout *headerRow = nullptr;
    QLabel *stateLabel = nullptr;

    QGroupBox *modelBox = nullptr;
    QGridLayout *modelGrid = nullptr;
    QLabel *modelPathLabel = nullptr;
    QLineEdit *modelPath = nullptr;
    QLabel *contentLongEdgeLabel = nullptr;
    QComboBox *contentLongEdge = nullptr;
    QLabel *contentLongEdgeHint = nullptr;

    QGroupBox *berthwiseInstallationBox = nullptr;
    QGridLayout *berthwiseInstallationLayout = nullptr;
    QLabel *berthwiseOrientationLabel = nullptr;
    QComboBox *berthwiseOrientation = nullptr;
    QLabel *rotationCenterDistanceLabel = nullptr;
    QDoubleSpinBox *rotationCenterDistance = nullptr;

    QGroupBox *calibrationBox = nullptr;
    QVBoxLayout *calibrationLayout = nullptr;
    // Kept as the base class, so users of the form do not depend on the concrete flow layout.
    QLayout *calibrationToolbar = nullptr;
    QPushButton *calibrationSettingsButton = nullptr;
    QPushButton *calibrationRestartButton = nullptr;
    // The near and far members mirror each other, and one table in setupUi fills both sets; a part
    // added to one step needs its partner in the other.
    QFrame *calibrationNearStep = nullptr;
    QGridLayout *calibrationNearLayout = nullptr;
    QLabel *calibrationNearNumber = nullptr;
    QLabel *calibrationNearTitle = nullptr;
    QLabel *calibrationNearStatus = nullptr;
    QLabel *calibrationNearHint = nullptr;
    // The button of the near step, although its name does not say so.
    QPushButton *calibrateButton = nullptr;
    QFrame *calibrationFarStep = nullptr;
    QGridLayout *calibrationFarLayout = nullptr;
    QLabel *calibrationFarNumber = nullptr;
    QLabel *calibrationFarTitle = nullptr;
    QLabel *calibrationFarStatus = nullptr;
    QLabel *calibrationFarHint = nullptr;
    QPushButton *calibrationFarButton = nullptr;
    QLabel *calibrationStatus = nullptr;
    QPushButton *calibrationResetCameraExtrinsicsButton = nullptr;
    QPushButton *calibrationApplyButton = nullptr;
    QPushButton *calibrationCancelButton = nullptr;

    QGroupBox *berthwiseExtrinsicBox = nullptr;
    QGridLayout *berthwiseExtrinsicLayout = nullptr;
    QLabel *berthwiseExtrinsicHint = nullptr;
    QLabel *berthwiseExtRxLabel = nullptr, *berthwiseExtRyLabel = nullptr, *berthwiseExtRzLabel = nullptr;
    QLabel *berthwiseExtTxLabel = nullptr, *berthwiseExtTyLabel = nullptr, *berthwiseExtTzLabel = nullptr;
    // Rx, Ry and Rz are pitch, yaw and roll in degrees; Tx, Ty and Tz are the lateral, height and
    // front-to-back offsets in millimetres.
    QDoubleSpinBox *berthwiseExtRx = nullptr, *berthwiseExtRy = nullptr, *berthwiseExtRz = nullptr;
    QDoubleSpinBox *berthwiseExtTx = nullptr, *berthwiseExtTy = nullptr, *berthwiseExtTz = nullptr;
    QHBoxLayout *berthwiseExtrinsicActions = nullptr;
    QPushButton *berthwiseExtResetButton = nullptr;

    QGroupBox *compensationBox = nullptr;
    QGridLayout *compensationGrid = nullptr;
    QLabel *forkInsertLabel = nullptr;
    QDoubleSpinBox *forkInsert = nullptr;
    QLabel *forkAngleLabel = nullptr;
    QDoubleSpinBox *forkAngle = nullptr;
    QLabel *compensationHint = nullptr;

    QGroupBox *rangeBox = nullptr;
    QGridLayout *rangeGrid = nullptr;
    // The only inputs here without label members of their own; each min and max pair shares a grid
    // row.
    QDoubleSpinBox *minX = nullptr, *maxX = nullptr, *minZ = nullptr, *maxZ = nullptr;

    QGroupBox *recognitionBox = nullptr;
    QGridLayout *recognitionGrid = nullptr;
    // Empty text means that the default applies, so test for it before converting to a number.
    QLineEdit *minAcceptScore = nullptr, *maxFrontNormalAngle = nullptr, *minPalletWidth = nullptr,
              *minPalletHeight = nullptr, *legHeightMinRatio = nullptr, *legHeightMaxRatio = nullptr,
              *frontPlaneDistance = nullptr, *minBeamCoverage = nullptr;
    QLabel *minAcceptScoreLabel = nullptr, *maxFrontNormalAngleLabel = nullptr, *minPalletWidthLabel = nullptr,
           *minPalletHeightLabel = nullptr, *legHeightMinRatioLabel = nullptr, *legHeightMaxRatioLabel = nullptr,
           *frontPlaneDistanceLabel = nullptr, *minBeamCoverageLabel = nullptr;

    QHBoxLayout *actions = nullptr;
    QPushButton *fetchButton = nullptr;
    // Not a QObject: it has no name or parent, and the `actions` layout deletes it.
    QSpacerItem *actionsSpacer = nullptr;
    QPushButton *deployButton = nullptr;

    void setupUi(QWidget *editor);
};

} // namespace Ui
