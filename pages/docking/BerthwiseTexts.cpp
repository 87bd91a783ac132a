/*
 * Maps pallet state codes, pallet kind names and algorithm return codes to Chinese source
 * sentences and looks each one up through LanguageManager at the call. No text is cached here, so
 * a caller that asks again after a language change passes the same source through the lookup
 * again.
 */
#include "pages/docking/BerthwiseTexts.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

namespace rq6ui {

namespace {

QString tr(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// Returns the untranslated source. Several codes share one sentence, and a code that no test
// catches, a positive one included, ends in the general text of the last line.
const char *stateSource(int code) {
    if (code == 0) return "有效";
    if (code == -1002) return "未检测到托盘";
    if (code == -1101) return "置信度不足";
    if (code == -1102 || code == -1103) return "轮廓无效";
    // The codes are negative, so a range starts at its larger end: -1203 is <= -1201 and >= -1206
    // and matches.
    if (code == -1 || (code <= -1201 && code >= -1206)) return "深度无效";
    if (code == -20) return "距离过近";
    if (code == -21) return "距离过远";
    if (code == -22) return "横向超出范围";
    if (code == -8 || code == -1501 || code == -1502) return "姿态异常";
    switch (code) {
    case -2: case -3: case -5: case -6: case -7: case -11: case -15: case -100:
        return "结构不完整";
    default:
        break;
    }
    if ((code <= -1301 && code >= -1403) || (code <= -1601 && code >= -1603)) return "结构不完整";
    if (code == -1000) return "预处理失败";
    if (code == -1001) return "推理失败";
    return "定位异常";
}

} // namespace

QString palletStateText(int code) {
    return tr(stateSource(code));
}

QString palletKindText(const QString &kind) {
    const QString trimmed = kind.trimmed();
    const QString lower = trimmed.toLower();
    if (lower == QLatin1String("opened_pallet") || lower == QLatin1String("open_pallet")) return tr("无下梁");
    if (lower == QLatin1String("closed_pallet") || lower == QLatin1String("close_pallet")) return tr("有下梁");
    if (lower == QLatin1String("pallet")) return tr("托盘");
    if (trimmed.isEmpty()) return tr("类型未知");
    // An unknown kind is shown as received, trimmed but with its own letter case and untranslated.
    return trimmed;
}

QString berthwiseAlgorithmCodeText(int code) {
    // Zero and negative codes give an empty text, which berthwiseAlgorithmCodeMessage() passes on
    // as no message.
    if (code <= 0) return QString();
    switch (code) {
    case 1: return tr("输入缺失、格式错误或 RGB/XYZ 未对齐");
    case 2: return tr("预处理致命失败");
    case 3: return tr("流程配置无效");
    case 5: return tr("模型未初始化或推理失败");
    case 6: return tr("AI 结果图或结果点云未成功生成");
    default: return tr("未定义的托盘算法返回码");
    }
}

QString berthwiseAlgorithmCodeMessage(int code) {
    const QString text = berthwiseAlgorithmCodeText(code);
    if (text.isEmpty()) return QString();
    return fillPlaceholders(tr("托盘算法返回码 %1：%2"), {QString::number(code), text});
}

} // namespace rq6ui
