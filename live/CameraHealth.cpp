/*
 * Turns heartbeats and base-camera status polls into texts, levels and log lines ready to show.
 * AcquisitionFooter::beat sums the frame rates and carries a zero-rate counter and a warning flag
 * from one beat to the next. CameraHealthMonitor::evaluate matches the base cameras of each group
 * with the polled statuses and keeps the last summary, so that a log line appears only when it
 * changes. The groups it stores can be handed to cameraCardLooks, which lets a broken link
 * override them. As both classes hold state between calls, they have to be reset when the
 * connection they describe ends.
 */
#include "live/CameraHealth.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "devices/BaseCameraIdentity.h"
#include "devices/CameraGroupNames.h"
#include "live/ResultDisplay.h"
#include "live/ResultTexts.h"

#include <algorithm>
#include <cmath>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {

constexpr std::uint64_t kStaleAfterMs = 3000;
// A sum at or below this rate counts as no frames, so a tiny remainder such as 0.03 still feeds
// the warning.
constexpr float kZeroRate = 0.05f;
constexpr int kZeroBeatsToWarn = 3;

// Falls back from the name to the IP and then to a general label, so a camera with neither still
// gets a readable tooltip line.
QString statusName(const gt::BaseCameraStatus &s) {
    if (!s.name.empty()) return QString::fromStdString(s.name);
    if (!s.ip.empty()) return QString::fromStdString(s.ip);
    return uiText("基础相机");
}

} // namespace

// A negative count means the state has none, and the source is translated as it stands. Otherwise
// the plural form is picked first and the number filled in after, because the chosen form is what
// holds the placeholder.
QString cameraStatusDisplayText(const CameraStateText &state, const QString &caption) {
    // A source holding "%n" takes its plural form; one holding "%1" gets the count filled in.
    const QString text =
        state.count < 0 ? LanguageManager::translate(state.source)
                        : fillPlaceholders(translatePlural(state.source, state.count), {QString::number(state.count)});
    return caption.isEmpty() ? text : caption + QStringLiteral(" · ") + text;
}

QString statusDotStyleSheet(int level) {
    const char *colour = level < 0 ? "#64748B" : level == 0 ? "#4ADE80" : level == 1 ? "#FBBF24" : "#F87171";
    return QStringLiteral("background:%1;border-radius:4px;").arg(QLatin1String(colour));
}

int staleCameraCount(const gt::CameraPingInfo &ping) {
    return static_cast<int>(std::count_if(ping.status_list.begin(), ping.status_list.end(), [&](const auto &s) {
        // compared as a difference: a time near 2^64 plus the allowance would wrap to a small one
        return s.last_update_ms == 0 ||
               (ping.server_time_ms > s.last_update_ms && ping.server_time_ms - s.last_update_ms > kStaleAfterMs);
    }));
}

AcquisitionFooter::Update AcquisitionFooter::beat(const gt::CameraPingInfo &ping) {
    Update out;
    const int stale = staleCameraCount(ping);
    // Summed as doubles: finite float rates cannot add up past the double range, so only a non-finite rate makes
    // a non-finite sum.
    double rgb = 0, depth = 0, all = 0;
    for (const auto &s : ping.status_list) {
        rgb += s.rgb_fps;
        depth += s.depth_fps;
        all += s.fps;
    }
    // Stopped comes first, so stale cameras of a stopped group do not turn it amber. A running
    // group with an empty status list has a stale count of 0 and therefore shows as online.
    if (!ping.camera_running)
        out.state = {QStringLiteral("已停止"), -1, -1};
    else if (stale == 0)
        out.state = {QStringLiteral("在线"), 0, -1};
    else
        out.state = {QStringLiteral("%1 路无帧"), 1, stale};

    const bool hasStatuses = !ping.status_list.empty();
    out.text = hasStatuses ? QStringLiteral("RGB %1 | Depth %2 | All %3 fps")
                                 .arg(frameRateText(rgb), frameRateText(depth), frameRateText(all))
                           : QStringLiteral("—");
    // Only a finite rate above zero shows frames, and only finite rates at zero show none; a beat with unknown rates
    // and no finite frames neither counts toward the warning nor ends it.
    const auto finite = [](double r) { return std::isfinite(r); };
    const auto framesIn = [&](double r) { return finite(r) && r > kZeroRate; };
    const bool frames = framesIn(rgb) || framesIn(depth) || framesIn(all);
    // With an RGB sum of NaN and the other two at 0, both frames and zero are false and the
    // counter stays as it is. With a depth sum of 12 instead, frames is true and the counter is
    // cleared.
    const bool zero = !frames && finite(rgb) && finite(depth) && finite(all);
    const bool counting = ping.camera_running && hasStatuses;
    if (counting && zero) {
        // The counter stops at 3 and zeroWarned guards the log line. Three zero beats count 1, 2,
        // 3 and log on the third; a fourth stays at 3 and is silent. A zero beat, a good one and
        // two more zero beats end at 2 without a warning.
        zeroFpsBeats = std::min(zeroFpsBeats + 1, kZeroBeatsToWarn);
        if (zeroFpsBeats == kZeroBeatsToWarn && !zeroWarned) {
            zeroWarned = true;
            out.logLine = uiText("[WARN] 相机采集帧率持续为 0，请检查基础相机、数据流和连接状态");
        }
    } else if (!counting || frames) {
        zeroFpsBeats = 0;
        if (zeroWarned) {
            zeroWarned = false;
            // a stopped group or an empty list clears the warning without claiming that frames came back
            if (counting) out.logLine = uiText("[INFO] 相机采集帧率已恢复");
        }
    }

    // Built after the warning state is settled, so the third zero beat already carries the hint
    // and the beat that ends the warning no longer does.
    QStringList lines;
    if (zeroWarned) lines << uiText("提示：采集帧率已连续 3 次心跳为 0，请检查基础相机、数据流和连接状态");
    lines << uiText("数据来自相机后端心跳，底栏显示当前相机组各基础相机帧率之和")
          << uiText("RGB = 彩色帧率，Depth = 深度帧率，All = 综合采集帧率；0.0 表示本次心跳未统计到帧");
    if (!hasStatuses) lines << uiText("当前心跳未返回基础相机状态");
    for (const auto &s : ping.status_list) {
        QString state = localizeBackendError(QString::fromStdString(s.state_text).trimmed(), Awaited::Nothing);
        // A camera that sends no state text, or only blanks, is shown with its numeric state code
        // instead.
        if (state.isEmpty()) state = fillPlaceholders(uiText("状态码 %1"), {QString::number(s.state)});
        lines << QStringLiteral("#%1 %2 · RGB %3 · Depth %4 · All %5 fps · %6")
                     .arg(QString::number(s.camera_index), statusName(s), frameRateText(s.rgb_fps),
                          frameRateText(s.depth_fps), frameRateText(s.fps), state);
    }
    out.toolTip = lines.join(QLatin1Char('\n'));
    out.warn = zeroWarned;
    return out;
}

// Drops the counter and the warning without a recovery line, as no frames came back. After this a
// new warning needs three fresh zero beats.
AcquisitionFooter::Reset AcquisitionFooter::stopped() {
    zeroFpsBeats = 0;
    zeroWarned = false;
    const QString zero = frameRateText(0.0f);
    return {QStringLiteral("RGB %1 | Depth %2 | All %3 fps").arg(zero, zero, zero),
            uiText("相机组无应答，未收到帧")};
}

AcquisitionFooter::Reset AcquisitionFooter::reset() {
    zeroFpsBeats = 0;
    zeroWarned = false;
    return {QStringLiteral("—"), uiText("相机采集帧率来自后端心跳；连接后悬停可查看各基础相机详情")};
}

CameraHealthMonitor::Update CameraHealthMonitor::evaluate(const std::vector<gt::VirtualCameraInfo> &groups,
                                                          const std::vector<gt::BaseCameraStatus> &statuses,
                                                          int currentIndex, int bannerOwner) {
    Update out;
    QStringList summaries;
    const Group *current = nullptr;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const gt::VirtualCameraInfo &g = groups[i];
        Group health;
        health.index = static_cast<int>(i);
        for (const gt::DeviceInfo &camera : g.base_cameras) {
            // The first matching status is used. A base camera of the group that the poll does not
            // mention is counted as unhealthy at level 1, so a missing answer does not pass for a
            // healthy camera.
            const auto match = std::find_if(statuses.begin(), statuses.end(),
                                            [&camera](const auto &s) { return isSameBaseCamera(camera, s); });
            if (match == statuses.end()) {
                ++health.count;
                health.level = std::max(health.level, 1);
                const QString where = camera.ip.empty() ? QString::fromStdString(camera.id) : stripPortSuffix(camera.ip);
                health.details << fillPlaceholders(uiText("%1：状态未知"), {where});
                continue;
            }
            if (match->state == 1) continue;
            ++health.count;
            // The level can only rise within a group: state 3 sets it to 2, and other states lift
            // it to at least 1. States 3 and then 2 give level 2 and then max(2, 1) = 2, so a
            // milder camera later in the list does not hide the offline one.
            health.level = match->state == 3 ? 2 : std::max(health.level, 1);
            health.details << QStringLiteral("%1：%2").arg(
                stripPortSuffix(match->ip),
                localizeBackendError(QString::fromStdString(match->state_text), Awaited::Nothing));
        }
        health.dotStyleSheet = statusDotStyleSheet(health.level);
        health.pillText = health.level == 0 ? uiText("正常") : health.level == 1 ? uiText("异常") : uiText("掉线");
        if (health.level >= 1)
            summaries << fillPlaceholders(
                translatePlural(QStringLiteral("%1：%n 路%3"), health.count),
                {cameraGroupDisplayName(QString::fromStdString(g.camera_id), QString::fromStdString(g.display_name)),
                 health.pillText});
        out.groups.push_back(health);
    }
    lastGroups = out.groups;
    // The pointer goes into out.groups and is taken after the last push_back, as growth of the
    // vector would leave it dangling. An index outside the list, such as -1, leaves it null, and
    // then neither current nor restoreOnline is set.
    if (currentIndex >= 0 && currentIndex < static_cast<int>(out.groups.size()))
        current = &out.groups[static_cast<std::size_t>(currentIndex)];

    const QString summary = joinedClauses(summaries);
    // The remembered summary starts empty, so a first poll with healthy groups logs nothing. The
    // recovery line needs an earlier summary that was not empty.
    if (summary != lastHealthSummary) {
        if (!summary.isEmpty())
            out.logLine = fillPlaceholders(uiText("[WARN] 基础相机状态异常：%1"), {summary});
        else
            out.logLine = uiText("[INFO] 基础相机状态已全部恢复正常");
        lastHealthSummary = summary;
    }

    if (current && current->level >= 1) {
        const QString source =
            current->level == 1 ? QStringLiteral("%n 路基础相机异常") : QStringLiteral("%n 路基础相机掉线");
        Current c;
        c.state = {source, current->level, current->count};
        c.bannerText = translatePlural(source, current->count);
        if (!current->details.isEmpty()) c.bannerText += QStringLiteral(" · ") + joinedClauses(current->details);
        out.current = c;
    } else if (current && bannerOwner == kBannerOwnerHealth) {
        // Restoring is asked for only when the health check owns the banner, so a banner set for
        // another reason is not overwritten by a healthy poll.
        out.restoreOnline = true;
    }
    return out;
}

std::vector<std::optional<CameraHealthMonitor::Group>>
cameraCardLooks(int groupCount, const std::vector<CameraHealthMonitor::Group> &lastHealth,
                const std::function<QString(int)> &linkSource) {
    // A negative group count is raised to 0 before the cast, which would otherwise turn it into an
    // enormous size.
    std::vector<std::optional<CameraHealthMonitor::Group>> looks(static_cast<std::size_t>(std::max(groupCount, 0)));
    for (int i = 0; i < groupCount; ++i) {
        const QString link = linkSource ? linkSource(i) : QString();
        auto &look = looks[static_cast<std::size_t>(i)];
        if (link.isEmpty()) {
            // Groups are matched by position. With 4 cards and 3 evaluated groups, the last card
            // stays empty until a later poll covers it.
            if (i < static_cast<int>(lastHealth.size())) look = lastHealth[static_cast<std::size_t>(i)];
            continue;
        }
        CameraHealthMonitor::Group g;
        g.index = i;
        // Level -1 is outside the health levels and selects the grey dot.
        g.level = -1;
        g.pillText = LanguageManager::translate(link);
        g.details << g.pillText;
        g.dotStyleSheet = statusDotStyleSheet(-1);
        look = g;
    }
    return looks;
}

} // namespace rq6ui
