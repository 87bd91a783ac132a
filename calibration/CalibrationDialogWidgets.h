#pragma once
// Small helpers shared by the files of the calibration dialog.
#include <QString>

class QWidget;

namespace rq6ui::calibui {

// The Chinese source text translated for display.
QString tr8(const char *source);
// Sets the style role and re-polishes so that the style sheet applies it at once.
void setRole(QWidget *widget, const QString &role);

} // namespace rq6ui::calibui
