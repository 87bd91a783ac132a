#pragma once
// Small helpers shared by the files of the calibration dialog.
#include <QString>
#include <QStringList>

class QTableWidget;
class QWidget;

namespace rq6ui::calibui {

// The Chinese source text translated for display.
QString tr8(const char *source);
// tr8 with its %1, %2... filled from `args`.
QString filled(const char *source, const QStringList &args);
// Sets the style role and re-polishes so that the style sheet applies it at once.
void setRole(QWidget *widget, const QString &role);

// Every column as wide as its title and its widest cell, the last one taking what room is left, and the table never
// narrower than its columns and its own upright scroll bar: the splitter around it gives way instead of cutting a
// camera name, an address or a row's button once the rows outgrow the table's height.
void fitColumnsToContents(QTableWidget *table);
// Room for the column titles and `rows` rows, with a sideways scroll bar below them.
void keepRowsInSight(QTableWidget *table, int rows);

// Tool tips of the step buttons, set when the dialog is built and again with the reason when a step is shut.
inline constexpr char kCaptureToolTip[] = "自动获取最新点云，同时保存当前相机组全部相机的数据";
inline constexpr char kCalibrateToolTip[] = "使用采集记录运行正式多相机标定";
// The pass rule, under the verdict and in its tool tip.
inline constexpr char kPassRuleToolTip[] = "正式标定的相机对最大误差严格小于 20 mm（2 cm）才算达标";

} // namespace rq6ui::calibui
