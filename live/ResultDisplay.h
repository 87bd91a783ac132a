#pragma once

// What the monitor page shows of one algorithm result, decided without widgets: the text of the result view, the
// storage-slot maps, the volume table, the log line, the banner and the depalletizing alarm. The window applies the
// decision; the algorithm status poll's reports, the volume table rows and the demo scenes are decided here too.

#include "live/ResultReaders.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

namespace rq6ui {

// Banner owners: who set the banner last, so that a later writer knows whether it may overwrite it.
constexpr int kBannerOwnerGeneral = 0;
constexpr int kBannerOwnerHealth = 1;
constexpr int kBannerOwnerResults = 2;

struct BannerUpdate {
    int level = 0;
    QString text;
};

struct AlarmUpdate {
    int level = 0;
    QString title;
    QString detail;
    // The title and detail composed again in the language of the moment (a center's text in them as sent), so that
    // the row follows a change of language; empty: the words stay as they are.
    std::function<std::pair<QString, QString>()> again;
};

struct ResultDisplayContext {
    int currentType = 0;
    int filterType = -1;
    // False for the re-render after a language change: no maps, no log line, no alarm, and the banner only when
    // the result display wrote the one on screen.
    bool fresh = true;
    int bannerOwner = kBannerOwnerGeneral;
    ResultCode lastDepalletizingAlarmCode;
    QStringList configuredSlots;         // the storage page's slots, for the storage banner line
    QHash<QString, int> storedSlotCodes; // read by the re-render; a fresh storage result brings its own
    std::function<QString(int)> algorithmDisplayName;
};

struct ResultDisplay {
    enum class Text { Unchanged, ResultView, DockingMonitor };
    int type = 0; // the result's algorithm type
    Text text = Text::Unchanged;
    QString resultText; // for the result view
    bool replaceSlotMaps = false;
    StorageSlotResult slotResult;
    bool refreshStockMonitor = false;
    bool refreshSlotList = false;
    bool fillVolumeTable = false;
    QString logLine; // empty: nothing to log
    std::optional<BannerUpdate> banner;
    bool dockingBanner = false; // the banner comes from the docking monitor's summary
    std::optional<AlarmUpdate> alarm;
    ResultCode alarmCode; // the new lastDepalletizingAlarmCode
    VolumeResult volume;
};

// The caller checks the connection first (camera connected, a group selected, an algorithm above 0 current).
ResultDisplay decideResultDisplay(const algPlatform::GrpcTypes::AlgoResult &record, const ResultDisplayContext &ctx);

// "库位 %1 个 · 空 %2 / …" over the configured slots.
QString storageBannerText(const QStringList &slotIds, const QHash<QString, int> &codes);

// One row of the volume table per kept box, region by region.
struct VolumeTableRow {
    QString label; // "区域 %1 / #%2"
    int colorIndex = 0;
    double length = 0, width = 0, height = 0, volume = 0, realVolume = 0;
};
std::vector<VolumeTableRow> volumeTableRows(const VolumeResult &result);
QColor volumeBoxColor(int index);
// Fixed height of the table: rows held between 1 and 9, plus the header and 4 pixels.
int volumeTableHeight(int rowHeight, int rowCount, int headerHeight);

struct DemoScene {
    BannerUpdate banner;
    AlarmUpdate alarm;
};
DemoScene demoScene(int scene);

// The algorithm status poll's reports: one error line and alarm when a type's last error code changes to a
// non-zero value, one recovery line when it returns to 0. The codes reset with the depalletizing alarm code (a
// group selection or a connection reset), so that an error of the newly selected group is reported again.
class AlgorithmErrorReports {
public:
    struct Report {
        QString logLine;
        std::optional<AlarmUpdate> alarm;
    };
    struct Texts {
        std::function<QString(int)> algorithmDisplayName;
        // The docking algorithm's text for a return code; empty when it has none.
        std::function<QString(int)> dockingCodeText;
    };

    std::vector<Report> apply(const std::vector<algPlatform::GrpcTypes::AlgorithmRuntimeStatus> &statuses,
                              const Texts &texts);
    void reset() { lastCodes.clear(); }
    int lastCode(int type) const;

private:
    std::unordered_map<int, int> lastCodes;
};

} // namespace rq6ui
