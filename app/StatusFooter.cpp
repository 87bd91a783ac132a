#include "app/StatusFooter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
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
    : QObject(statusbar), m_statusbar(statusbar), m_labels{logLabel, fpsLabel, cameraLabel, algorithmLabel} {
    statusbar->installEventFilter(this);
    // The log line also changes width without the footer changing size (a value refitted beside it).
    if (logLabel) logLabel->installEventFilter(this);
    for (QLabel *label : {fpsLabel, cameraLabel, algorithmLabel}) {
        // Sized by fitValueLabel: an ignored size hint gave these labels no width at all beside the stretching log.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        label->installEventFilter(this);
    }
}

bool StatusFooterWidthController::eventFilter(QObject *watched, QEvent *event) {
    const bool footerResized =
        (watched == m_statusbar && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) ||
        (watched == m_labels[0] && event->type() == QEvent::Resize);
    // Callers set the full text as a property, then the shown text: refit after both.
    const bool valueChanged = watched != m_statusbar && event->type() == QEvent::DynamicPropertyChange &&
                              static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() ==
                                  "rq6_status_footer_full_text";
    if (footerResized || valueChanged) {
        // After the layout has given the labels their new widths.
        QTimer::singleShot(0, this, [this] { elideAll(); });
    }
    return false;
}

void StatusFooterWidthController::elideAll() {
    if (!m_statusbar) return;
    fitValueLabels();
    for (int i = 0; i < 4; ++i)
        elideStatusText(m_labels[i], i == 0 ? "rq6_status_full_text" : "rq6_status_footer_full_text");
    // The camera and algorithm values have no tooltip of their own: an elided one shows whole under the pointer.
    for (int i = 2; i < 4; ++i) {
        if (!m_labels[i]) continue;
        const QString full = m_labels[i]->property("rq6_status_footer_full_text").toString();
        m_labels[i]->setToolTip(m_labels[i]->text() == full ? QString() : full);
    }
}

void StatusFooterWidthController::fitValueLabels() {
    auto *layout = m_statusbar->layout();
    if (!layout) return;
    // Room left by everything that is neither the log line nor a value: dot, toggle, captions, spacer, gaps.
    int room = m_statusbar->contentsRect().width() - layout->contentsMargins().left() -
               layout->contentsMargins().right() - layout->spacing() * std::max(0, layout->count() - 1);
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        const bool sized = widget && std::find(std::begin(m_labels), std::end(m_labels), widget) != std::end(m_labels);
        if (!sized && (!widget || widget->isVisibleTo(m_statusbar))) room -= layout->itemAt(i)->sizeHint().width();
    }
    std::vector<QLabel *> labels;
    std::vector<int> needs;
    for (int i = 1; i < 4; ++i) {
        if (!m_labels[i]) continue;
        const QString full = m_labels[i]->property("rq6_status_footer_full_text").toString();
        const QMargins margins = m_labels[i]->contentsMargins();
        labels.push_back(m_labels[i]);
        needs.push_back(m_labels[i]->fontMetrics().horizontalAdvance(full) + margins.left() + margins.right() + 6);
    }
    const std::vector<int> widths = shareFooterWidth(needs, std::max(0, room) * 55 / 100);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Unchanged widths must not request another layout, or the footer would refit forever.
        if (labels[i]->minimumWidth() != widths[i] || labels[i]->maximumWidth() != widths[i])
            labels[i]->setFixedWidth(widths[i]);
    }
}

std::vector<int> shareFooterWidth(const std::vector<int> &needs, int budget) {
    std::vector<std::size_t> order(needs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return needs[a] < needs[b]; });
    std::vector<int> widths(needs.size(), 0);
    int left = std::max(0, budget);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int share = left / static_cast<int>(order.size() - k);
        widths[order[k]] = std::max(0, std::min(needs[order[k]], share));
        left -= widths[order[k]];
    }
    return widths;
}

} // namespace rq6ui
