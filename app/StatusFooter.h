#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QLabel;
class QToolButton;
class QWidget;

namespace rq6ui {

// Shows the text kept in the label's dynamic property `propertyName`, elided at the right to the label's width, so
// the window can shrink below the text; the full text stays in the property. Null does nothing.
void elideStatusText(QLabel *label, const char *propertyName);

// Widths for labels that need `needs` pixels each when they may use `budget` together: whoever needs less than an
// equal share gets all of it, the rest share what remains equally.
std::vector<int> shareFooterWidth(const std::vector<int> &needs, int budget);

// The narrowest the footer's log line gets while the values beside it still have room to give: the values are
// elided first, so that a deploy's answer or a refusal stays readable in the footer of a narrow window.
constexpr int kStatusLogFloor = 150;
// Below this much for each value besides the log line's floor, the footer goes compact (setCompactParts).
constexpr int kStatusValueFloor = 48;
// What a tool button's caption adds beside its icon, besides the text itself.
constexpr int kToggleCaptionGap = 4;

// What the frame rate, camera and algorithm values may take together of `room`, the width the four texts share:
// at most 55%, and never so much that the log line gets less than kStatusLogFloor.
int footerValueBudget(int room);

// The log line is read first: the values beside it give up their width before it shows fewer than this many
// characters of English.
constexpr int kReadableLogChars = 60;
// The width `logLabel` needs to show kReadableLogChars characters and an ellipsis in its font.
int readableLogWidth(const QLabel *logLabel);
// What the values may take of `room` when the log line reads `logFloor` pixels: at most 55%, and no more than leaves
// the log line its floor, except that together they keep `valueMinimum` (a few characters each, never blank) while
// the log line still has kStatusLogFloor.
int footerValueBudget(int room, int logFloor, int valueMinimum);

// Re-elides the status footer's labels whenever the footer changes size: the log label from
// "rq6_status_full_text", the others from "rq6_status_footer_full_text". The frame rate, camera and algorithm labels
// are sized to their full texts and refit whenever one changes; together they take at most 55% of the room the
// footer's other items leave (see footerValueBudget), shared so that short values show whole, and the log line
// takes the rest. Owned by the footer it watches.
class StatusFooterWidthController : public QObject {
    Q_OBJECT

public:
    StatusFooterWidthController(QWidget *statusbar, QLabel *logLabel, QLabel *fpsLabel, QLabel *cameraLabel,
                                QLabel *algorithmLabel);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // What a footer too narrow for the log line's floor and a little of each value gives up: the operation-record
    // toggle shows its icon alone and the values' captions step aside (the values' tool tips name them instead).
    // The spacer before the values closes before any of that.
    void setCompactParts(QToolButton *logToggle, QLabel *cameraCaption, QLabel *algorithmCaption);

    // True from a change of the footer or of a value until the widths it calls for have been given (on the next turn
    // of the event loop, once the footer's layout has run).
    bool refitPending() const { return m_queuedRefits > 0; }

private:
    void elideAll();
    void fitValueLabels();

    QPointer<QWidget> m_statusbar;
    // The footer owns this controller, so it outlives it.
    const QObject *m_footer;
    QPointer<QLabel> m_labels[4];
    // The watched labels by address alone, for events that may come from a label half destroyed.
    const QObject *m_watched[4];
    QPointer<QToolButton> m_logToggle;
    QPointer<QLabel> m_captions[2];
    bool m_compact = false;
    int m_spacerWidth = -1; // the footer spacer's width while the footer is not compact
    int m_queuedRefits = 0;
};

} // namespace rq6ui
