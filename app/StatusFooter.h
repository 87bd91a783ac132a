#pragma once

#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

namespace rq6ui {

// Shows the text kept in the label's dynamic property `propertyName`, elided at the right to the label's width, so
// the window can shrink below the text; the full text stays in the property. Null does nothing.
void elideStatusText(QLabel *label, const char *propertyName);

// Re-elides the status footer's labels whenever the footer changes size: the log label from
// "rq6_status_full_text", the others from "rq6_status_footer_full_text". Owned by the footer it watches.
class StatusFooterWidthController : public QObject {
    Q_OBJECT

public:
    StatusFooterWidthController(QWidget *statusbar, QLabel *logLabel, QLabel *fpsLabel, QLabel *cameraLabel,
                                QLabel *algorithmLabel);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void elideAll();

    QPointer<QWidget> m_statusbar;
    QPointer<QLabel> m_labels[4];
};

} // namespace rq6ui
