#pragma once

// The top-view editor: places storage slots ("库位") or volume regions ("检测区域") as boxes on a top view of the
// world cloud. It never talks to a center; the owner builds it, sets it up (configureStorageMode, takenNames,
// setCorrectionPivot), shows it modeless, and on Accepted reads `boxes` and `correction`. The three callbacks run
// synchronously on the GUI thread and only when set. Boxes are also kept in the uncorrected world frame
// (`worldBoxes`), so a view correction never moves what a box encloses.

#include "editors/OverheadCanvas.h"
#include "editors/OverheadEditorParts.h"
#include "editors/OverheadGeometry.h"
#include "editors/OverheadRecords.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;

struct OverheadUndoSnapshot {
    std::vector<OverheadBox> boxes;
    std::vector<int> selection;  // box indices, current box last
};

struct OverheadColor {
    int r = 255;
    int g = 120;
    int b = 0;
};

// The five volume region colours by position (entry min(position, 4)).
OverheadColor overheadVolumeColor(int position);
// A volume region name: a canonical decimal integer from 1 to 2147483647 (no sign, spaces or leading zeros).
bool isOverheadRegionId(const QString &name);

class OverheadAnnotateDialog : public QDialog {
    Q_OBJECT

public:
    using SideViewRenderer = std::function<QImage(const OverheadBox &, bool)>;
    using ViewRecompute = std::function<OverheadViewData(const OverheadViewCorrection &)>;
    using AutoLeveler = std::function<bool(OverheadViewCorrection &, QString &)>;
    // A warning box (title, text); replaceable so that tests and scripted runs answer it.
    using WarningBox = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

    OverheadAnnotateDialog(QWidget *parent, const QImage &topView, double xMin, double xMax, double yMin,
                           double yMax, const std::vector<OverheadBox> &boxes, double defaultZMin, double defaultZMax,
                           OverheadColor defaultColor, const QString &targetNoun, SideViewRenderer sideViewRenderer,
                           ViewRecompute viewRecompute, AutoLeveler autoLeveler);
    ~OverheadAnnotateDialog() override;

    // Storage-slot set-up: the model's detection classes (id, name) and the default rule of slots without one.
    void configureStorageMode(const QList<QPair<int, QString>> &classes, int defaultMode);
    void setCorrectionPivot(double x, double y, double z);
    // Point size and display leaf of the 2D and 3D views and the side profiles.
    void setRenderSettings(int pointSize, int leaf);
    // Applies a correction: the boxes are re-derived from their world corners and the owner's recompute gives the
    // new view. Does nothing without a recompute callback or when the boxes cannot be re-derived.
    void applyViewCorrection(const OverheadViewCorrection &next, bool updateFields);

    static void setWarningBox(WarningBox box);

    // Boxes or a view correction changed since the dialog opened, and not handed back by OK.
    bool hasUnsavedChanges() const;
    // Asked before Escape or the close button throws such changes away; true closes. Unset: closes.
    std::function<bool(QWidget *dialog)> mayDiscardEdits;

    // Read by the owner.
    std::vector<OverheadBox> boxes;
    OverheadViewCorrection correction;
    QStringList takenNames;
    OverheadCanvas *canvas = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

public slots:
    void reject() override;

private slots:
    void onSelectionChanged();
    void onCanvasModified();
    void onBoxGeometriesEdited(const QVector<int> &indices);
    void onBoxesInserted(int first, int count);
    void onBoxesRemoved(const QVector<int> &indices);
    void toggleBatchCreate();
    void cancelBatchCreate();
    void onBatchParamChanged();
    void onCellSizeEdited();
    void updateCellSizeSpins();
    void onListRowChanged(int row);
    void onEditModeChanged(int index);
    void syncDepthEditorFromSelection();
    void syncDepthPreviewMode();
    void onDepthBoxChanged(const OverheadEditorBox &box);
    void refreshDepthEditorCloud();
    void onCorrectionEdited();
    void applyPendingCorrection();
    void autoLevelView();
    void resetViewCorrection();
    void onProjectionModeChanged(int index);

private:
    friend struct OverheadAnnotateDialogProbe;

    void buildWindow(double defaultZMin, double defaultZMax);
    QWidget *buildLeftArea();
    QWidget *buildRightDock(double defaultZMin, double defaultZMax);
    QWidget *buildBatchPanel();
    void placeWindow();
    int currentIndex() const;
    int effectiveMode(const OverheadBox &box) const;
    QString noun() const;
    QString boxRowText(const OverheadBox &box) const;
    void warn(const QString &title, const QString &text);

    void commitNameEdit(bool reportNoSelection);
    void applyBoundSpinsToSelection();
    void onZBoundsEdited();
    void onTableSelectionChanged();
    void onClassToggled(int classId, bool on);
    void sideViewTimerStep();
    void recordUndoStep();
    void captureUndoBaseline();
    void undoLastEdit();
    void applyVolumePalette();
    void onAccept();
    void setDialogFullScreen(bool on);
    void setCanvasFullScreen(bool on);
    void warnBoxLimitAtOpen();
    void warnBoxLimit(int maximum);
    void retranslate();
    void rebuildWorldBoxes();
    void refreshSideViews();
    void refreshSelectedBoxFields();
    void rebuildBoxTable();
    void onDeleteRowClicked(QTableWidgetItem *item);
    void setBatchUiActive(bool active);
    void applyEditModeUi();
    void syncSemanticToggle();
    void onSemanticToggled(bool on);
    void openBatchHeightDialog();
    QWidget *buildCorrectionPanel(QWidget *parent);
    bool correctionFieldsReady() const;
    OverheadViewCorrection zeroCorrectionAtPivot() const;
    QString defaultHintText() const;
    void retranslateOwnTexts();

    std::unique_ptr<OverheadClassPanel> classSelector;
    QCheckBox *semanticToggle = nullptr;
    QWidget *storageToolsPanel = nullptr;
    QPushButton *batchHeightButton = nullptr;
    int defaultMode = 2;
    bool storageMode = false;
    QTableWidget *boxTable = nullptr;
    QButtonGroup *editModeGroup = nullptr;
    QPushButton *editModeButton = nullptr;
    QPushButton *addModeButton = nullptr;
    QLabel *modeHintLabel = nullptr;
    QLineEdit *nameEdit = nullptr;
    QDoubleSpinBox *xMinSpin = nullptr;
    QDoubleSpinBox *xMaxSpin = nullptr;
    QDoubleSpinBox *yMinSpin = nullptr;
    QDoubleSpinBox *yMaxSpin = nullptr;
    QDoubleSpinBox *zMinSpin = nullptr;
    QDoubleSpinBox *zMaxSpin = nullptr;
    QSpinBox *batchRowsSpin = nullptr;
    QSpinBox *batchColsSpin = nullptr;
    QDoubleSpinBox *cellWidthSpin = nullptr;
    QDoubleSpinBox *cellHeightSpin = nullptr;
    QDoubleSpinBox *batchSpacingSpin = nullptr;
    QPushButton *batchButton = nullptr;
    QPushButton *batchCancelButton = nullptr;
    QCheckBox *previewAllCheck = nullptr;
    QLabel *hintLabel = nullptr;
    QLabel *sideViewXZ = nullptr;
    QLabel *sideViewYZ = nullptr;
    // The correction panel exists only with a recompute callback, so every use of its widgets checks them.
    QToolButton *correctionToggle = nullptr;
    QGroupBox *correctionGroup = nullptr;
    QPushButton *autoLevelButton = nullptr;
    QPushButton *resetCorrectionButton = nullptr;
    QTimer *correctionTimer = nullptr;
    QComboBox *projectionCombo = nullptr;
    QDoubleSpinBox *rxSpin = nullptr;
    QDoubleSpinBox *rySpin = nullptr;
    QDoubleSpinBox *rzSpin = nullptr;
    QDoubleSpinBox *heightSpin = nullptr;
    QLabel *correctionLabel = nullptr;
    std::unique_ptr<OverheadBoxEditor> depthEditor;
    QTimer *sideViewTimer = nullptr;

    std::vector<OverheadWorldBox> worldBoxes;
    double dataWidth = 1e-6;
    double dataHeight = 1e-6;
    OverheadColor defaultColor;
    QString targetNoun;
    SideViewRenderer sideViewRenderer;
    ViewRecompute viewRecompute;
    AutoLeveler autoLeveler;
    OverheadMatrix correctionMatrix = overheadIdentityMatrix();
    OverheadPointsPtr points;
    int pointSize = 2;
    int displayLeaf = 0;
    bool updatingControls = false;
    bool updatingCorrectionSpins = false;
    bool syncingDepthEditor = false;
    bool volumeMode = false;
    bool batchAllowed = false;
    bool restoringUndo = false;
    bool depthEditInProgress = false;
    std::vector<OverheadUndoSnapshot> undoStack;
    std::vector<OverheadBox> undoBaseBoxes;
    std::vector<int> undoBaseSelection;
    // What the owner gave, to tell the user's changes from none.
    std::vector<OverheadBox> openedBoxes;
    OverheadViewCorrection openedCorrection;

    // Widgets whose texts carry the target noun or change with state, re-set on a language switch.
    QWidget *leftArea = nullptr;
    QGroupBox *group3d = nullptr;
    QWidget *rightDock = nullptr;
    QLabel *dockTitle = nullptr;
    QToolButton *dockToggle = nullptr;
    QToolButton *canvasFullButton = nullptr;
    QLabel *nameRowLabel = nullptr;
    QVBoxLayout *classLayout = nullptr;
    QWidget *batchPanel = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    bool limitWarningDue = false;
};
