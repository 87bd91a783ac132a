#include "app/StatusFooter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>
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
    : QObject(statusbar)
    , m_statusbar(statusbar)
    , m_footer(statusbar)
    , m_labels{logLabel, fpsLabel, cameraLabel, algorithmLabel}
    , m_watched{logLabel, fpsLabel, cameraLabel, algorithmLabel} {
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
    // The last event a label sends comes from QWidget's destructor, when it is no longer a QLabel: it is forgotten
    // here by its address alone, before anything casts it or a refit reaches it.
    if (event->type() == QEvent::Destroy) {
        for (int i = 0; i < 4; ++i) {
            if (m_watched[i] != watched) continue;
            m_watched[i] = nullptr;
            m_labels[i] = nullptr;
        }
        return false;
    }
    const bool onFooter = watched == m_footer;
    const bool onLog = watched == m_watched[0];
    const bool onValue =
        !onFooter && std::find(std::begin(m_watched), std::end(m_watched), watched) != std::end(m_watched);
    if (!onFooter && !onValue) return false;
    const bool footerResized =
        (onFooter && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) ||
        (onLog && event->type() == QEvent::Resize);
    // Callers set the full text as a property, then the shown text: refit after both.
    const bool valueChanged =
        onValue && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "rq6_status_footer_full_text";
    // A new value, or a new width of the footer itself (its layout has just shared it out with the old value
    // widths, which may leave the log line nothing): refit at once, so that the caller's own elision that follows
    // already meets the new widths. Not on the log line's own resize, which comes from inside the footer's layout.
    const bool footerResizedNow = onFooter && event->type() == QEvent::Resize;
    if ((valueChanged || footerResizedNow) && m_statusbar && m_statusbar->layout()) elideAll();
    if (footerResized || valueChanged) {
        // After the layout has given the labels their new widths. Dropped with this controller, and by then a
        // label torn down has been forgotten.
        ++m_queuedRefits;
        QTimer::singleShot(0, this, [this] {
            --m_queuedRefits;
            elideAll();
        });
    }
    return false;
}

void StatusFooterWidthController::elideAll() {
    if (!m_statusbar) return;
    fitValueLabels();
    // The texts are cut to the widths just given, not to the ones the next layout pass would replace: a value
    // refitted but laid out later left the log line at no width at all until then.
    if (m_statusbar->layout()) m_statusbar->layout()->activate();
    for (int i = 0; i < 4; ++i)
        elideStatusText(m_labels[i], i == 0 ? "rq6_status_full_text" : "rq6_status_footer_full_text");
    // The camera and algorithm values have no tooltip of their own: an elided one shows whole under the pointer,
    // and without its caption beside it, says what it is.
    for (int i = 2; i < 4; ++i) {
        if (!m_labels[i]) continue;
        const QString full = m_labels[i]->property("rq6_status_footer_full_text").toString();
        QLabel *caption = m_captions[i - 2];
        if (m_compact && caption)
            m_labels[i]->setToolTip(caption->text() + QLatin1Char(' ') + full);
        else
            m_labels[i]->setToolTip(m_labels[i]->text() == full ? QString() : full);
    }
}

void StatusFooterWidthController::setCompactParts(QToolButton *logToggle, QLabel *cameraCaption,
                                                  QLabel *algorithmCaption) {
    m_logToggle = logToggle;
    m_captions[0] = cameraCaption;
    m_captions[1] = algorithmCaption;
}

void StatusFooterWidthController::fitValueLabels() {
    auto *layout = m_statusbar->layout();
    if (!layout) return;
    // Room left by everything that is neither the log line nor a value: dot, toggle, captions, spacer, gaps. The
    // log line ignores its size hint, so the layout takes any shortfall from it first: whatever the others keep
    // comes out of the room here, or the log line is the one that goes blank.
    int room = m_statusbar->contentsRect().width() - layout->contentsMargins().left() -
               layout->contentsMargins().right();
    int items = 0;
    QSpacerItem *gap = nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QSpacerItem *spacer = item->spacerItem()) {
            // A spacer takes no gaps of its own, but keeps its width.
            gap = spacer;
            continue;
        }
        if (item->isEmpty()) continue;
        ++items;
        QWidget *widget = item->widget();
        const bool sized = widget && std::find(std::begin(m_labels), std::end(m_labels), widget) != std::end(m_labels);
        if (!sized) room -= item->sizeHint().width();
    }
    room -= layout->spacing() * std::max(0, items - 1);
    if (gap && m_spacerWidth < 0) m_spacerWidth = gap->sizeHint().width();
    // What the compact footer gives back: the toggle's caption and the values' captions with their gaps. They are
    // counted as shown either way, so that the choice below does not flip with its own outcome.
    int freed = 0;
    if (m_logToggle && m_logToggle->isVisibleTo(m_statusbar)) {
        const int caption = m_logToggle->fontMetrics().horizontalAdvance(m_logToggle->text()) + kToggleCaptionGap;
        freed += caption;
        if (m_compact) room -= caption;
    }
    for (QLabel *caption : m_captions) {
        if (!caption) continue;
        const int width = caption->sizeHint().width() + layout->spacing();
        freed += width;
        if (m_compact) room -= width;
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
    // In a narrow footer the toggle keeps its icon (its tool tip says what it does) and the values their tool tips
    // with their captions: the room goes to the texts. The spacer before the values gives way before that.
    const int logFloor = std::max(kStatusLogFloor, readableLogWidth(m_labels[0]));
    const int floor = logFloor + kStatusValueFloor * int(labels.size());
    const bool compact = freed > 0 && room < floor;
    // The spacer is an ornament: it stays open only while the values beside it still show whole.
    int wholeValues = 0;
    for (const int need : needs) wholeValues += need;
    const int withGap = room - std::max(0, m_spacerWidth);
    const bool gapOpen = !compact && withGap >= floor && footerValueBudget(withGap, logFloor, 0) >= wholeValues;
    if (compact != m_compact) {
        m_compact = compact;
        if (m_logToggle)
            m_logToggle->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        for (QLabel *caption : m_captions) {
            if (caption) caption->setVisible(!compact);
        }
    }
    if (gap) {
        const int gapWidth = gapOpen ? m_spacerWidth : 0;
        if (gap->sizeHint().width() != gapWidth) {
            gap->changeSize(gapWidth, gap->sizeHint().height(), gap->sizePolicy().horizontalPolicy(),
                            gap->sizePolicy().verticalPolicy());
            layout->invalidate();
        }
        if (gapOpen) room -= m_spacerWidth;
    }
    if (compact) room += freed;
    // Each value keeps at least its first characters, so that none of them goes blank.
    int valueMinimum = 0;
    int othersMinimum = 0; // of the values besides the frame rate
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const QMargins margins = labels[i]->contentsMargins();
        const int minimum = std::min(needs[i], labels[i]->fontMetrics().horizontalAdvance(QStringLiteral("000\u2026")) +
                                                   margins.left() + margins.right() + 6);
        valueMinimum += minimum;
        if (labels[i] != m_labels[1]) othersMinimum += minimum;
    }
    const int budget = footerValueBudget(std::max(0, room), logFloor, valueMinimum);
    // The frame rate is read at a glance while the views run, and cut it is no rate at all ("All 1…"): it comes
    // whole first, as far as the other values keep their first characters; they share the rest, whole under the
    // pointer when elided.
    std::vector<int> widths;
    if (!labels.empty() && labels.front() == m_labels[1]) {
        const int rate = std::min(needs.front(), std::max(0, budget - othersMinimum));
        widths = shareFooterWidth(std::vector<int>(needs.begin() + 1, needs.end()), budget - rate);
        widths.insert(widths.begin(), rate);
    } else {
        widths = shareFooterWidth(needs, budget);
    }
    // The log line is read first: no value beside it is wider than what it keeps.
    const int logShare = std::max(0, room) - budget;
    for (int &width : widths) width = std::min(width, std::max(0, logShare - 1));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Unchanged widths must not request another layout, or the footer would refit forever.
        if (labels[i]->minimumWidth() != widths[i] || labels[i]->maximumWidth() != widths[i])
            labels[i]->setFixedWidth(widths[i]);
    }
}

int footerValueBudget(int room) {
    room = std::max(0, room);
    return std::max(0, std::min(room * 55 / 100, room - std::min(room, kStatusLogFloor)));
}

int readableLogWidth(const QLabel *logLabel) {
    if (!logLabel) return 0;
    const QMargins margins = logLabel->contentsMargins();
    // elideStatusText leaves 4 pixels of the contents free.
    return logLabel->fontMetrics().horizontalAdvance(QString(kReadableLogChars, QLatin1Char('x')) + QChar(0x2026)) +
           margins.left() + margins.right() + 4;
}

int footerValueBudget(int room, int logFloor, int valueMinimum) {
    room = std::max(0, room);
    const int wanted = std::min(room * 55 / 100, room - std::min(room, logFloor));
    const int kept = std::min(valueMinimum, room - std::min(room, kStatusLogFloor));
    return std::max(0, std::max(wanted, kept));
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
