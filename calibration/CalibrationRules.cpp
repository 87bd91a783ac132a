/*
 * Turns a snapshot of the dialog's state into texts, style roles and enabled flags. Most functions
 * only read the facts they are given; the display selection is the exception, a record the caller
 * owns and has updated on each pass of collected cameras. Wherever several states could apply, the
 * tests run in order and the first match answers, so their order is part of the rule. Most texts
 * stay as source and arguments until text() is called, whereas the coverage card's details and
 * tooltip are translated at once. The matrix test, folder names and window size stand on their
 * own.
 */
#include "calibration/CalibrationRules.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rq6ui {

namespace {

UiText ui(const char *source, QStringList args = {}) { return UiText{QString::fromUtf8(source), std::move(args)}; }

// Counts along the group's indices instead of taking the size of readyCameras, so a ready camera
// outside the group cannot lift the count to the group size.
int readyAmong(const CalibrationDialogFacts &f) {
    int ready = 0;
    for (int index : f.indices) ready += f.readyCameras.count(index) ? 1 : 0;
    return ready;
}

int rgbAmong(const CalibrationDialogFacts &f) {
    int rgb = 0;
    for (int index : f.indices) rgb += f.rgbCameras.count(index) ? 1 : 0;
    return rgb;
}

} // namespace

CalibrationMatrix identityCalibrationMatrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

QString UiText::text() const {
    // An empty source means "no text", and its arguments are ignored.
    if (source.isEmpty()) return QString();
    return fillPlaceholders(LanguageManager::translate(source), args);
}

QString cameraLabel(int index) { return QStringLiteral("C%1").arg(index + 1); }

QString missingCameraLabels(const std::vector<int> &indices, const std::set<int> &present) {
    QStringList labels;
    for (int index : indices)
        if (!present.count(index)) labels << cameraLabel(index);
    return joinedList(labels);
}

// The early tests follow the operator's steps: finish the running step, have two cameras, have
// their clouds, collect a pose. Later tests may therefore rely on the earlier conditions being
// met.
UiText guidanceFor(const CalibrationDialogFacts &f) {
    if (f.busy) return ui("正在执行当前步骤，请稍候…");
    if (f.indices.size() < 2) return ui("当前相机组至少需要两台相机。");
    if (readyAmong(f) < int(f.indices.size()))
        return ui("等待 %1 的点云数据；采集时会自动获取最新快照。", {missingCameraLabels(f.indices, f.readyCameras)});
    if (f.poses == 0) return ui("放好标定板并点击“采集标定板”；按钮会自动获取最新点云。");
    // Advanced mode skips this hint, so a result short of a full pass can still reach the prompt
    // to finish below. A result without matrices also falls through, to the text about missing
    // extrinsics.
    if (f.hasFormalResult && f.matrixCount > 0 && !f.advancedMode && !f.fullPass)
        return ui("正式标定未达标或缺少相机外参，请补拍后重新标定。");
    if (f.coverageOk && f.coverageAllConnected) {
        if (!f.hasFormalResult) return ui("共视关系完整，可以开始对齐。");
        if (f.matrixCount > 0) return ui("外参已生成；点击“完成”回填并下发结果。");
        return ui("对齐未产生可用外参，请检查结果和采集数据。");
    }
    // Coverage was computed here but not all cameras are connected, since the block above returns
    // in every fully connected case.
    if (f.coverageOk) return ui("共视关系未完整；请补拍未连通相机的重叠板位。");
    return ui("已采集 %1 个点位；可继续采集，或直接开始对齐。", {QString::number(f.poses)});
}

BannerState integrationBannerFor(const CalibrationDialogFacts &f) {
    const int n = int(f.indices.size());
    const int ready = readyAmong(f);
    const int rgb = rgbAmong(f);
    const QString ns = QString::number(n);
    // Groups of zero and one must be answered before the ratios: with no cameras, 0 of 0 would
    // satisfy the ready tests below and show the green banner.
    if (n == 0) return {ui("当前联调状态：等待相机组配置"), {}, QStringLiteral("bannerMuted")};
    if (n == 1) return {ui("当前联调状态：至少需要 2 路相机，当前 %1 路", {ns}), {}, QStringLiteral("bannerWarn")};
    // The group size is one argument used by both ratios: with 3 cameras, 2 clouds and 1 RGB frame
    // the text reads 2/3 and 1/3.
    if (ready < n)
        return {ui("当前联调状态：等待深度点云 %1/%2 · RGB 帧 %3/%2",
                   {QString::number(ready), ns, QString::number(rgb)}),
                ui("缺少深度点云：%1", {missingCameraLabels(f.indices, f.readyCameras)}), QStringLiteral("bannerWarn")};
    if (f.rgbProvider && rgb >= n)
        return {ui("当前联调状态：采集链路已就绪 · 深度点云 %1/%1 · RGB 帧 %1/%1", {ns}), {}, QStringLiteral("bannerOk")};
    // Clouds are complete here. The tooltip tells a missing provider apart from single cameras
    // without a frame.
    UiText tip = f.rgbProvider ? ui("缺少 RGB 帧：%1", {missingCameraLabels(f.indices, f.rgbCameras)})
                               : ui("当前未接入 RGB 帧提供器");
    return {ui("当前联调状态：深度点云已就绪 %1/%1 · 等待 RGB 帧 %2/%1", {ns, QString::number(rgb)}), tip,
            QStringLiteral("bannerWarn")};
}

UiText cameraReadyText(const CalibrationDialogFacts &f) {
    const QString n = QString::number(f.indices.size());
    return ui("RGB %1/%2 · 点云就绪 %3/%4", {QString::number(f.shownCount), n, QString::number(readyAmong(f)), n});
}

UiText inputSummaryText(const CalibrationDialogFacts &f) {
    if (f.indices.empty()) return ui("当前相机组没有已配置相机");
    return ui("当前组 %1 台 · 点云就绪 %2/%1 · RGB 显示 %3/%1",
              {QString::number(f.indices.size()), QString::number(readyAmong(f)), QString::number(f.shownCount)});
}

UiText poseGroupTitle(const CalibrationDialogFacts &f) {
    return ui("采集点位 · %1 个    点云就绪 %2/%3",
              {QString::number(f.poses), QString::number(readyAmong(f)), QString::number(f.indices.size())});
}

CalibrationControlStates controlStatesFor(const CalibrationDialogFacts &f) {
    const int n = int(f.indices.size());
    const bool idle = !f.busy;
    CalibrationControlStates s;
    // Ready clouds are not required, because capturing fetches the latest snapshot itself, as the
    // guidance text tells the operator.
    s.capture = n >= 2 && idle;
    s.recheck = idle && f.poseSelected;
    s.coverage = n >= 2 && idle && f.poses >= 1;
    s.calibrate = n >= 2 && idle && f.poses >= 1;
    // Only switches the button's meaning and ignores busy; whether the button can be pressed is
    // the calibrate flag's answer.
    s.calibrateFinishes = !f.advancedMode && f.hasFormalResult && f.matrixCount > 0 && f.fullPass;
    s.verify = idle && f.hasFormalResult && f.matrixCount >= 2;
    s.quickPreview = idle && n >= 2 && readyAmong(f) == n && f.quickAlignRunner;
    // Looser than fullPass: one matrix and an applier are enough, so a result below the pass mark
    // can still be handed back by this control.
    s.finish = idle && f.resultApplier && f.matrixCount > 0;
    s.advancedToggle = f.poses >= 1 || f.hasFormalResult;
    s.more = idle;
    return s;
}

// Mirrors the conditions of the calibrate flag in controlStatesFor, so the two must change
// together. The no-pose answer concerns calibration; capture stays open at zero poses.
UiText stepBlockedReason(const CalibrationDialogFacts &f) {
    if (f.busy) return ui("正在执行当前步骤，请稍候…");
    if (f.indices.size() < 2) return ui("当前相机组至少需要两台相机。");
    if (f.poses == 0) return ui("放好标定板并点击“采集标定板”；按钮会自动获取最新点云。");
    return {};
}

MoreMenuStates moreMenuStatesFor(const CalibrationDialogFacts &f) {
    const int n = int(f.indices.size());
    const bool idle = !f.busy;
    MoreMenuStates s;
    s.recheck = idle && f.poseSelected;
    // Tests no camera count, unlike the coverage flag in controlStatesFor.
    s.coverage = idle && f.poses >= 1;
    s.quickAlign = idle && f.quickAlignRunner && n >= 2 && readyAmong(f) == n;
    s.verify = idle && f.hasFormalResult && f.matrixCount >= 2;
    // One ready camera is enough, and a running step does not disable this entry.
    s.viewMerged = readyAmong(f) >= 1;
    s.remove = s.recheck;
    return s;
}

void updateDisplaySelection(CameraDisplaySelection &sel, const std::map<int, QString> &collected) {
    // An empty pass leaves the selection uninitialised, so the first pass that has cameras still
    // shows them all.
    if (!collected.empty() && !sel.selectionInitialised) {
        for (const auto &[index, signature] : collected) {
            sel.shownCameras.insert(index);
            sel.knownCameras.insert(index);
            sel.cameraSignatures[index] = signature;
        }
        sel.selectionInitialised = true;
        return;
    }
    for (const auto &[index, signature] : collected) {
        const auto stored = sel.cameraSignatures.find(index);
        // A camera the user hid stays hidden while its signature is unchanged; a different
        // signature at the same index shows it again. Entries of cameras absent from a pass are
        // kept, so one that returns unchanged keeps its earlier choice.
        const bool same = sel.knownCameras.count(index) && stored != sel.cameraSignatures.end() &&
                          stored->second == signature;
        if (!same) sel.shownCameras.insert(index);
        sel.knownCameras.insert(index);
        sel.cameraSignatures[index] = signature;
    }
}

QString cameraSignature(const CalibrationCameraEntry &camera) {
    // The blank test must precede sanitising, which turns blank text into "camera" and would give
    // all cameras without a key the same signature.
    if (!camera.folderKey.trimmed().isEmpty()) return sanitizeFolderName(camera.folderKey);
    if (!camera.ip.trimmed().isEmpty()) return camera.ip.trimmed();
    return camera.name.trimmed();
}

std::vector<int> shownCameraIndices(const std::vector<int> &indices, const CameraDisplaySelection &selection) {
    // Before initialisation an empty shown set means that no choice exists yet, not that
    // everything is hidden.
    if (!selection.selectionInitialised) return indices;
    std::vector<int> shown;
    for (int index : indices)
        if (selection.shownCameras.count(index)) shown.push_back(index);
    return shown;
}

// Joins all three fields, so a change to any of them changes the key, whereas cameraSignature
// stops at the first field that is filled.
std::map<int, QString> cameraIdentityKeysOf(const std::vector<CalibrationCameraEntry> &cameras) {
    std::map<int, QString> keys;
    for (const auto &camera : cameras)
        keys[camera.index] =
            QStringLiteral("%1|%2|%3").arg(sanitizeFolderName(camera.folderKey), camera.ip, camera.name);
    return keys;
}

QString sanitizeFolderName(const QString &text) {
    // By code point: a letter outside the basic plane is two UTF-16 units and stays one letter (or one '_').
    QVector<uint> points = text.trimmed().toUcs4();
    // Letters of any script are kept and each rejected character gives one underscore: "a b/c"
    // becomes "a_b_c".
    for (uint &c : points)
        if (!QChar::isLetterOrNumber(c) && c != '_' && c != '-' && c != '.') c = '_';
    const QString out = QString::fromUcs4(points.constData(), points.size());
    return out.isEmpty() ? QStringLiteral("camera") : out;
}

bool allFinite(const CalibrationMatrix &m) {
    return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

bool isRigidTransform(const CalibrationMatrix &m) {
    // Needed because NaN makes the "greater than" tests below false, and because the translation
    // entries 3, 7 and 11 are not examined otherwise.
    if (!allFinite(m)) return false;
    if (std::fabs(m[12]) > 0.001f || std::fabs(m[13]) > 0.001f || std::fabs(m[14]) > 0.001f ||
        std::fabs(m[15] - 1.0f) > 0.001f)
        return false;
    auto at = [&](int r, int c) { return m[std::size_t(r * 4 + c)]; };
    for (int r = 0; r < 3; ++r) {
        // This is the squared length, so the tolerance on the length itself is about half: a row
        // of length 1.002 gives 1.004 and passes, 1.003 gives 1.006 and fails.
        const float len = at(r, 0) * at(r, 0) + at(r, 1) * at(r, 1) + at(r, 2) * at(r, 2);
        if (std::fabs(len - 1.0f) > 0.005f) return false;
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const float dot = at(a, 0) * at(b, 0) + at(a, 1) * at(b, 1) + at(a, 2) * at(b, 2);
            if (std::fabs(dot) > 0.005f) return false;
        }
    // Unit, perpendicular rows also describe mirrorings. Their determinant is -1, as for diag(1,
    // 1, -1), so only a value near +1 is accepted.
    const float det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                      at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                      at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    return std::fabs(det - 1.0f) <= 0.005f;
}

// For 1280 x 720 the usable area is 1256 x 696, which gives a size of 1220 x 696, a minimum of
// 1060 x 680 and a layout that is not narrow. The minimum cannot exceed the size, as both are cut
// from the same w and h with smaller caps for the minimum.
CalibrationDialogSize calibrationDialogSizeFor(QSize available) {
    if (available.isEmpty()) available = QSize(1280, 720);
    const int w = std::max(available.width() - 24, 480);
    const int h = std::max(available.height() - 24, 420);
    CalibrationDialogSize s;
    s.minimum = QSize(std::min(w, 1060), std::min(h, 680));
    s.size = QSize(std::min(w, 1220), std::min(h, 760));
    s.narrow = w < 1120;
    return s;
}

QString cameraPaletteColor(int index) {
    static const char *const palette[10] = {"#23b5ff", "#ff5c5c", "#3ecf8e", "#ffbe42", "#b570ff",
                                            "#ff6fbe", "#48d6e0", "#a2cb39", "#ff893f", "#94a4bd"};
    // Colours repeat after ten cameras: index 12 takes slot 2. The absolute value keeps a negative
    // index from giving a negative slot.
    return QString::fromLatin1(palette[std::abs(index) % 10]);
}

} // namespace rq6ui

#include "calib/Coverage.h"

namespace rq6ui {

// Too few cameras overrides whatever the report holds. After that come a successful report, a
// failed one, and last a report that is neither, which is shown as waiting or as having no data.
CoverageCard coverageCardFor(const trivance::CoverageReport &report, int groupCameraCount, bool dataHasSubfolders,
                             const std::function<QString(const std::string &)> &labelOf,
                             const QStringList &tooltipLines) {
    CoverageCard card;
    const QString base = LanguageManager::translate(QStringLiteral("标定板联通子图根据各点位中的有效共视结果计算。"));
    card.tooltip = tooltipLines.isEmpty() ? base : base + QLatin1Char('\n') + tooltipLines.join(QLatin1Char('\n'));
    auto tr = [](const char *s) { return LanguageManager::translate(QString::fromUtf8(s)); };
    auto labels = [&](const std::vector<std::string> &names) {
        QStringList out;
        for (const auto &n : names) out << labelOf(n);
        return out;
    };
    if (groupCameraCount < 2) {
        card.headline = {QStringLiteral("标定板联通 · 相机不足"), {}};
        card.role = QStringLiteral("faint");
        card.details << tr("当前相机组至少需要两路相机。");
        return card;
    }
    if (report.ok) {
        int n = int(report.cameras.size());
        if (report.pose_count < 1 || report.groups.empty()) {
            // A report that lists no cameras takes its total from the group, so the headline does
            // not read 0/0.
            card.headline = {QStringLiteral("标定板联通 · 暂无有效共视（0/%1 路）"),
                             {QString::number(n < 1 ? groupCameraCount : n)}};
            card.role = QStringLiteral("bannerWarn");
            card.details << tr("请补充能被多路相机同时识别的标定板点位。");
            return card;
        }
        // The first group is taken as the main one whatever its size; the test above guarantees
        // that it exists.
        const auto &main = report.groups.front();
        const QString mainSize = QString::number(main.size());
        card.details << fillPlaceholders(tr("主子图（%1 路）  %2"),
                                         {mainSize, labels(main).join(QStringLiteral(" · "))});
        if (report.all_connected) {
            card.headline = {QStringLiteral("标定板联通 · 全部联通（%1/%2 路）"), {mainSize, QString::number(n)}};
            card.role = QStringLiteral("bannerOk");
            return card;
        }
        QStringList others;
        std::vector<std::string> isolated;
        // Numbers follow the position in the report, with single cameras counted: groups of 3, 1
        // and 2 cameras list the last as number 3 and the middle one as isolated.
        for (std::size_t g = 1; g < report.groups.size(); ++g) {
            const auto &group = report.groups[g];
            if (group.size() == 1) {
                isolated.push_back(group.front());
                continue;
            }
            others << fillPlaceholders(tr("子图 %1（%2 路）  %3"), {QString::number(g + 1), QString::number(group.size()),
                                                                   labels(group).join(QStringLiteral(" · "))});
        }
        if (!others.isEmpty()) card.details << tr("其他子图") << others;
        if (!isolated.empty())
            card.details << fillPlaceholders(tr("孤立相机  %1"), {joinedList(labels(isolated))});
        card.headline = {QStringLiteral("标定板联通 · 部分联通（%1/%2 路）"), {mainSize, QString::number(n)}};
        card.role = QStringLiteral("bannerWarn");
        return card;
    }
    if (!report.error.empty()) {
        // The report's own error text is left out of the card; the operator gets a general hint to
        // check the data.
        card.headline = {QStringLiteral("标定板联通 · 计算失败"), {}};
        card.role = QStringLiteral("bannerErr");
        card.details << tr("请检查采集数据后重试。");
        return card;
    }
    card.role = QStringLiteral("faint");
    if (dataHasSubfolders) {
        card.headline = {QStringLiteral("标定板联通 · 等待更新"), {}};
        card.details << tr("正在等待当前相机组的共视覆盖结果。");
    } else {
        card.headline = {QStringLiteral("标定板联通 · 暂无数据（0/%1 路）"), {QString::number(groupCameraCount)}};
        card.details << tr("采集标定板点位后将自动更新。");
    }
    return card;
}

} // namespace rq6ui
