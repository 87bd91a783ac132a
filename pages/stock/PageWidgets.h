#pragma once
// Widget helpers of the storage-slot and volume pages: the coupling of a min/max pair of spin boxes, the panel's
// spin-box factory and the region currently selected in the volume panel.
#include <QString>

class QDoubleSpinBox;
class QObject;
class QSpinBox;
class QWidget;

namespace rq6ui {

// Keeps the min box at least `gap` below the max box, now and after every change of either.
void linkMinMaxSpinBoxes(QObject *context, QDoubleSpinBox *minBox, QDoubleSpinBox *maxBox, double gap);
void updateMinMaxSpinRanges(QDoubleSpinBox *minBox, QDoubleSpinBox *maxBox, double gap);
QSpinBox *makeLabelledSpinBox(QWidget *parent, const QString &objectName, int minimum, int maximum, int value,
                              const QString &suffix);
// The user data of `vxRegionCombo` below `page` ("" when nothing is selected); "1" when there is no such combo.
QString currentVolumeRegionId(QObject *page);

} // namespace rq6ui
