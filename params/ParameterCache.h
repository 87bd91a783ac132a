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
#include <string>
#include <utility>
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
    // Per type, the typed values the user chose to keep over the center's and the center's values they were kept
    // over (each as typedValuesKey writes them): the same pair is not asked about again; new values from the
    // center are.
    QHash<int, std::pair<QByteArray, QByteArray>> keptOverCenter;
    // Per type, the center's values as the last fetch read them, in the same form: what leaving a page would put
    // back is weighed against the edits as that fetch weighed it.
    QHash<int, QByteArray> centerValuesRead;

    // Nothing the user typed is waiting for a deploy.
    bool holdsNoTypedEdits() const { return undeployedEdits.isEmpty() && !undeployedPoses; }
    // What the user typed and has not deployed, alone: it survives the group being selected again.
    AlgorithmParameterCache typedOnly() const {
        AlgorithmParameterCache typed;
        for (int type : undeployedEdits) typed.paramsByAlgorithm.insert(type, paramsByAlgorithm.value(type));
        typed.undeployedEdits = undeployedEdits;
        typed.keptOverCenter = keptOverCenter;
        if (undeployedPoses) {
            typed.undeployedPoses = true;
            typed.globalExtrinsic = globalExtrinsic;
            typed.cameraExtrinsics = cameraExtrinsics;
            typed.berthwiseTranslation = berthwiseTranslation;
        }
        return typed;
    }
    void takeTypedBack(const AlgorithmParameterCache &typed) {
        for (int type : typed.undeployedEdits) paramsByAlgorithm.insert(type, typed.paramsByAlgorithm.value(type));
        undeployedEdits.unite(typed.undeployedEdits);
        keptOverCenter = typed.keptOverCenter;
        if (typed.undeployedPoses) {
            undeployedPoses = true;
            globalExtrinsic = typed.globalExtrinsic;
            cameraExtrinsics = typed.cameraExtrinsics;
            berthwiseTranslation = typed.berthwiseTranslation;
        }
    }
    // Another camera group was selected.
    void clearGroupParameters() {
        paramsByAlgorithm.clear();
        undeployedEdits.clear();
        keptOverCenter.clear();
        centerValuesRead.clear();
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

// One comparable text of the values of a type that a question about typed edits weighs: the document (normalised
// by the caller), the run settings typed beside it and, where they count, the poses (a TypedEdits or a cache).
template <class Poses>
QByteArray typedValuesKey(const std::string &document, bool triggerOnly, int intervalMs, const Poses *poses) {
    QByteArray key = QByteArray::fromStdString(document);
    key += '\n' + QByteArray::number(triggerOnly ? 1 : 0) + ' ' + QByteArray::number(intervalMs);
    if (!poses) return key;
    const auto add = [&key](const std::vector<float> &pose) {
        key += '\n';
        for (float v : pose) key += QByteArray::number(double(v), 'g', 9) + ' ';
    };
    add(poses->globalExtrinsic);
    for (const auto &[camera, pose] : poses->cameraExtrinsics) {
        key += '\n' + QByteArray::number(camera);
        add(pose);
    }
    add(std::vector<float>(poses->berthwiseTranslation.begin(), poses->berthwiseTranslation.end()));
    return key;
}

} // namespace rq6ui
