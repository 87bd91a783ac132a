#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace rq6ui {

// A tab bar for a narrow pane: when its tabs do not fit, their texts are shortened with "…" instead of scrolling
// tabs out of sight, and every tab carries its whole text as its tool tip (kept when a title changes).
class ElidingTabBar : public QTabBar {
public:
    explicit ElidingTabBar(QWidget *parent = nullptr);

protected:
    void tabLayoutChange() override;
};

// A tab widget with an ElidingTabBar.
class ElidingTabWidget : public QTabWidget {
public:
    explicit ElidingTabWidget(QWidget *parent = nullptr);
};

} // namespace rq6ui
