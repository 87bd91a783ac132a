#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QLabel;
class QWidget;

namespace rq6ui {

// Shows the text kept in the label's dynamic property `propertyName`, elided at the right to the label's width, so
// the window can shrink below the text; the full text stays in the property. Null does nothing.
void elideStatusText(QLabel *label, const char *propertyName);

// Widths for labels that need `needs` pixels each when they may use `budget` together: whoever needs less than an
// equal share gets all of it, the rest share what remains equally.
std::vector<int> shareFooterWidth(const std::vector<int> &needs, int budget);

// Re-elides the status footer's labels whenever the footer changes size: the log label from
// "rq6_status_full_text", the others from "rq6_status_footer_full_text". The frame rate, camera and algorithm labels
// are sized to their full texts and refit whenever one changes; together they take at most 55% of the room the
// footer's other items leave, shared so that short values show whole, and the log line takes the rest. Owned by the
// footer it watches.
class StatusFooterWidthController : public QObject {
    Q_OBJECT

public:
    StatusFooterWidthController(QWidget *statusbar, QLabel *logLabel, QLabel *fpsLabel, QLabel *cameraLabel,
                                QLabel *algorithmLabel);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void elideAll();
    void fitValueLabels();

    QPointer<QWidget> m_statusbar;
    QPointer<QLabel> m_labels[4];
};

} // namespace rq6ui
