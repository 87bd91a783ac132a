#pragma once

#include <QString>

class QTableWidget;

namespace rq6ui {

// The look of the volume monitor's tables: every column stretched (never narrower than 58), centred headers, no
// row numbers.
void configureMonitorTableHeader(QTableWidget *table);

// Texts from a center (names, state texts, errors) never render as rich text in a tool tip.
QString plainToolTip(const QString &text);

} // namespace rq6ui
