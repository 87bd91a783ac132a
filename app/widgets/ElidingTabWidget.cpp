#include "app/widgets/ElidingTabWidget.h"

namespace rq6ui {

ElidingTabBar::ElidingTabBar(QWidget *parent) : QTabBar(parent) {
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(false);
    setExpanding(false);
}

// Runs after every change of the tabs' layout, a new title included.
void ElidingTabBar::tabLayoutChange() {
    QTabBar::tabLayoutChange();
    for (int i = 0; i < count(); ++i) {
        if (tabToolTip(i) != tabText(i)) setTabToolTip(i, tabText(i));
    }
}

ElidingTabWidget::ElidingTabWidget(QWidget *parent) : QTabWidget(parent) { setTabBar(new ElidingTabBar(this)); }

} // namespace rq6ui
