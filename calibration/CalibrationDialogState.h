#pragma once
// What the calibration dialog remembers from one opening to the next within one run of the program; never written
// to disk.
#include <QByteArray>
#include <QString>

#include <map>
#include <set>

namespace rq6ui {

struct CalibrationDialogState {
    bool saved = false;
    bool fullScreen = false;
    QByteArray geometry;      // of the last window that was not full screen
    QByteArray splitterState;
    QString workDirectoryText;
    QString paramsText;
    int viewTab = -1;
    int focusedCamera = -1;
    std::set<int> shownCameras;
    std::set<int> knownCameras;
    std::map<int, QString> cameraSignatures;
    bool selectionInitialised = false;
    QString selectedPose;
    bool detailsOpen = false;
};

// The process-wide record, created on first use. GUI thread only.
CalibrationDialogState &calibrationDialogState();

} // namespace rq6ui
