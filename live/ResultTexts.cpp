/*
 * Writes the words and tables that show a parsed result to the user, in the current interface
 * language. Volume results arrive as the structs of ResultReaders, while pallet poses and slot
 * details are read straight from JSON through memberOf and firstNumberOf. The functions build
 * strings and hold no state, so after a change of language the same input can simply be formatted
 * again. A value that is absent or of the wrong kind leads to a dash, a left-out part or a short
 * message.
 */
#include "live/ResultTexts.h"

#include "app/ViewFilters.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/NumberText.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"

#include <QStringList>

#include <cmath>
#include <cstdint>

namespace rq6ui {

namespace {

QString oneDecimal(double value) {
    return decimalText(value, 1);
}

// Also covers a region whose count was not raised to the number of its boxes. The wide type lets
// volumeSummaryText add up several regions that are each near the int limit.
std::int64_t objectCount(const VolumeResultRegion &region) {
    return std::max<std::int64_t>(region.count, static_cast<std::int64_t>(region.boxes.size()));
}

// Gives null for a value that is not an object, so callers can ask an array element for a name
// without testing its kind. The pointer is valid only while `object` lives.
const json *memberOf(const json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool firstNumberOf(const json &object, std::initializer_list<const char *> keys, double &out) {
    for (const char *key : keys) {
        const json *value = memberOf(object, key);
        if (value && value->is_number()) {
            out = value->get<double>();
            return true;
        }
    }
    return false;
}

} // namespace

// Drops a decimal that would say nothing: 12.04 gives "12", 12.3 keeps one decimal. A value such
// as -0.03 rounds to negative zero, which is replaced by 0.0 so that no "-0" is shown.
QString shortNumberText(double value) {
    const double rounded = std::round(value);
    if (std::fabs(value - rounded) <= 0.05) return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 0);
    return oneDecimal(value);
}

QString volumeSummaryText(const VolumeResult &result) {
    if (!result.valid) return uiText("未解析到体积检测结果");
    if (result.ret_code.failed()) {
        QString text = fillPlaceholders(uiText("体积检测失败 (ret=%1)"), {result.ret_code.text()});
        if (!result.error_text.isEmpty())
            text += QStringLiteral("：") + localizeBackendError(result.error_text, Awaited::Nothing);
        return text;
    }
    std::int64_t objects = 0;
    for (const VolumeResultRegion &region : result.regions) objects += objectCount(region);
    return fillPlaceholders(uiText("体积检测结果：区域 %1 个，物体 %2 个"),
                            {QString::number(result.regions.size()), QString::number(objects)});
}

// Starts with the summary line, then gives each region a heading and its boxes one or two lines
// each, numbered from 1 again in every region.
QString volumeResultText(const VolumeResult &result) {
    QStringList lines{volumeSummaryText(result)};
    // A failed result that still has regions goes on, so that the regions which did deliver boxes
    // are listed under the failure line.
    if (!result.valid || (result.ret_code.failed() && result.regions.empty())) return lines.join(QLatin1Char('\n'));
    for (const VolumeResultRegion &region : result.regions) {
        // The count goes in first, so that a region named like a marker stays as it is.
        QString head = fillPlaceholders(translatePlural(QStringLiteral("区域 %1：%n 个物体"), int(objectCount(region))),
                                        {region.name});
        if (region.ret_code.failed()) head += QStringLiteral(" (ret=%1)").arg(region.ret_code.text());
        lines << head;
        int number = 0;
        for (const VolumeResultBox &box : region.boxes) {
            QString line = QStringLiteral("  #%1").arg(++number);
            if (box.has_size)
                line += fillPlaceholders(uiText("  长 %1 × 宽 %2 × 高 %3 mm"),
                                         {shortNumberText(box.length), shortNumberText(box.width),
                                          shortNumberText(box.height)});
            // The real volume is preferred and the bounding box volume is only the stand-by.
            // Volumes are held in mm³, hence the division: 1500000 is shown as 1500 cm³.
            if (box.has_real_volume)
                line += fillPlaceholders(uiText("  真实体积 %1 cm³"), {shortNumberText(box.real_volume / 1000.0)});
            else if (box.has_volume)
                line += fillPlaceholders(uiText("  包围盒体积 %1 cm³"), {shortNumberText(box.volume / 1000.0)});
            lines << line;
            // Center and angle share a second, indented line, which is left out when the box has
            // neither.
            QStringList parts;
            if (box.has_center)
                parts << fillPlaceholders(uiText("中心 (%1, %2, %3) mm"),
                                          {shortNumberText(box.center_x), shortNumberText(box.center_y),
                                           shortNumberText(box.center_z)});
            if (box.has_angle) parts << fillPlaceholders(uiText("角度 %1°"), {shortNumberText(box.angle)});
            if (!parts.isEmpty()) lines << QStringLiteral("      ") + parts.join(QStringLiteral("  "));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Expects "results" at the top of the document, where resultArrayOf leaves it. Unparsed text gives
// an empty string, a failing code its error message, and a missing array a notice; otherwise there
// is one line per readable pose under a heading with their number.
QString depalletizingResultText(const json &document) {
    if (document.is_discarded()) return QString();
    const json *retCode = memberOf(document, "ret_code");
    const ResultCode code = retCode ? ResultCode::fromJson(*retCode) : ResultCode();
    if (code.failed()) {
        const json *error = memberOf(document, "error_str");
        const QString text = error && error->is_string() ? QString::fromStdString(error->get<std::string>())
                                                          : uiText("算法返回失败");
        return fillPlaceholders(uiText("拆垛算法结果失败:ret_code=%1,%2"),
                                {code.text(), localizeBackendError(text, Awaited::Nothing)});
    }
    const json *results = memberOf(document, "results");
    if (!results || !results->is_array()) return uiText("未识别到拆垛算法结果");

    QStringList lines;
    for (const json &element : *results) {
        // The pose is either the element itself, as a bare array, or an array under "rot_matrix"
        // or "matrix".
        const json *matrix = nullptr;
        if (element.is_array()) {
            matrix = &element;
        } else {
            for (const char *key : {"rot_matrix", "matrix"}) {
                const json *candidate = memberOf(element, key);
                if (candidate && candidate->is_array()) {
                    matrix = candidate;
                    break;
                }
            }
        }
        // A pose with fewer than 16 values is skipped and does not count in the heading.
        if (!matrix || matrix->size() < 16) continue;
        bool numbers = true;
        // Only the five positions read below are checked; get<double> would throw on one that is
        // not a number.
        for (std::size_t i : {0, 1, 12, 13, 14}) numbers = numbers && (*matrix)[i].is_number();
        if (!numbers) continue;
        // Column-major pose: the position is the last column, the first column gives the turn about Z.
        const auto at = [matrix](std::size_t i) { return (*matrix)[i].get<double>(); };
        // Without an index the line gets the number of lines written so far, so numbering starts
        // at 0 and skipped elements leave no gap.
        const json *index = memberOf(element, "result_index");
        // An index is shown as sent, whatever integer type would hold it.
        const QString number = index && index->is_number_integer() ? QString::fromStdString(index->dump())
                                                                   : QString::number(lines.size());
        // A first column starting 0, 1 gives atan2(1, 0), which is 90°.
        const double rz = std::atan2(at(1), at(0)) * 180.0 / M_PI;
        QString line = QStringLiteral("#%1  X=%2  Y=%3  Z=%4  RZ=%5°")
                           .arg(number, oneDecimal(at(12)), oneDecimal(at(13)), oneDecimal(at(14)), oneDecimal(rz));
        double length = 0;
        double width = 0;
        // The size is added only when both sides are found; a length alone is not shown.
        if (firstNumberOf(element, {"length_3d", "length", "box_length", "bag_length"}, length) &&
            firstNumberOf(element, {"width_3d", "width", "box_width", "bag_width"}, width))
            line += QStringLiteral("  L=%1  W=%2").arg(QString::number(length, 'f', 0), QString::number(width, 'f', 0));
        lines << line;
    }
    // The heading goes in last because the number of usable poses is known only now; the count is
    // taken before the heading itself joins the list.
    lines.prepend(translatePlural(QStringLiteral("共 %n 个软包"), int(lines.size())));
    return lines.join(QLatin1Char('\n'));
}

// Builds an HTML table with one row per entry of "detail__info"; the three flags choose the
// columns, and the header and the rows must test them in the same order to stay aligned.
QString formatObjectDetailTable(bool merged, int rule, const json &status, bool showCategory, bool showSize,
                                bool showAngle) {
    const json *details = memberOf(status, "detail__info");
    if (!details || !details->is_array() || details->empty()) {
        const json *count = memberOf(status, "count");
        // With no details, a count of exactly 0 means that nothing was detected; a null or missing
        // count means there is no valid result yet.
        const bool none = count && count->is_number_integer() && count->get<std::int64_t>() == 0;
        return none ? uiText("未检出物体") : uiText("暂无有效结果");
    }
    const auto cell = [](const QString &text) { return QStringLiteral("<td align='center'>%1</td>").arg(text); };
    QString html = QStringLiteral("<table width='100%' cellspacing='0' cellpadding='4'><tr><th>%1</th>").arg(uiText("物体"));
    if (showCategory) html += QStringLiteral("<th>%1</th>").arg(uiText("类别 ID"));
    if (showSize) html += QStringLiteral("<th>%1</th>").arg(uiText("长 × 宽 × 高（mm）"));
    if (showAngle) html += QStringLiteral("<th>%1</th>").arg(uiText("偏角（°）"));
    html += QStringLiteral("</tr>");

    const json *semantic = memberOf(status, "semantic");
    for (std::size_t i = 0; i < details->size(); ++i) {
        const json &entry = (*details)[i];
        // Rows are numbered from 1, except that a merged slot with a rule other than 0 shows the
        // word for merged instead.
        html += QStringLiteral("<tr>") + cell(merged && rule != 0 ? uiText("合并") : QString::number(i + 1));
        if (showCategory) {
            // "semantic" runs parallel to the details by position; where it is shorter, the cell
            // gets a dash.
            const bool has = semantic && semantic->is_array() && i < semantic->size();
            html += cell(has ? jsonToDisplayText((*semantic)[i]) : QStringLiteral("—"));
        }
        if (showSize) {
            QStringList sizes;
            // The same positions as in parseVolumeBox: 3 to 5 are the sides, and 6 below is the
            // angle. Each side that is missing gets its own dash.
            for (std::size_t k : {3, 4, 5}) {
                const bool number = entry.is_array() && k < entry.size() && entry[k].is_number();
                sizes << (number ? formatJsonNumber(entry[k].get<double>()) : QStringLiteral("—"));
            }
            html += cell(sizes.join(QStringLiteral(" × ")));
        }
        if (showAngle) {
            const bool has = entry.is_array() && entry.size() >= 7 && entry[6].is_number();
            // Gives the turn away from the nearest right angle, between 0 and 45: 91 becomes 1,
            // and 80 becomes -10 and then 10.
            html += cell(has ? formatJsonNumber(std::fabs(std::remainder(entry[6].get<double>(), 90.0)))
                             : QStringLiteral("—"));
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Flattens one level of nesting, drops repeats and keeps the order of first appearance:
// [3,[5,3],-1] lists 3 and 5. Negative numbers and values that are not integers are left out, and
// when nothing remains a dash is returned.
QString jsonToDisplayText(const json &value) {
    if (!value.is_array()) return QStringLiteral("—");
    QStringList ids;
    const auto take = [&ids](const json &v) {
        // Ids are shown as sent: an id beyond int is that id, never the int it would wrap into.
        if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) return;
        const QString text = QString::fromStdString(v.dump());
        if (!ids.contains(text)) ids << text;
    };
    for (const json &element : value) {
        if (element.is_array()) {
            for (const json &inner : element) take(inner);
        } else {
            take(element);
        }
    }
    return ids.isEmpty() ? QStringLiteral("—") : joinedList(ids);
}

} // namespace rq6ui
