/*
 * An event filter on the row re-measures it at each resize or layout request, then shows or hides
 * the optional widget.
 */
#include "app/widgets/RoomForOptional.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace rq6ui {

namespace {

class RoomWatcher : public QObject {
public:
    RoomWatcher(QWidget *row, QWidget *optional) : QObject(row), m_row(row), m_optional(optional) {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_row && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) fit();
        // The row still handles the event itself.
        return false;
    }

private:
    void fit() {
        QLayout *layout = m_row ? m_row->layout() : nullptr;
        if (!layout || !m_optional) return;
        int need = layout->minimumSize().width();
        // A hidden widget drops out of the layout's minimum, so its share is added back: 200 + 80
        // + 6 gives 286, hidden or shown, and the widget doesn't flicker at the limit.
        if (m_optional->isHidden()) need += m_optional->minimumSizeHint().width() + std::max(0, layout->spacing());
        const bool room = m_row->width() >= need;
        if (room == m_optional->isHidden()) m_optional->setVisible(room);
    }

    QWidget *m_row;
    QPointer<QWidget> m_optional;
};

} // namespace

void showOnlyWithRoom(QWidget *row, QWidget *optional) {
    new RoomWatcher(row, optional);
}

} // namespace rq6ui
