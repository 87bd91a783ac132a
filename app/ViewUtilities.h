#pragma once

#include "app/PlainText.h"

class QTableWidget;

namespace rq6ui {

// The look of the volume monitor's tables: every column stretched (never narrower than 58), centred headers, no
// row numbers.
void configureMonitorTableHeader(QTableWidget *table);

} // namespace rq6ui
