// Start-up steps of the window that come after its form and services: where the center is, and the self-check that
// the environment can arm.
#include "app/Rq6MainWindow.h"

#include "app/BackgroundRunner.h"
#include "app/BusyDialogGate.h"
#include "app/CenterAddress.h"
#include "app/DisplayKeyboard.h"
#include "app/OperationLog.h"
#include "app/QueuedHandOver.h"
#include "app/Rq6MainWindowForm.h"
#include "app/SelfCheck.h"
#include "app/VisibleTexts.h"
#include "app/WhenReady.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "pages/docking/Rq6BerthwiseP3dParams.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/docking/Rq6P3dTemplateDialog.h"
#include "pages/docking/Rq6SkidlensParams.h"

#include <QApplication>

#include "client/RecordFileSink.h"
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QGuiApplication>
#include <QScrollArea>
#include <QTabWidget>
#include <QSettings>
#include <QThreadPool>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace {


QString hexWindow(unsigned long id) { return QStringLiteral("0x") + QString::number(id, 16); }

// Where Qt sends the keys that reach the program: its focus window, named by the widget it shows and whether that is
// on screen. A hidden one there swallows what the display types into the main window.
QString qtKeyWindow() {
    QWindow *window = QGuiApplication::focusWindow();
    if (!window) return QStringLiteral("no window");
    const QWidget *widget = QApplication::activeWindow();
    const QString name = widget && widget->windowHandle() == window
                             ? QString::fromLatin1(widget->metaObject()->className())
                             : QString::fromLatin1(window->metaObject()->className());
    return QStringLiteral("%1 %2 (%3)").arg(name, hexWindow(window->winId()),
                                            window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
}

// An object by its class and the nearest name of ours around it.
QString describe(const QObject *o) {
    const QString name = QString::fromLatin1(o->metaObject()->className());
    for (const QObject *p = o; p; p = p->parent())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return name + QStringLiteral(" in ") + p->objectName();
    return name;
}

// What became of typed keys inside the program: each one that reached a window, and the first widget it was given
// to. Tells a key the program never got from one it gave to the wrong widget or that a later write undid.
class KeyTrail : public QObject {
public:
    explicit KeyTrail(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }
    ~KeyTrail() override { qApp->removeEventFilter(this); }
    int released() const { return released_; }
    QString text() const { return trail_.isEmpty() ? QStringLiteral("no key reached the program") : trail_.join(", "); }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (receiver->isWindowType()) {
            if (event->type() == QEvent::KeyRelease) {
                ++released_;
            } else {
                trail_ << QStringLiteral("'%1' at %2").arg(key->text(), describe(receiver));
                widgetNamed_ = false;
            }
        } else if (event->type() == QEvent::KeyPress && !widgetNamed_ && !trail_.isEmpty()) {
            trail_.last() += QStringLiteral(" to ") + describe(receiver);
            widgetNamed_ = true;
        }
        return false;
    }

private:
    QStringList trail_;
    int released_ = 0;
    bool widgetNamed_ = false;
};

QString focusWidgetName() {
    const QWidget *w = QApplication::focusWidget();
    return w ? describe(w) : QStringLiteral("no widget");
}

} // namespace

void Rq6MainWindow::loadDiscoveryPort() {
    QString warning;
    discoveryPort = storedPortSetting(QSettings().value(QStringLiteral("discovery/port")), kDefaultDiscoveryPort,
                                      QStringLiteral("discovery/port"), &warning);
    if (!warning.isEmpty()) appendLog(warning);
}

void Rq6MainWindow::armSelfCheck() {
    const SelfCheckConfig config = readSelfCheckConfigFromEnvironment();
    if (!config.armed) return;
    SelfCheck::Hooks hooks;
    hooks.state = [this] {
        SelfCheckState s;
        s.centerConnected = connection->centerConnected;
        s.cameraConnected = connection->cameraConnected;
        s.currentAlgorithmType = currentAlgorithmType;
        s.hasRgbFrame = !liveView->latestRgbByCamera.isEmpty();
        s.hasDepthFrame = !liveView->latestDepthByCamera.isEmpty();
        if (const auto &result = liveView->latestResult) {
            s.hasResult = true;
            s.result = {result->algorithm_type, result->ret_code, result->has_result_rgb, result->has_result_cloud};
        }
        return s;
    };
    hooks.switchChipOn = [this](const QString &name) {
        if (auto *chip = findChild<QCheckBox *>(name); chip && !chip->isChecked()) chip->setChecked(true);
    };
    hooks.showRightPage = [this](const QString &page) {
        if (page == QLatin1String("monitor")) {
            form->rightStack->setCurrentIndex(0);
            form->monBtn->setChecked(true);
        } else if (page == QLatin1String("expert")) {
            form->rightStack->setCurrentIndex(1);
            form->expBtn->setChecked(true);
        }
        scheduleRightDockFit();
    };
    hooks.grab = [this] { return grab().toImage(); };
    hooks.visibleTexts = [this] { return visibleWidgetTexts(this); };
    hooks.typeAfterDeploy = [this](const QString &digits, std::function<void(bool, const QString &)> done) {
        typeAfterDeployForSelfCheck(digits, std::move(done));
    };
    hooks.typeTemplateName = [this](const QString &name, std::function<void(bool, const QString &)> done) {
        typeTemplateNameForSelfCheck(name, std::move(done));
    };
    auto *check = new SelfCheck(config, std::move(hooks), this);
    check->start();
}

void Rq6MainWindow::typeAfterDeployForSelfCheck(const QString &digits,
                                                std::function<void(bool, const QString &)> done) {
    if (currentAlgorithmType != kDepalletizing) {
        done(false, QStringLiteral("the typing needs depalletizing, whose page has the obstacle field"));
        return;
    }
    Ui::Rq6MainWindow &ui = *form;
    QPointer<QDoubleSpinBox> typedBefore = ui.skParams->form().safeDistSpin;
    QPointer<QDoubleSpinBox> field = ui.skParams->form().obstacleSpin;
    ui.rightStack->setCurrentIndex(1);
    ui.expBtn->setChecked(true);
    ui.expertTabs->setCurrentWidget(ui.tabSkidlens);
    ui.skidlensScroll->ensureWidgetVisible(field);
    typedBefore->setFocus(Qt::MouseFocusReason);
    if (!deployParameters()) {
        done(false, QStringLiteral("the deploy was refused: %1").arg(operationLog->newestLine()));
        return;
    }
    const auto answered = [this] { return !busyGate || busyGate->running() == 0; };
    whenReady(this, answered, 60000, [this, field, digits, done](bool inTime) {
        if (!inTime || !field) {
            done(false, QStringLiteral("the deploy was not answered"));
            return;
        }
        // The window manager's word on who has the keyboard comes after the answer; what it says is what is tested.
        const auto focused = [this] { return QGuiApplication::focusWindow() == windowHandle(); };
        whenReady(this, focused, 20000, [this, field, digits, done](bool focusCame) {
            if (!field) return done(false, QStringLiteral("the field is gone"));
            // What a click into the field does, then Ctrl+A.
            field->setFocus(Qt::MouseFocusReason);
            field->selectAll();
            auto *trail = new KeyTrail(this);
            auto writes = std::make_shared<QStringList>();
            connect(field->findChild<QLineEdit *>(), &QLineEdit::textChanged, trail,
                    [writes](const QString &text) { *writes << text; });
            const QString focusBefore = focusWidgetName();
            const DisplayTyping typing = typeAtDisplayKeyboardFocus(digits.toStdString());
            if (!typing.sent) {
                delete trail;
                return done(false, QString::fromStdString(typing.why));
            }
            // A busy machine may hand the keys over late: the check waits for the program to have them all, and only
            // then asks where they went.
            const int keys = digits.size();
            const auto handled = [field, digits, trail, keys] {
                return !field || field->text() == digits || trail->released() >= keys;
            };
            whenReady(this, handled, 60000, [=](bool cameInTime) {
                // The release of the last key can come before the field has drawn its text: one more turn of the loop.
                QTimer::singleShot(0, this, [=] {
                    const bool inField = field && field->text() == digits;
                    const QString trailText = trail->text();
                    delete trail;
                    done(inField,
                         QStringLiteral("the field reads \"%1\" after \"%2\" was typed at X window %3; the window is %4 "
                                        "and Qt's keyboard window is %5%6; the focus was on %7 before typing and is on %8; "
                                        "%9; the field's text went %10")
                             .arg(field ? field->text() : QString(), digits, hexWindow(typing.focusWindow),
                                  hexWindow(winId()), qtKeyWindow(),
                                  focusCame ? QString()
                                            : QStringLiteral(", which did not become the window within 20 s"),
                                  focusBefore, focusWidgetName())
                             .arg(cameInTime ? trailText
                                             : trailText + QStringLiteral(" (not all keys within 60 s)"),
                                  writes->isEmpty() ? QStringLiteral("unchanged")
                                                    : QStringLiteral("\"") + writes->join("\" -> \"") +
                                                          QStringLiteral("\"")));
                });
            });
        });
    });
}

void Rq6MainWindow::typeTemplateNameForSelfCheck(const QString &name,
                                                 std::function<void(bool, const QString &)> done) {
    const auto addButton = [this]() -> QPushButton * {
        if (currentAlgorithmType != kDocking || !berthwiseParams || !berthwiseTab || !berthwiseParams->hasLoadedParams() ||
            berthwiseParams->pipelineMode() != QLatin1String("p3d"))
            return nullptr;
        return berthwiseParams->p3dParams()->findChild<QPushButton *>(QStringLiteral("p3dAddTemplate"));
    };
    // The template buttons are there once the docking parameters are read and name pure 3D positioning.
    whenReady(this, [addButton] { return addButton() != nullptr; }, 60000, [this, addButton, name, done](bool ready) {
        QPushButton *add = addButton();
        if (!ready || !add)
            return done(false, QStringLiteral("docking on pure 3D positioning did not come within 60 s (algorithm %1)")
                                   .arg(currentAlgorithmType));
        // The page a user opens to reach the button: the expert side, the docking tab and its tab with the templates.
        Ui::Rq6MainWindow &ui = *form;
        ui.rightStack->setCurrentIndex(1);
        ui.expBtn->setChecked(true);
        ui.expertTabs->setCurrentWidget(berthwiseTab);
        for (QWidget *page = add; page && page != berthwiseTab; page = page->parentWidget())
            for (QWidget *up = page->parentWidget(); up && up != berthwiseTab; up = up->parentWidget())
                if (auto *tabs = qobject_cast<QTabWidget *>(up); tabs && tabs->indexOf(page) >= 0)
                    tabs->setCurrentWidget(page);
        if (!add->isVisibleTo(berthwiseTab) || !add->isEnabled())
            return done(false, QStringLiteral("the add template button is not offered"));
        // The editor runs its own event loop: the click comes from a fresh turn, and the typing waits in that loop.
        QTimer::singleShot(0, add, &QPushButton::click);
        const auto editor = [] { return qobject_cast<Rq6P3dTemplateDialog *>(QApplication::activeModalWidget()); };
        const auto focused = [editor] {
            return editor() && QGuiApplication::focusWindow() == editor()->windowHandle();
        };
        whenReady(this, focused, 20000, [this, editor, name, done](bool) {
            QPointer<QLineEdit> field = editor() ? editor()->nameEdit() : nullptr;
            if (!field) return done(false, QStringLiteral("the pallet template editor did not open"));
            field->setFocus(Qt::MouseFocusReason);
            const DisplayTyping typing = typeAtDisplayKeyboardFocus(name.toStdString());
            if (!typing.sent) return done(false, QString::fromStdString(typing.why));
            whenReady(this, [field, name] { return !field || field->text() == name; }, 60000,
                      [field, name, done](bool) {
                          done(field && field->text() == name,
                               QStringLiteral("the name field reads \"%1\"").arg(field ? field->text() : QString()));
                      });
        });
    });
}

// Closing never waits on the center. Every call under way is cancelled first and later ones are refused; a task that
// reconnected meanwhile (a connect re-arms its client) is cancelled again while the window waits for it.
void Rq6MainWindow::shutDown() {
    rq6log::setRecordWriteFailureObserver({});
    const auto cancelAgain = [this] {
        connection->cancelCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    windowClosing->store(true);
    connection->cancelCalls();
    connection->streaming = false;
    stopCenterAnnouncementListener();
    {
        std::unique_lock<std::mutex> lock(connection->cameraClientMutex, std::defer_lock);
        while (!lock.try_lock()) cancelAgain();
        connection->cameraClient.stopAllStreams();
    }
    QThreadPool &pool = runner->threadPool();
    pool.clear();
    while (!pool.waitForDone(20)) connection->cancelCalls();
    takeQueuedHandOver(&pool);
    stopDepthWorker();
}

} // namespace rq6ui
