/*
 * Decides which rows of a grouped list a typed filter leaves visible, and gives numbers their
 * one-decimal form. filterCameraList reads the items into plain rows, lets cameraListVisibility
 * judge them without touching a widget, then hides items by the same indexes. The number helpers
 * share no state with the filter.
 */
#include "app/ViewFilters.h"

#include <QDoubleSpinBox>
#include <QJsonValue>
#include <QListWidget>
#include <QRegularExpression>

#include <cmath>

namespace rq6ui {

std::vector<bool> cameraListVisibility(const std::vector<CameraListRow> &rows, const QString &filter) {
    const QString f = filter.trimmed().toLower();
    std::vector<bool> visible(rows.size(), true);
    int header = -1;
    bool headerHasMatch = false;
    // Whether a header shows is known only after its last group, so this runs at the next header
    // and once more after the loop. While header is -1 no header has been met and nothing is set.
    const auto settleHeader = [&] {
        if (header >= 0) visible[static_cast<std::size_t>(header)] = f.isEmpty() || headerHasMatch;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].header) {
            settleHeader();
            header = static_cast<int>(i);
            headerHasMatch = false;
            continue;
        }
        // The search text must already be lower case, since only the filter is lowered.
        visible[i] = f.isEmpty() || rows[i].searchText.contains(f);
        headerHasMatch = headerHasMatch || visible[i];
    }
    settleHeader();
    return visible;
}

void filterCameraList(QListWidget *list, const QString &filter) {
    if (!list) return;
    std::vector<CameraListRow> rows;
    rows.reserve(static_cast<std::size_t>(list->count()));
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        rows.push_back({!item->data(Qt::UserRole).isValid(), item->data(Qt::UserRole + 1).toString()});
    }
    const std::vector<bool> visible = cameraListVisibility(rows, filter);
    for (int i = 0; i < list->count(); ++i) list->item(i)->setHidden(!visible[static_cast<std::size_t>(i)]);
}

void configureMillimetreSpin(QDoubleSpinBox *spin) {
    if (!spin) return;
    spin->setDecimals(1);
    spin->setSingleStep(1.0);
    spin->setSuffix(QStringLiteral(" mm"));
    spin->setMinimumWidth(116);
}

QString formatJsonNumber(double value) {
    if (!std::isfinite(value)) return QStringLiteral("—");
    static const QRegularExpression trailingZero(QStringLiteral("\\.0$"));
    // Rounding comes first: 12.04 becomes "12.0" and then "12", while 12.5 keeps its decimal.
    return QString::number(value, 'f', 1).remove(trailingZero);
}

QString formatJsonNumber(const QJsonValue &value) {
    if (!value.isDouble()) return QStringLiteral("—");
    return formatJsonNumber(value.toDouble());
}

} // namespace rq6ui
