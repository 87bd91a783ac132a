/*
 * Sets up a table's headers so that its columns share the width evenly; in Stretch mode neither
 * the user nor code can resize a column.
 */
#include "app/ViewUtilities.h"

#include <QHeaderView>
#include <QTableWidget>

namespace rq6ui {

void configureMonitorTableHeader(QTableWidget *table) {
    if (!table) return;
    QHeaderView *header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(58);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setDefaultAlignment(Qt::AlignCenter);
    table->verticalHeader()->hide();
}

} // namespace rq6ui
