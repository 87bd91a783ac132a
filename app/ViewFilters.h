#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QDoubleSpinBox;
class QJsonValue;
class QListWidget;

namespace rq6ui {

// One row of the camera-group list: a center header, or a camera group with its lower-case search text.
struct CameraListRow {
    bool header = false;
    QString searchText;
};

// Which rows the filter leaves visible. A camera group shows when the trimmed, lower-cased filter is empty or its
// search text contains it; a header shows when the filter is empty or one of its groups shows.
std::vector<bool> cameraListVisibility(const std::vector<CameraListRow> &rows, const QString &filter);

// The same on the list itself: rows with Qt::UserRole data are camera groups, searched in Qt::UserRole + 1.
void filterCameraList(QListWidget *list, const QString &filter);

// One decimal, step 1, " mm", at least 116 pixels wide.
void configureMillimetreSpin(QDoubleSpinBox *spin);

// A number with one decimal and a trailing ".0" dropped (12, 12.5, -0); "—" for anything else or a non-finite one.
QString formatJsonNumber(const QJsonValue &value);
QString formatJsonNumber(double value);

// The rule selector of the storage parameter page: sets `rule` (1 "3D" or 2 "语义＋3D") on the selected slots that are
// not 2D semantic (rule 0). True when any slot changed, so the caller commits the slot list. Targets need `id` and
// `rule`.
template <class Target> bool applyRuleToSlots(std::vector<Target> &targets, const QStringList &selectedIds, int rule) {
    if (rule != 1 && rule != 2) return false;
    bool changed = false;
    for (const QString &id : selectedIds) {
        for (Target &target : targets) {
            if (target.id != id || target.rule == 0 || target.rule == rule) continue;
            target.rule = rule;
            changed = true;
        }
    }
    return changed;
}

} // namespace rq6ui
