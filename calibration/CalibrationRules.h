#pragma once
// What the multi-camera calibration dialog shows and allows, decided from plain facts without a widget: guidance,
// the integration banner, the enabled step controls, the camera display selection, camera identities and folder
// names, the rigid-transform test and the window size rule. The dialog only applies the answers.
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace rq6ui {

// One camera of the group as the main window describes it.
struct CalibrationCameraEntry {
    int index = -1;     // 0-based position in the camera group; the key of every per-camera map
    QString name;       // display name
    QString detail;     // IP, then " · id=<id>" when the id differs from the name
    QString folderKey;  // names the camera's folder in the data set: id, else IP, else name
    QString ip;
    QString model;
};

// A camera-to-reference rigid transform, row-major (row r, column c at 4r + c), millimetres.
using CalibrationMatrix = std::array<float, 16>;
using CalibrationMatrixMap = std::map<int, CalibrationMatrix>;

CalibrationMatrix identityCalibrationMatrix();

// A source text and its arguments; text() translates the source first, then fills the placeholders, so the same
// record can be shown again after a language change.
struct UiText {
    QString source;
    QStringList args;
    QString text() const;
    bool operator==(const UiText &other) const { return source == other.source && args == other.args; }
};

// Everything the rules read of the dialog's state.
struct CalibrationDialogFacts {
    bool busy = false;
    bool advancedMode = false;
    std::vector<int> indices;      // ascending camera indices of the group
    std::set<int> readyCameras;    // cameras whose latest cloud has points
    std::set<int> rgbCameras;      // cameras with a picture at the last refresh
    bool rgbProvider = false;
    int shownCount = 0;            // cameras whose picture is shown
    int poses = 0;                 // rows of the pose table
    bool poseSelected = false;
    bool coverageOk = false;
    bool coverageAllConnected = false;
    bool hasFormalResult = false;
    int matrixCount = 0;
    bool quickAlignRunner = false;
    bool resultApplier = false;
    // A formal result that may be handed back at once (status "success", below the threshold, every camera).
    bool fullPass = false;
};

// "C<index + 1>".
QString cameraLabel(int index);
// Labels of the cameras among `indices` that are not in `present`, as a list in the interface language.
QString missingCameraLabels(const std::vector<int> &indices, const std::set<int> &present);

UiText guidanceFor(const CalibrationDialogFacts &facts);

struct BannerState {
    UiText text;
    UiText tooltip; // empty source: no tooltip
    QString role;
};
BannerState integrationBannerFor(const CalibrationDialogFacts &facts);

UiText cameraReadyText(const CalibrationDialogFacts &facts);
UiText inputSummaryText(const CalibrationDialogFacts &facts);
UiText poseGroupTitle(const CalibrationDialogFacts &facts);

struct CalibrationControlStates {
    bool capture = false;
    bool recheck = false;
    bool coverage = false;
    bool calibrate = false;
    bool calibrateFinishes = false; // the button reads "完成标定" and finishes instead of calibrating
    bool verify = false;
    bool quickPreview = false;
    bool finish = false;
    bool advancedToggle = false;
    bool more = false;
};
CalibrationControlStates controlStatesFor(const CalibrationDialogFacts &facts);
// Why the capture and calibration steps are shut, as the guidance says it (busy, fewer than two cameras, no pose
// yet); an empty source when nothing holds them back.
UiText stepBlockedReason(const CalibrationDialogFacts &facts);

// Which "更多操作" entries are enabled.
struct MoreMenuStates {
    bool recheck = false;
    bool coverage = false;
    bool quickAlign = false;
    bool verify = false;
    bool viewMerged = false;
    bool remove = false;
};
MoreMenuStates moreMenuStatesFor(const CalibrationDialogFacts &facts);

// The cameras' display choice. The first pass with cameras shows all; later passes show new cameras and cameras
// replaced at their index (another signature) and keep the user's choice for the others.
struct CameraDisplaySelection {
    std::set<int> shownCameras;
    std::set<int> knownCameras;
    std::map<int, QString> cameraSignatures;
    bool selectionInitialised = false;
};
// `collected`: index -> signature of this pass, ascending.
void updateDisplaySelection(CameraDisplaySelection &selection, const std::map<int, QString> &collected);
// A camera's signature: its sanitised folder key, else its IP, else its name (each trimmed).
QString cameraSignature(const CalibrationCameraEntry &camera);
// Without table rows: the indices, narrowed to the shown ones once the selection was initialised.
std::vector<int> shownCameraIndices(const std::vector<int> &indices, const CameraDisplaySelection &selection);

// Index -> "<sanitised folder key>|<ip>|<name>"; a later entry of an index replaces an earlier one.
std::map<int, QString> cameraIdentityKeysOf(const std::vector<CalibrationCameraEntry> &cameras);

// Trimmed; every character other than a letter, a digit, "_", "-" or "." becomes "_"; "camera" when empty.
QString sanitizeFolderName(const QString &text);

// The rigid-transform test of a row-major matrix (tolerances 0.001 on the last row, 0.005 on the rotation).
bool isRigidTransform(const CalibrationMatrix &m);
bool allFinite(const CalibrationMatrix &m);

// The window size from the screen's available area (an empty size stands for 1280 x 720).
struct CalibrationDialogSize {
    QSize minimum;
    QSize size;
    bool narrow = false; // usable width below 1120
};
CalibrationDialogSize calibrationDialogSizeFor(QSize available);

// Palette slot |index| mod 10, as "#rrggbb".
QString cameraPaletteColor(int index);

} // namespace rq6ui

namespace trivance {
struct CoverageReport;
}

namespace rq6ui {

// The coverage card: headline (text, role), details (several lines; hidden when empty) and the tooltip of both.
struct CoverageCard {
    UiText headline;
    QString role;
    QStringList details; // each line already translated
    QString tooltip;
};
// `labelOf` maps a library camera name to "C<n>" (or returns it unchanged); `tooltipLines` are "C<n> = <folder>".
CoverageCard coverageCardFor(const trivance::CoverageReport &report, int groupCameraCount, bool dataHasSubfolders,
                             const std::function<QString(const std::string &)> &labelOf,
                             const QStringList &tooltipLines);

} // namespace rq6ui
