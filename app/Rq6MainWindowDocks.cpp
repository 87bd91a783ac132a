// Showing, hiding and fitting the two docks, and the operation-log panel under the view.
#include "app/Rq6MainWindow.h"

#include "app/DockLayout.h"
#include "app/LayoutMetrics.h"
#include "app/PlainText.h"
#include "app/Rq6MainWindowForm.h"
#include "app/SettingsStore.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

#include <QIcon>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace rq6ui {
namespace {

void activateLayout(QWidget *widget) {
    if (widget && widget->layout()) {
        widget->layout()->invalidate();
        widget->layout()->activate();
    }
}

} // namespace

void Rq6MainWindow::keepWindowSettings(const char *settingName,
                                      const std::vector<std::pair<QString, QVariant>> &values) {
    QSettings settings;
    SaveFailure failure;
    if (!keepSettings(settings, [&values](QSettings &s) {
            for (const auto &[key, value] : values) s.setValue(key, value);
        }, &failure))
        appendLog(settingNotKeptLine(settingName, failure));
}

void Rq6MainWindow::setLeftDockVisible(bool visible) {
    QWidget *dock = form->leftDock;
    const QList<int> sizes = form->bodySplitter->sizes();
    if (dock->isVisibleTo(this) && !sizes.isEmpty() && sizes[0] > 0) leftDockWidth = sizes[0];
    dock->setVisible(visible);
    keepWindowSettings("窗口布局", {{QStringLiteral("layout/left_dock_visible"), visible},
                                     {QStringLiteral("layout/left_dock_width"), leftDockWidth}});
    if (visible) {
        QTimer::singleShot(0, this, [this] {
            QSplitter *splitter = form->bodySplitter;
            const int right = form->rightDock->isVisibleTo(this) ? rightDockWidth : 0;
            splitter->setSizes(dockShowSizes(splitter->width(), splitter->handleWidth(), leftDockWidth, right));
        });
    }
    updateDockToggleTexts();
}

void Rq6MainWindow::setRightDockVisible(bool visible) {
    QWidget *dock = form->rightDock;
    const QList<int> sizes = form->bodySplitter->sizes();
    if (dock->isVisibleTo(this) && sizes.size() >= 3 && sizes[2] > 0) rightDockWidth = sizes[2];
    dock->setVisible(visible);
    keepWindowSettings("窗口布局", {{QStringLiteral("layout/right_dock_visible"), visible},
                                     {QStringLiteral("layout/right_dock_width"), rightDockWidth}});
    if (visible) {
        QTimer::singleShot(0, this, [this] {
            QSplitter *splitter = form->bodySplitter;
            const int left = form->leftDock->isVisibleTo(this) ? leftDockWidth : 0;
            splitter->setSizes(dockShowSizes(splitter->width(), splitter->handleWidth(), left, rightDockWidth));
        });
    }
    updateDockToggleTexts();
}

void Rq6MainWindow::fitRightDockToContent() {
    Ui::Rq6MainWindow &ui = *form;
    if (!ui.rightDock->isVisibleTo(this)) return;
    activateLayout(ui.rightHead);

    const QList<int> sizes = ui.bodySplitter->sizes();
    const int leftFloor = std::max(kLeftDockFloor, ui.leftDock->minimumWidth());
    int need = kRightDockFloor;
    // Every page of the stack, not only the one in front: the dock keeps one width while the user goes between
    // Monitor and Expert, so the buttons do not move under the pointer. The pages scroll down beside a vertical
    // bar, and Qt's own minimum of the stack (its widest page) is what would make them scroll sideways.
    const int bar =
        std::max(12, ui.rightScroll->verticalScrollBar()->sizeHint().width() + 2 * ui.rightScroll->frameWidth());
    for (int i = 0; i < ui.rightStack->count(); ++i) {
        QWidget *page = ui.rightStack->widget(i);
        activateLayout(page);
        need = std::max(need, widgetMinimumWidth(page) + bar);
    }
    need = std::max(need, ui.rightStack->minimumSizeHint().width() + bar);
    need = std::max(need, widgetMinimumWidth(ui.rightHead));
    // The same width is the floor of the splitter: dragging the dock narrower would cut its heading and buttons
    // and scroll its pages sideways. A shorter language lowers it again.
    ui.rightDock->setMinimumWidth(rightDockFloorFor(sizes, leftFloor, need));
    const std::optional<QList<int>> fitted = fitRightDockSizes(sizes, leftFloor, need);
    if (!fitted) return;
    ui.bodySplitter->setSizes(*fitted);
    rightDockWidth = fitted->at(2);
}

void Rq6MainWindow::setOperationLogPanelVisible(bool visible) {
    if (!form || !form->operationLogPanel || !form->statusLogToggle) return;
    QToolButton *toggle = form->statusLogToggle;
    form->operationLogPanel->setVisible(visible);
    // Opened at the start of its lines, where the timestamps are.
    if (visible && form->operationLogView) form->operationLogView->horizontalScrollBar()->setValue(0);
    {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(visible);
    }
    toggle->setIcon(QIcon(visible ? QStringLiteral(":/res/coll_one.png") : QStringLiteral(":/res/coll_more.png")));
    QString toolTip = LanguageManager::translate(visible ? QStringLiteral("收起操作记录") : QStringLiteral("展开操作记录"));
    if (!lastLogLine.isEmpty())
        toolTip += QLatin1Char('\n') +
                   fillPlaceholders(LanguageManager::translate(QStringLiteral("最近操作：%1")), {lastLogLine});
    toggle->setToolTip(plainToolTip(toolTip));
}

} // namespace rq6ui
