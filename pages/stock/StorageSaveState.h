#pragma once

// The save state of the storage-slot pages without widgets: what a fetched record does to the local configuration,
// what a discard restores, which snapshot a finished deploy leaves, and the one-fetch-per-connection gate. The window
// applies the answers to its controls.

#include "client/GrpcTypes.h"
#include "pages/stock/StorageDocument.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace rq6ui {

// One outstanding storage fetch per connection: a second request under the same stream epoch is refused while the
// first is out; a request on a new connection passes, and an answer of an old connection leaves the gate alone.
struct StorageFetchGate {
    bool pending = false;
    std::uint64_t generation = 0;

    bool tryBegin(std::uint64_t epoch) {
        if (pending && generation == epoch) return false;
        pending = true;
        generation = epoch;
        return true;
    }
    void finish() { pending = false; }
};

struct StorageRunSettings {
    bool enable = false;
    bool triggerOnly = false;
    int intervalMs = 1000;
};

// What a fetched record does: nothing (no storage entry, or not an object), replace the local document (a full
// reload of a clean page), or merge only the model information into it.
struct FetchedStorageAction {
    enum class Kind { Nothing, Replace, MergeModel };
    Kind kind = Kind::Nothing;
    QByteArray text;                              // the fetched document as received
    std::optional<StorageRunSettings> runSettings; // Replace: from the record's storage switch (interval 0 -> 1000)
};
FetchedStorageAction decideFetchedStorage(const algPlatform::GrpcTypes::ParamWithPose &record, bool fullReload,
                                          bool dirty);

// A discard: the snapshot serialised again when it is an object (`restore`), else the local document is removed.
struct DiscardPlan {
    bool restore = false;
    QByteArray text;
};
DiscardPlan planStorageDiscard(const QByteArray &deployedSnapshot);

// After a successful storage deploy the snapshot is the text sent. The page stays unsaved when the editors hold
// something else by then: other slots after a deploy that kept the deployed slots, any difference after the others
// (edits made while the deploy was under way).
struct DeploySnapshot {
    QByteArray snapshot;
    bool dirty = false;
};
DeploySnapshot snapshotAfterDeploy(const QByteArray &sentText, const QByteArray &editorsText, bool keepDeployedSlots);

// The texts of one row of the configuration page's slot tables.
struct StorageTableRow {
    QString id;
    QString mode;
    QString classes;
    QString size;
};
// `threeD`: the 3D table (rules other than 0) or the 2D table (rule 0); `frameWidth`/`frameHeight`: the held colour
// frame (0 when none). `translate` turns a source text into the interface language.
std::vector<StorageTableRow> storageTableRows(const std::vector<StorageTarget> &slotList, bool threeD, int frameWidth,
                                              int frameHeight, QString (*translate)(const char *));

// What the window keeps of the storage pages: the edited slots, the deployed snapshot with its run settings and the
// bookkeeping of fetches, discards and deploys. GUI thread only.
struct StoragePageState {
    std::vector<StorageTarget> slotList;
    QByteArray deployedParams;
    bool deployedTriggerOnly = false;
    int deployedIntervalMs = 1000;
    quint64 discardCounter = 0;
    bool syncingTriggerControls = false;
    StorageFetchGate fetch;
    // Set by a finished deploy for the snapshot that follows: the text sent and whether the editors differ from it.
    std::optional<DeploySnapshot> deployedSnapshot;
    // A deploy finished while the editors held more than it sent: the fetch that follows keeps the editors.
    bool keepEditsOnNextLoad = false;
    QPointer<QObject> lastStoragePage; // the storage tab page shown last
    QString uneditableReported;        // the uneditable values named last by a page load
};

// Moves (rename) or drops (empty `to`) the result-map entries of one slot ID.
template <typename Map>
void moveSlotKey(Map &map, const QString &from, const QString &to) {
    auto it = map.find(from);
    if (it == map.end()) return;
    auto value = it.value();
    map.erase(it);
    if (!to.isEmpty()) map.insert(to, value);
}

} // namespace rq6ui
