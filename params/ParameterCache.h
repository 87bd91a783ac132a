#pragma once

// What the window keeps of the selected camera group's algorithm configuration between a fetch and the next deploy:
// one parameter document per algorithm type, the global and per-camera extrinsic poses, the docking translation
// and the per-region values of the volume algorithm. The run switches (enable, trigger only, interval) live with the
// run state (AlgorithmRunFlags). GUI thread only. Nothing of one camera group may reach another: selecting a group
// forgets it all.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <map>
#include <vector>

namespace rq6ui {

struct AlgorithmParameterCache {
    // Parameter JSON text of each algorithm type as last fetched or deployed.
    QHash<int, QByteArray> paramsByAlgorithm;
    // Types whose text above holds the user's typed or tree edits that were not deployed yet: the fetch that
    // entering their page starts must not replace them without asking.
    QSet<int> undeployedEdits;
    // [tx, ty, tz, rx, ry, rz]: mm and the wire unit's angles; empty for none.
    std::vector<float> globalExtrinsic;
    // Per base camera (its index in the group), same units; ordered, because deploys send them in this order.
    std::map<int, std::vector<float>> cameraExtrinsics;
    // The docking algorithm's `common.t`, mm.
    std::array<float, 3> berthwiseTranslation{};
    // The poses above (the translation among them) hold values the user typed that no deploy has sent yet. They
    // belong to the group, not to one algorithm, and are guarded like the typed documents.
    bool undeployedPoses = false;
    // Per region key of the volume algorithm's `regions`.
    QHash<QString, double> volumeRegionInstallHeight;
    QHash<QString, double> volumeRegionInstallOffset;
    QHash<QString, bool> volumeRegionHeightRecovery;
    QHash<QString, double> volumeRegionTolerance;
    QHash<QString, double> volumeRegionNormalDist;
    QHash<QString, double> volumeRegionNormalThresh;

    void clearVolumeRegions() {
        volumeRegionInstallHeight.clear();
        volumeRegionInstallOffset.clear();
        volumeRegionHeightRecovery.clear();
        volumeRegionTolerance.clear();
        volumeRegionNormalDist.clear();
        volumeRegionNormalThresh.clear();
    }
    // Nothing the user typed is waiting for a deploy.
    bool holdsNoTypedEdits() const { return undeployedEdits.isEmpty() && !undeployedPoses; }
    // Another camera group was selected.
    void clearGroupParameters() {
        paramsByAlgorithm.clear();
        undeployedEdits.clear();
        undeployedPoses = false;
        globalExtrinsic.clear();
        cameraExtrinsics.clear();
        berthwiseTranslation = {};
        clearVolumeRegions();
    }
};

// What the user typed and has not deployed, taken before a fetch replaces the cache: the document of `type` when
// it holds typed edits, the poses when they do.
struct TypedEdits {
    int type = 0;
    bool document = false;
    QByteArray text;
    bool poses = false;
    std::vector<float> globalExtrinsic;
    std::map<int, std::vector<float>> cameraExtrinsics;
    std::array<float, 3> berthwiseTranslation{};

    static TypedEdits of(const AlgorithmParameterCache &cache, int type) {
        TypedEdits typed;
        typed.type = type;
        typed.document = cache.undeployedEdits.contains(type);
        if (typed.document) typed.text = cache.paramsByAlgorithm.value(type);
        typed.poses = cache.undeployedPoses;
        if (typed.poses) {
            typed.globalExtrinsic = cache.globalExtrinsic;
            typed.cameraExtrinsics = cache.cameraExtrinsics;
            typed.berthwiseTranslation = cache.berthwiseTranslation;
        }
        return typed;
    }
    bool any() const { return document || poses; }
    // The cache (as a fetch left it) holds the same poses.
    bool samePoses(const AlgorithmParameterCache &cache) const {
        return globalExtrinsic == cache.globalExtrinsic && cameraExtrinsics == cache.cameraExtrinsics &&
               berthwiseTranslation == cache.berthwiseTranslation;
    }
    void restorePoses(AlgorithmParameterCache &cache) const {
        cache.globalExtrinsic = globalExtrinsic;
        cache.cameraExtrinsics = cameraExtrinsics;
        cache.berthwiseTranslation = berthwiseTranslation;
    }
};

} // namespace rq6ui
