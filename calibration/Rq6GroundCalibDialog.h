#pragma once
// The ground calibration dialog: a snapshot of the group's clouds in three projections, the six axes of the pose
// being previewed, and the texts of the fit. What the buttons do with the window (fit, deploy, the zero question)
// is connected by the window; this class holds the form, the views and the state of one open dialog.
#include "calibration/GroundCalibration.h"

#include <QDialog>

#include <functional>

#include <array>
#include <memory>
#include <vector>

class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class QWidget;

// The form, one member per widget and layout, each named after its object name; the dialog owns the widgets.
class Ui_Rq6GroundCalibDialog {
public:
    QVBoxLayout *dlgLayout = nullptr;
    QLabel *calibBanner = nullptr;
    QSplitter *contentSplitter = nullptr;
    QWidget *viewsPanel = nullptr;
    QGridLayout *viewsLayout = nullptr;
    QGroupBox *topViewBox = nullptr;
    QVBoxLayout *topViewLayout = nullptr;
    QWidget *topViewHost = nullptr;
    QGroupBox *frontViewBox = nullptr;
    QVBoxLayout *frontViewLayout = nullptr;
    QWidget *frontViewHost = nullptr;
    QGroupBox *sideViewBox = nullptr;
    QVBoxLayout *sideViewLayout = nullptr;
    QWidget *sideViewHost = nullptr;
    QWidget *controlPanel = nullptr;
    QVBoxLayout *controlLayout = nullptr;
    QGroupBox *cloudInfoBox = nullptr;
    QVBoxLayout *cloudInfoLayout = nullptr;
    QLabel *cloudStatus = nullptr;
    QLabel *cloudInfoHint = nullptr;
    QGroupBox *poseBox = nullptr;
    QGridLayout *poseLayout = nullptr;
    QLabel *txLabel = nullptr;
    QDoubleSpinBox *poseTx = nullptr;
    QLabel *tyLabel = nullptr;
    QDoubleSpinBox *poseTy = nullptr;
    QLabel *tzLabel = nullptr;
    QDoubleSpinBox *poseTz = nullptr;
    QLabel *rxLabel = nullptr;
    QDoubleSpinBox *poseRx = nullptr;
    QLabel *ryLabel = nullptr;
    QDoubleSpinBox *poseRy = nullptr;
    QLabel *rzLabel = nullptr;
    QDoubleSpinBox *poseRz = nullptr;
    QPushButton *zeroPoseBtn = nullptr;
    QPushButton *fitViewsBtn = nullptr;
    QLabel *poseStatus = nullptr;
    QGroupBox *resultBox = nullptr;
    QVBoxLayout *resultLayout = nullptr;
    QLabel *resultDetail = nullptr;
    QLabel *resultHint = nullptr;
    QHBoxLayout *btnRow = nullptr;
    QPushButton *recalibBtn = nullptr;
    QPushButton *cancelBtn = nullptr;
    QPushButton *applyBtn = nullptr;

    void setupUi(QDialog *dialog);
};

namespace rq6ui {

class GroundCloudView;

// What one open dialog remembers.
struct GroundCalibSession {
    GroundOpeningContext context;
    int mode = 0;                  // the direction chosen when it opened; later changes of the page do not apply
    std::vector<float> previewPose; // six values in the wire unit: what "应用并下发" deploys
    bool autoFit = false;          // true after a successful fit, false after a failed one
    GroundTextState text;
    GroundSnapshot snapshot;
};

class Rq6GroundCalibDialog : public QDialog {
public:
    // Builds the form and the three views over the snapshot; the preview starts from `initialPose` (wire unit).
    Rq6GroundCalibDialog(QWidget *parent, GroundCalibSession session, const std::vector<float> &initialPose,
                         int wireUnit);
    ~Rq6GroundCalibDialog() override;

    Ui_Rq6GroundCalibDialog &form() { return *ui; }
    GroundCalibSession &session() { return state; }
    GroundCloudView *view(int kind) const { return views[std::size_t(kind)]; }

    // The six boxes in the wire unit.
    std::vector<float> currentGroundPreviewPose() const;
    // Sets the six boxes from a wire-unit pose without their change signals, then updates views and status.
    void loadGroundPreviewPose(const std::vector<float> &pose);
    // The six boxes into every view; the status says whether a fitted pose is being adjusted.
    void onGroundPreviewPoseEdited();
    // The six boxes to 0 (no deploy).
    void zeroPreviewPose();
    void setGroundBanner(const QString &role, const QString &text);
    void refreshGroundCalibStatus();
    void showGroundSnapshotSummary();
    void setPoseStatus(const char *source);

    // A fitted pose (and what was adjusted after it), or a pose typed into the six boxes, not yet deployed.
    bool hasUnsavedChanges() const;
    // Asked before Cancel, Escape or the close button drops such a pose; true closes. Unset: closes.
    std::function<bool(QWidget *dialog)> mayDiscardEdits;
    // The window ends the dialog of a group or algorithm that went away: nothing can be deployed, so it does not ask.
    void rejectWithoutAsking();
    void reject() override;

private:
    std::array<QDoubleSpinBox *, 6> poseBoxes() const;

    std::unique_ptr<Ui_Rq6GroundCalibDialog> ui;
    GroundCalibSession state;
    std::array<GroundCloudView *, 3> views{{nullptr, nullptr, nullptr}};
    int wireUnit = 0;
    const char *poseStatusSource = nullptr;
    // The six boxes as the dialog opened: anything else in them was typed.
    std::vector<float> openedPose;
    bool askBeforeDiscarding = true;
};

} // namespace rq6ui
