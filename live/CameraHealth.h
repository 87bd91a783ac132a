#pragma once

// The status bar's camera state and acquisition footer, and the base-camera health of the camera groups, decided
// without widgets. The window applies the outcome to statusCam, statusDot, statusFps, the cards and the banner.

#include "client/CenterTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace rq6ui {

// A camera state as the status bar keeps it: the untranslated source, its level and its count (-1 none).
struct CameraStateText {
    QString source;
    int level = -1;
    int count = -1;
    bool operator==(const CameraStateText &o) const {
        return source == o.source && level == o.level && count == o.count;
    }
};

// "caption · text", the text translated with the count filled in.
QString cameraStatusDisplayText(const CameraStateText &state, const QString &caption);
// "background:%1;border-radius:4px;" in the colour of the level (below 0 grey, 0 green, 1 amber, 2+ red).
QString statusDotStyleSheet(int level);

// Base cameras without a frame for more than 3000 ms (or never) at the server's time.
int staleCameraCount(const algPlatform::GrpcTypes::CameraPingInfo &ping);

// The acquisition footer of successive heartbeats: the frame-rate sums, the state text, and the warning after three
// running beats without frames, logged once and cleared (with one recovery line) when frames come back.
class AcquisitionFooter {
public:
    struct Update {
        CameraStateText state;
        QString text;    // "—" or "RGB … | Depth … | All … fps"
        QString toolTip; // lines joined with a line feed
        bool warn = false;
        QString logLine; // empty: nothing to log
    };
    struct Reset {
        QString text;
        QString toolTip;
    };

    Update beat(const algPlatform::GrpcTypes::CameraPingInfo &ping);
    Reset reset();
    // The group does not answer: no frames arrive, whatever the last beat counted.
    Reset stopped();
    bool warned() const { return zeroWarned; }
    int zeroBeats() const { return zeroFpsBeats; }

private:
    int zeroFpsBeats = 0;
    bool zeroWarned = false;
};

// The health of every camera group of the connected center from one base-camera status poll. Each change of the
// overall health logs one line; an unchanged state is silent.
class CameraHealthMonitor {
public:
    struct Group {
        int index = 0;
        int level = 0; // 0 healthy, 1 abnormal, 2 offline
        int count = 0; // unhealthy base cameras
        QStringList details;
        QString dotStyleSheet;
        QString pillText; // translated
    };
    struct Current {
        CameraStateText state;
        QString bannerText;
    };
    struct Update {
        std::vector<Group> groups;
        QString logLine;
        // The current group is unhealthy: the state and the banner (owner: health) to show.
        std::optional<Current> current;
        // The current group is healthy and the health banner is the last one: back to "在线" and "运行中 · 等待结果".
        bool restoreOnline = false;
    };

    Update evaluate(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups,
                    const std::vector<algPlatform::GrpcTypes::BaseCameraStatus> &statuses, int currentIndex,
                    int bannerOwner);
    // The connection reset: forgets the last summary without a log line.
    void reset() {
        lastHealthSummary.clear();
        lastGroups.clear();
    }
    const QString &summary() const { return lastHealthSummary; }
    // The groups of the last evaluation, for repainting the cards when the connection changes between polls.
    const std::vector<Group> &lastEvaluation() const { return lastGroups; }

private:
    QString lastHealthSummary;
    std::vector<Group> lastGroups;
};

// What each of `groupCount` cards shows: a group whose link is down (`linkSource` gives its untranslated text, or an
// empty one) gets a grey dot and that text in place of its health; the others keep their last health, none when no
// poll has evaluated them yet.
std::vector<std::optional<CameraHealthMonitor::Group>>
cameraCardLooks(int groupCount, const std::vector<CameraHealthMonitor::Group> &lastHealth,
                const std::function<QString(int index)> &linkSource);

} // namespace rq6ui
