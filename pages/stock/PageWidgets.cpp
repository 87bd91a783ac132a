/*
 * Couples pairs of spin boxes so that their limits follow each other, builds labelled spin boxes
 * and looks up the selected region of a page. linkMinMaxSpinBoxes runs updateMinMaxSpinRanges once
 * for the values already present and again after each change of either box.
 */
#include "pages/stock/PageWidgets.h"

#include "app/i18n/LanguageManager.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSpinBox>

namespace rq6ui {

void updateMinMaxSpinRanges(QDoubleSpinBox *minBox, QDoubleSpinBox *maxBox, double gap) {
    if (!minBox || !maxBox) return;
    // New limits can clamp a value and emit valueChanged, which would re-enter this function
    // through the link. The price is that other listeners do not hear of a clamped value either.
    const QSignalBlocker blockMin(minBox);
    const QSignalBlocker blockMax(maxBox);
    minBox->setRange(-1000000.0, 1000000.0);
    maxBox->setRange(-1000000.0, 1000000.0);
    // The min box yields first: with 95, 100 and a gap of 10 it drops to 90, and the max box then
    // gets the lower limit 100 and keeps its value.
    minBox->setMaximum(maxBox->value() - gap);
    maxBox->setMinimum(minBox->value() + gap);
}

void linkMinMaxSpinBoxes(QObject *context, QDoubleSpinBox *minBox, QDoubleSpinBox *maxBox, double gap) {
    if (!minBox || !maxBox) return;
    updateMinMaxSpinRanges(minBox, maxBox, gap);
    const auto update = [minBox, maxBox, gap] { updateMinMaxSpinRanges(minBox, maxBox, gap); };
    // Each call adds connections, so a pair is linked once. They end when `context` is destroyed.
    QObject::connect(minBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), context, update);
    QObject::connect(maxBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), context, update);
    const QString tip =
        LanguageManager::translate(QStringLiteral("最小值必须至少比最大值小 %1 mm")).arg(QString::number(gap, 'g'));
    minBox->setToolTip(tip);
    maxBox->setToolTip(tip);
}

QSpinBox *makeLabelledSpinBox(QWidget *parent, const QString &objectName, int minimum, int maximum, int value,
                              const QString &suffix) {
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(objectName);
    // The range comes before the value, since a new QSpinBox ends at 99 and would clamp a larger
    // one.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    spin->setSuffix(suffix);
    spin->setMinimumWidth(120);
    return spin;
}

QString currentVolumeRegionId(QObject *page) {
    const auto *combo = page ? page->findChild<QComboBox *>(QStringLiteral("vxRegionCombo")) : nullptr;
    if (!combo) return QStringLiteral("1");
    return combo->currentData(Qt::UserRole).toString();
}

} // namespace rq6ui
