#include "app/StatusFooter.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace rq6ui {

void elideStatusText(QLabel *label, const char *propertyName) {
    if (!label) return;
    const QString full = label->property(propertyName).toString();
    const int width = std::max(0, label->contentsRect().width() - 4);
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, width));
}

StatusFooterWidthController::StatusFooterWidthController(QWidget *statusbar, QLabel *logLabel, QLabel *fpsLabel,
                                                         QLabel *cameraLabel, QLabel *algorithmLabel)
    : QObject(statusbar), m_statusbar(statusbar), m_labels{logLabel, fpsLabel, cameraLabel, algorithmLabel} {}

bool StatusFooterWidthController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_statusbar && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // After the layout has given the labels their new widths.
        QTimer::singleShot(0, this, [this] { elideAll(); });
    }
    return false;
}

void StatusFooterWidthController::elideAll() {
    if (!m_statusbar) return;
    for (int i = 0; i < 4; ++i)
        elideStatusText(m_labels[i], i == 0 ? "rq6_status_full_text" : "rq6_status_footer_full_text");
}

} // namespace rq6ui
