#pragma once
// Small helpers shared by the files of the calibration dialog.
#include <QString>

class QWidget;

namespace rq6ui::calibui {

// The Chinese source text translated for display.
QString tr8(const char *source);
// Sets the style role and re-polishes so that the style sheet applies it at once.
void setRole(QWidget *widget, const QString &role);

// Tool tips of the step buttons, set when the dialog is built and again with the reason when a step is shut.
inline constexpr char kCaptureToolTip[] = "自动获取最新点云，同时保存当前相机组全部相机的数据";
inline constexpr char kCalibrateToolTip[] = "使用采集记录运行正式多相机标定";

} // namespace rq6ui::calibui
