// What the user types into a parameter page is never replaced by the center's document unasked. Each algorithm's
// expert pages are walked as a widget tree against a fake center in this process: every editable control is changed,
// the page is left and entered again the ways a user can (another tab of its own, another expert tab, the monitor
// page, a fetch, the center lost with the camera link and back), the roads that would reload the page are taken (the
// docking work-mode switch, Connect and Disconnect, a restart or shutdown of the center, the camera groups read again,
// the top view's Escape and close button), and every value is found again, the question answered with its default
// (keep) and not asked again over the same values.
#include "TopViewCloud.h"
#include "WindowTestEnvironment.h"

#include "app/OperationLog.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "devices/CameraCards.h"
#include "devices/CameraGroupMaintenance.h"
#include "devices/DeviceDialogs.h"
#include "editors/OverheadAnnotateDialog.h"
#include "live/LiveConnection.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "support/FakeCenter.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QGroupBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace rq6ui;
using rq6test::FakeCenter;

namespace {

const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");

int fetchedCount(const Rq6MainWindow &window) {
    return window.ui()->logView->recordText().count(QStringLiteral("[INFO] 已获取参数"));
}

// A fetch the user starts, answered and applied; any fetch a road started before it has been answered too (on a
// busy machine an earlier fetch can answer after this one was sent, and its answer alone is not this one's).
void fetchAndWait(Rq6MainWindow &window) {
    const int before = fetchedCount(window);
    window.fetchParams(LogOrigin::UserAction);
    ASSERT_TRUE(processEventsUntil([&] {
        return fetchedCount(window) > before && window.liveConnection().paramFetchesInFlight == 0;
    })) << window.ui()->logView->recordText().toStdString();
}

// Controls that choose what a page shows (a region, a slot, the scope and camera of a mounting pose) rather than
// hold a value of the document.
bool choosesWhatIsShown(const QWidget *w) {
    static const QStringList names{QStringLiteral("vxRegionCombo"), QStringLiteral("stkSlotSelect"),
                                   QStringLiteral("stkTargetSearch"), QStringLiteral("vxSurfacePresetCombo"),
                                   QStringLiteral("extTypeCombo"), QStringLiteral("extCamCombo")};
    return names.contains(w->objectName());
}

bool editable(QWidget *w, QWidget *window) {
    if (!w->isVisibleTo(window) || !w->isEnabled() || choosesWhatIsShown(w)) return false;
    // The line edit inside a spin box or a combo box is that control's.
    if (qobject_cast<QAbstractSpinBox *>(w->parentWidget()) || qobject_cast<QComboBox *>(w->parentWidget()))
        return false;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) return !spin->isReadOnly();
    if (auto *edit = qobject_cast<QLineEdit *>(w)) return !edit->isReadOnly();
    if (auto *combo = qobject_cast<QComboBox *>(w)) return combo->count() > 1;
    return qobject_cast<QCheckBox *>(w) != nullptr;
}

// Changes the control as typing or a click would, and returns what it shows afterwards.
void change(QWidget *w) {
    if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        spin->setValue(spin->value() + spin->singleStep() <= spin->maximum() ? spin->value() + spin->singleStep()
                                                                             : spin->value() - spin->singleStep());
        emit spin->editingFinished();
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
        const double step = std::max(spin->singleStep(), 1.0);
        spin->setValue(spin->value() + step <= spin->maximum() ? spin->value() + step : spin->value() - step);
        emit spin->editingFinished();
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setFocus();
        edit->end(false);
        QTest::keyClicks(edit, QStringLiteral("7"));
        emit edit->editingFinished();
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const int index = (combo->currentIndex() + 1) % combo->count();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
        box->click();
    }
}

QString shown(const QWidget *w) {
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(w)) return spin->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(w)) return combo->currentText();
    if (auto *box = qobject_cast<const QCheckBox *>(w)) return box->isChecked() ? "checked" : "unchecked";
    return QString();
}

QString pathOf(const QWidget *w) {
    QStringList parts;
    for (const QObject *o = w; o; o = o->parent())
        if (!o->objectName().isEmpty()) parts.prepend(o->objectName());
    return parts.join('/');
}

// Shows `page` the way the user reaches it: every stack and tab widget on its way up is turned to it.
void enter(QWidget *page) {
    std::vector<std::pair<QStackedWidget *, QWidget *>> way;
    for (QWidget *child = page; child && child->parentWidget(); child = child->parentWidget())
        if (auto *stack = qobject_cast<QStackedWidget *>(child->parentWidget())) way.emplace_back(stack, child);
    for (auto it = way.rbegin(); it != way.rend(); ++it) {
        if (auto *tabs = qobject_cast<QTabWidget *>(it->first->parentWidget())) tabs->setCurrentWidget(it->second);
        else it->first->setCurrentWidget(it->second);
    }
}

QTabWidget *tabsHolding(QWidget *page) {
    QWidget *stack = page->parentWidget();
    return stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
}

// Every tab a user can open under `root` that holds no tabs of its own.
std::vector<QWidget *> leafPages(QWidget *root, QWidget *window) {
    std::vector<QWidget *> pages;
    QList<QTabWidget *> nested = root->findChildren<QTabWidget *>();
    if (auto *own = qobject_cast<QTabWidget *>(root)) nested.prepend(own);
    for (QTabWidget *tabs : nested) {
        if (!tabs->isVisibleTo(window) && tabs->currentWidget() != nullptr && !tabs->parentWidget()->isVisibleTo(window))
            continue;
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget *page = tabs->widget(i);
            if (!tabs->isTabVisible(i) || !tabs->isTabEnabled(i) || !page->findChildren<QTabWidget *>().isEmpty())
                continue;
            pages.push_back(page);
        }
    }
    if (pages.empty()) pages.push_back(root);
    return pages;
}

// A window at 1366x768 on a fake center of `groups` camera groups running `type`, once the first group's parameters
// are read; the typed-edit questions are answered `goOn` and counted in `asked`.
void openOnFakeCenter(std::unique_ptr<FakeCenter> &center, std::unique_ptr<Rq6MainWindow> &window, int type, bool goOn,
                      int &asked, QString *title = nullptr, int groups = 1) {
    clearWindowSettings();
    rq6test::FakeCenterOptions o;
    o.groups = groups;
    o.stream.intervalMs = 400;
    o.stream.algorithmType = type;
    center = std::make_unique<FakeCenter>(o);
    ASSERT_TRUE(center->start());
    window = openWindowOnCenter(center->host(), center->port(), nullptr);
    window->resize(1366, 768);
    window->show();
    LiveConnection &c = window->liveConnection();
    ASSERT_TRUE(processEventsUntil([&] {
        return window->algorithmType() == type && c.cameraConnected && c.paramsByAlgorithm.contains(type) &&
               fetchedCount(*window) > 0 && c.paramFetchesInFlight == 0;
    })) << window->ui()->logView->toPlainText().toStdString();
    window->setWindowQuestions(replaceTypedEditsQuestions(goOn, asked, title));
}

struct TypedEditsWindow : ::testing::TestWithParam<int> {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    int asked = 0;

    // Answered as a stray Return would: keep the edits.
    void SetUp() override { openOnFakeCenter(center, window, GetParam(), false, asked); }
    void TearDown() override { window.reset(); }

    LiveConnection &connection() { return window->liveConnection(); }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    QString log() const { return window->ui()->logView->recordText(); }
    int fetched() const { return fetchedCount(*window); }
    void fetchAndWait() { ::fetchAndWait(*window); }
    // The algorithm's own expert tabs: every tab but the raw parameters and the export.
    std::vector<QWidget *> algorithmTabs() {
        std::vector<QWidget *> tabs;
        for (int i = 0; i < ui().expertTabs->count(); ++i) {
            QWidget *tab = ui().expertTabs->widget(i);
            if (ui().expertTabs->isTabVisible(i) && tab != ui().tabParam && tab != ui().tabExport) tabs.push_back(tab);
        }
        return tabs;
    }
};

} // namespace

TEST_P(TypedEditsWindow, EveryValueTypedIntoAPageSurvivesLeavingItAndEveryFetch) {
    ui().rightStack->setCurrentWidget(ui().expertPage);
    const std::vector<QWidget *> tabs = algorithmTabs();
    ASSERT_FALSE(tabs.empty());
    // The pages of the algorithm's own tabs, and the run settings (the detection interval, the trigger-only switch)
    // of the deploy tab.
    std::vector<QWidget *> pages;
    for (QWidget *tab : tabs) {
        enter(tab);
        for (QWidget *page : leafPages(tab, window.get())) pages.push_back(page);
    }
    pages.push_back(ui().algoRunBox);
    int walked = 0;
    bool lostOnce = false;
    for (QWidget *page : pages) {
        SCOPED_TRACE(pathOf(page).toStdString());
        enter(page);
        fetchAndWait();
        std::vector<QPointer<QWidget>> controls;
        for (QWidget *w : page->findChildren<QWidget *>())
            if (editable(w, window.get())) controls.emplace_back(w);
        for (const QPointer<QWidget> &w : controls)
            if (w) change(w);
        // What the page shows once every edit settled is what the user typed.
        std::vector<std::pair<QPointer<QWidget>, QString>> typed;
        for (const QPointer<QWidget> &w : controls)
            if (w) typed.emplace_back(w, shown(w));
        walked += int(typed.size());

        QTabWidget *own = tabsHolding(page);
        int askedBefore = 0;
        const auto asksOnce = [&](const std::function<void()> &act) {
            if (typed.empty()) return;
            askedBefore = asked;
            act();
            EXPECT_EQ(asked, askedBefore + 1);
            EXPECT_TRUE(connection().centerConnected) << "the default stays on the center";
        };
        const auto deviceButton = [&](const char *name) {
            if (typed.empty()) return;
            window->openDeviceConnect();
            QDialog *dialog = window->deviceDialogs().deviceDialog();
            ASSERT_TRUE(dialog);
            auto *button = dialog->findChild<QPushButton *>(QString::fromLatin1(name));
            ASSERT_TRUE(button);
            asksOnce([&] { button->click(); });
            dialog->close();
        };
        const auto anotherOwnTab = [&] {
            if (!own || own == ui().expertTabs) return;
            for (int i = 0; i < own->count(); ++i)
                if (own->widget(i) != page && own->isTabVisible(i) && own->isTabEnabled(i)) {
                    own->setCurrentIndex(i);
                    return;
                }
        };
        // Roads that only move between pages or read the center again: once the typed values were kept over the
        // center's, they and the fetches after every road ask no more while the center's values stay the same.
        const struct {
            const char *name;
            std::function<void()> leave;
            bool onlyMoves = false;
        } roads[] = {
            {"another tab of its own", anotherOwnTab, true},
            {"another expert tab", [&] { ui().expertTabs->setCurrentWidget(ui().tabParam); }, true},
            {"the monitor page", [&] { ui().rightStack->setCurrentWidget(ui().monitorPage); }, true},
            {"a fetch", [] {}, true},
            {"the center and the camera link lost, and back",
             [&] {
                 if (typed.empty() || lostOnce) return;
                 lostOnce = true;
                 LiveConnection &c = connection();
                 const int heartbeat = c.heartbeatTimer.interval();
                 const int checkAfter = c.groupCheckAfterMs, checkEvery = c.groupCheckEveryMs;
                 const std::vector<int> retries = c.centerRetryDelaysMs;
                 c.heartbeatTimer.setInterval(100);
                 c.groupCheckAfterMs = c.groupCheckEveryMs = 300;
                 c.centerRetryDelaysMs = {50, 100, 150, 200};
                 center->stop();
                 ASSERT_TRUE(processEventsUntil([&] { return c.centerUnreachable() && !c.cameraConnected; }));
                 // Nothing could replace the typed values now: moving between the pages asks nothing.
                 askedBefore = asked;
                 anotherOwnTab();
                 ui().expertTabs->setCurrentWidget(ui().tabParam);
                 enter(page);
                 anotherOwnTab();
                 enter(page);
                 EXPECT_EQ(asked, askedBefore);
                 const int before = fetched();
                 ASSERT_TRUE(center->start());
                 ASSERT_TRUE(processEventsUntil([&] {
                     return c.centerConnected && c.cameraConnected && fetched() > before &&
                            c.paramFetchesInFlight == 0;
                 })) << log().toStdString();
                 c.heartbeatTimer.setInterval(heartbeat);
                 c.groupCheckAfterMs = checkAfter;
                 c.groupCheckEveryMs = checkEvery;
                 c.centerRetryDelaysMs = retries;
             },
             true},
            {"another algorithm",
             [&] {
                 // With nothing typed the switch goes through unasked and leaves the page for good.
                 if (typed.empty()) return;
                 const int before = asked;
                 window->switchAlgorithm(GetParam() == 6 ? 1 : 6);
                 EXPECT_EQ(asked, before + 1) << "asked before switching";
             }},
            // The roads below end the shown mode, group or center, or an editor over it: over typed values each
            // asks once, and the default answer changes nothing. With nothing typed they go through unasked.
            {"the docking work-mode switch",
             [&] {
                 if (typed.empty() || GetParam() != 3) return;
                 auto *to3d = window->findChild<QPushButton *>(QStringLiteral("berthwiseSwitch3D"));
                 auto *to2d = window->findChild<QPushButton *>(QStringLiteral("berthwiseSwitch2D"));
                 ASSERT_TRUE(to3d && to2d);
                 asksOnce([&] { (to3d->isEnabled() ? to3d : to2d)->click(); });
                 EXPECT_EQ(log().count(QStringLiteral("[INFO] 工作模式已切换")), 0);
             }},
            {"Connect in the device dialog", [&] { deviceButton("connectBtn"); }},
            {"Disconnect in the device dialog", [&] { deviceButton("disconnectBtn"); }},
            {"restarting the center", [&] { asksOnce([&] { window->onRestartCenterClicked(); }); }},
            {"shutting down the center", [&] { asksOnce([&] { window->onShutdownCenterClicked(); }); }},
            {"the reconnect after a camera-group change",
             [&] { asksOnce([&] { window->reconnectForCameraGroups(); }); }},
            {"refreshing the camera-group list",
             [&] {
                 asksOnce([&] {
                     bool done = false;
                     window->cameraGroupMaintenance().refreshCameraIndexMap([&] { done = true; });
                     ASSERT_TRUE(processEventsUntil([&] { return done; }));
                 });
                 if (!typed.empty()) {
                     EXPECT_EQ(connection().currentCameraGroupIndex, 0) << "the shown group stays selected";
                 }
             }},
            {"the top view's Escape and close button",
             [&] {
                 if (typed.empty() || (GetParam() != 5 && GetParam() != 6)) return;
                 askedBefore = asked;
                 giveTopViewCloud(*window);
                 window->openOverhead();
                 QPointer<OverheadAnnotateDialog> dialog = window->openOverheadDialog();
                 ASSERT_TRUE(dialog);
                 dialog->correction.offsetZ += 10;
                 QTest::keyClick(dialog, Qt::Key_Escape);
                 ASSERT_TRUE(dialog);
                 EXPECT_TRUE(dialog->isVisible()) << "Escape keeps editing by default";
                 dialog->close();
                 EXPECT_TRUE(dialog->isVisible()) << "the close button keeps editing by default";
                 EXPECT_EQ(asked, askedBefore + 2);
                 dialog->mayDiscardEdits = {};
                 dialog->reject();
                 EXPECT_TRUE(processEventsUntil([&] { return !window->openOverheadDialog(); }));
             }},
        };
        int askedAgain = 0;
        for (const auto &road : roads) {
            SCOPED_TRACE(road.name);
            const int before = asked;
            road.leave();
            const int afterLeaving = asked;
            fetchAndWait();
            EXPECT_EQ(window->algorithmType(), GetParam()) << "the default answer stays";
            enter(page);
            fetchAndWait();
            askedAgain += asked - (road.onlyMoves ? before : afterLeaving);
            for (const auto &[w, value] : typed) {
                ASSERT_FALSE(w.isNull()) << "a control was rebuilt";
                EXPECT_EQ(shown(w).toStdString(), value.toStdString()) << pathOf(w).toStdString();
            }
        }
        EXPECT_LE(askedAgain, 1) << "the same typed values over the same center values are asked about once";
    }
    EXPECT_GT(walked, 0);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 已保留尚未下发的参数修改"))) << "the user was told";
}

// A pose typed alone, with nothing else of the page changed: the document the fetch brings is the center's, the
// pose (the docking translation is also the document's common.t) stays the typed one.
TEST_P(TypedEditsWindow, APoseTypedAloneSurvivesAFetch) {
    ui().rightStack->setCurrentWidget(ui().expertPage);
    QWidget *box = GetParam() == 3
                       ? window->findChild<QWidget *>(QStringLiteral("berthwiseExtrinsicBox"))
                       : window->findChild<QWidget *>(QStringLiteral("algorithmExtrinsicPage_%1").arg(GetParam()));
    ASSERT_TRUE(box);
    auto *translation = box->findChild<QDoubleSpinBox *>(GetParam() == 3 ? QStringLiteral("berthwiseExtTx")
                                                                           : QStringLiteral("extTx"));
    ASSERT_TRUE(translation);
    enter(translation);
    fetchAndWait();
    change(translation);
    const QString typed = shown(translation);
    fetchAndWait();
    EXPECT_EQ(shown(translation).toStdString(), typed.toStdString());
    EXPECT_EQ(asked, 1);
}

INSTANTIATE_TEST_SUITE_P(AlgorithmPages, TypedEditsWindow, ::testing::Values(1, 3, 5, 6),
                         [](const ::testing::TestParamInfo<int> &info) {
                             switch (info.param) {
                             case 1: return std::string("Depalletizing");
                             case 3: return std::string("Docking");
                             case 5: return std::string("StorageSlots");
                             default: return std::string("Volume");
                             }
                         });

// A shown window on a fake center's volume group, with its parameters read.
struct VolumeWindow {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    void open() {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.stream.intervalMs = 400;
        o.stream.algorithmType = 6;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        window = openWindowOnCenter(center->host(), center->port(), nullptr);
        window->show();
        ASSERT_TRUE(processEventsUntil([&] {
            return window->algorithmType() == 6 && window->liveConnection().paramsByAlgorithm.contains(6);
        }));
    }
    // The window goes before the center it talks to.
    ~VolumeWindow() { window.reset(); }
};

// Closing the window over undeployed edits asks, and the default keeps the window open.
TEST(TypedEditsClose, ClosingTheWindowOverUndeployedEditsAsksAndKeepsItOpenByDefault) {
    VolumeWindow w;
    ASSERT_NO_FATAL_FAILURE(w.open());
    Rq6MainWindow *window = w.window.get();
    for (const bool closeAnyway : {false, true}) {
        SCOPED_TRACE(closeAnyway);
        int asked = 0;
        window->setWindowQuestions(replaceTypedEditsQuestions(closeAnyway, asked));
        EXPECT_TRUE(window->close()) << "nothing typed: closes without a word";
        EXPECT_EQ(asked, 0);
        window->show();
        window->ui()->vxBoxMinX->setValue(window->ui()->vxBoxMinX->value() - 50);
        EXPECT_EQ(window->close(), closeAnyway);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(window->isVisible(), !closeAnyway);
        window->liveConnection().undeployedEdits.clear();
    }
}

// A question the user sees on the window's close is honoured: the top view editor's "No" to throwing its changes
// away keeps the editor and the window, its "Yes" lets both close.
TEST(TypedEditsClose, AnEditorsAnswerOnTheWindowsCloseIsHonoured) {
    VolumeWindow w;
    ASSERT_NO_FATAL_FAILURE(w.open());
    Rq6MainWindow *window = w.window.get();
    giveTopViewCloud(*window);
    window->openOverhead();
    QPointer<OverheadAnnotateDialog> dialog = window->openOverheadDialog();
    ASSERT_TRUE(dialog);
    dialog->correction.offsetZ += 10;
    for (const bool closeAnyway : {false, true}) {
        SCOPED_TRACE(closeAnyway);
        int asked = 0;
        window->setWindowQuestions(replaceTypedEditsQuestions(closeAnyway, asked));
        EXPECT_EQ(window->close(), closeAnyway);
        EXPECT_GE(asked, 1) << "the editor asks before the window goes";
        EXPECT_EQ(window->isVisible(), !closeAnyway);
        EXPECT_EQ(dialog && dialog->isVisible(), !closeAnyway);
    }
}

// Switching the algorithm or the camera group over unsaved storage-slot work asks; the default stays where the work
// is, with the typed value, and going on switches.
TEST(TypedEditsSwitch, SwitchingTheAlgorithmOrTheCameraGroupOverTypedEditsAsksAndStaysByDefault) {
    enum class Road { Algorithm, CameraGroup };
    const struct {
        const char *name;
        Road road;
        bool goOn;
    } cases[] = {
        {"algorithm, default", Road::Algorithm, false},
        {"algorithm, switch anyway", Road::Algorithm, true},
        {"camera group, default", Road::CameraGroup, false},
        {"camera group, switch anyway", Road::CameraGroup, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.stream.intervalMs = 400;
        o.stream.algorithmType = 5;
        FakeCenter center(o);
        ASSERT_TRUE(center.start());
        std::unique_ptr<Rq6MainWindow> window = openWindowOnCenter(center.host(), center.port(), nullptr);
        window->resize(1366, 768);
        window->show();
        LiveConnection &c = window->liveConnection();
        ASSERT_TRUE(processEventsUntil([&] {
            return window->algorithmType() == 5 && c.cameraConnected && c.paramsByAlgorithm.contains(5) &&
                   c.currentCameraGroupIndex == 0;
        }));
        window->ui()->rightStack->setCurrentWidget(window->ui()->expertPage);
        auto *minPoints = window->findChild<QSpinBox *>(QStringLiteral("stkPtCount"));
        ASSERT_TRUE(minPoints);
        enter(minPoints);
        // Entering the storage pages fetches; the typing comes after its answer.
        auto *pages = window->findChild<QWidget *>(QStringLiteral("stockGlobalPage"));
        ASSERT_TRUE(pages);
        ASSERT_TRUE(processEventsUntil([&] { return !pages->property("requestPending").toBool(); }));
        change(minPoints);
        const QString typed = shown(minPoints);
        ASSERT_TRUE(c.undeployedEdits.contains(5));

        int asked = 0;
        window->setWindowQuestions(replaceTypedEditsQuestions(t.goOn, asked));
        if (t.road == Road::Algorithm) {
            window->switchAlgorithm(6);
        } else {
            QListWidget *list = window->ui()->camList;
            for (int row = 0; row < list->count(); ++row)
                if (list->item(row)->data(kCameraIndexRole).toInt() == 1) list->setCurrentRow(row);
        }
        EXPECT_EQ(asked, 1);
        if (!t.goOn) {
            const QString footer = window->ui()->statusLog->property("rq6_status_full_text").toString();
            EXPECT_TRUE(footer.contains(QStringLiteral("已保留尚未下发的参数修改"))) << footer.toStdString();
        }
        const auto switched = [&] {
            return t.road == Road::Algorithm ? window->algorithmType() == 6 : c.currentCameraGroupIndex == 1;
        };
        if (t.goOn) {
            EXPECT_TRUE(processEventsUntil(switched));
            continue;
        }
        // Whatever the refused switch would have started has settled by the time a fetch of the user's is answered.
        const int fetchedBefore = int(window->ui()->logView->recordText().count(QStringLiteral("[INFO] 已获取参数")));
        window->fetchParams(LogOrigin::UserAction);
        ASSERT_TRUE(processEventsUntil([&] {
            return window->ui()->logView->recordText().count(QStringLiteral("[INFO] 已获取参数")) > fetchedBefore;
        }));
        EXPECT_FALSE(switched());
        EXPECT_EQ(window->algorithmType(), 5);
        EXPECT_EQ(c.currentCameraGroupIndex, 0);
        EXPECT_EQ(shown(minPoints).toStdString(), typed.toStdString());
        EXPECT_TRUE(c.undeployedEdits.contains(5));
    }
}

namespace {

// A window on a fake center running `type`, with its typed-edit questions answered `goOn` and counted.
struct RoadWindow {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    int asked = 0;
    QString title;

    void open(int type, bool goOn) { openOnFakeCenter(center, window, type, goOn, asked, &title); }
    LiveConnection &c() { return window->liveConnection(); }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    QString log() const { return window->ui()->logView->recordText(); }
    int fetched() const { return fetchedCount(*window); }
    void fetchAndWait() { ::fetchAndWait(*window); }
    // The storage pages fetch on entering; their answer has come.
    void storageSettled() {
        auto *pages = window->findChild<QWidget *>(QStringLiteral("stockGlobalPage"));
        ASSERT_TRUE(pages);
        ASSERT_TRUE(processEventsUntil([&] { return !pages->property("requestPending").toBool(); }));
    }
};

} // namespace

// The docking work-mode switch loads the center's document and pose into the page: over typed values it asks, the
// default stays in the old mode with the typed values, and going on leaves nothing the page no longer shows pending.
TEST(TypedEditsRoads, SwitchingTheDockingWorkModeOverTypedValuesAsksAndStaysByDefault) {
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "switch anyway" : "default");
        RoadWindow w;
        w.open(3, goOn);
        if (HasFatalFailure()) return;
        w.ui().rightStack->setCurrentWidget(w.ui().expertPage);
        auto *editor = w.window->findChild<QWidget *>(QStringLiteral("Rq6BerthwiseParams"));
        auto *pose = w.window->findChild<QDoubleSpinBox *>(QStringLiteral("berthwiseExtTx"));
        ASSERT_TRUE(editor && pose);
        enter(editor);
        w.fetchAndWait();
        QDoubleSpinBox *field = nullptr;
        for (QDoubleSpinBox *spin : editor->findChildren<QDoubleSpinBox *>()) {
            if (spin->objectName().startsWith(QStringLiteral("berthwiseExt"))) continue;
            enter(spin);
            if (editable(spin, w.window.get())) {
                field = spin;
                break;
            }
        }
        ASSERT_TRUE(field) << "a document field of the docking editor";
        change(field);
        enter(pose);
        change(pose);
        const QString typedField = shown(field), typedPose = shown(pose);

        auto *to3d = w.window->findChild<QPushButton *>(QStringLiteral("berthwiseSwitch3D"));
        auto *to2d = w.window->findChild<QPushButton *>(QStringLiteral("berthwiseSwitch2D"));
        ASSERT_TRUE(to3d && to2d);
        QPushButton *to = to3d->isEnabled() ? to3d : to2d;
        ASSERT_TRUE(to->isEnabled());
        const int switches = w.log().count(QStringLiteral("[INFO] 工作模式已切换"));
        to->click();
        EXPECT_EQ(w.asked, 1);
        EXPECT_EQ(w.title.toStdString(), "未下发的参数修改");
        if (goOn) {
            ASSERT_TRUE(processEventsUntil([&] { return w.log().count(QStringLiteral("[INFO] 工作模式已切换")) > switches; }));
            EXPECT_TRUE(w.c().holdsNoTypedEdits()) << "the page shows the center's values: nothing is pending";
            w.ui().expertTabs->setCurrentWidget(w.ui().tabParam);
            w.fetchAndWait();
            EXPECT_EQ(w.asked, 1) << "no question about edits the page no longer shows";
            continue;
        }
        w.fetchAndWait();
        EXPECT_EQ(w.log().count(QStringLiteral("[INFO] 工作模式已切换")), switches);
        EXPECT_EQ(shown(field).toStdString(), typedField.toStdString());
        EXPECT_EQ(shown(pose).toStdString(), typedPose.toStdString());
    }
}

// The detection interval and the trigger-only switch are typed values like any field: typed alone on the storage
// parameter page or on the deploy tab, they survive leaving the page and a fetch, and closing the window asks.
TEST(TypedEditsRoads, TheDetectionIntervalAndTheTriggerSwitchTypedAloneSurviveEveryRoad) {
    enum class Road { MonitorAndBack, Fetch, Close };
    const struct {
        const char *name;
        int type;
        const char *control;
        Road road;
    } cases[] = {
        {"storage page interval, monitor and back", 5, "stockInterval", Road::MonitorAndBack},
        {"storage page interval, fetch", 5, "stockInterval", Road::Fetch},
        {"storage page interval, close", 5, "stockInterval", Road::Close},
        {"deploy tab interval, fetch", 1, "algoIntervalSpin", Road::Fetch},
        {"deploy tab trigger switch, fetch", 1, "algoTriggerOnlySwitch", Road::Fetch},
        {"deploy tab interval, close", 1, "algoIntervalSpin", Road::Close},
        {"deploy tab trigger switch, monitor and back", 6, "algoTriggerOnlySwitch", Road::MonitorAndBack},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        RoadWindow w;
        w.open(t.type, false);
        if (HasFatalFailure()) return;
        auto *control = w.window->findChild<QWidget *>(QString::fromLatin1(t.control));
        ASSERT_TRUE(control);
        w.ui().rightStack->setCurrentWidget(w.ui().expertPage);
        enter(control);
        if (t.type == 5) w.storageSettled();
        w.fetchAndWait();
        if (t.type == 5) w.storageSettled();
        change(control);
        const QString typed = shown(control);
        switch (t.road) {
        case Road::MonitorAndBack:
            w.ui().rightStack->setCurrentWidget(w.ui().monitorPage);
            w.ui().rightStack->setCurrentWidget(w.ui().expertPage);
            if (t.type == 5) w.storageSettled();
            w.fetchAndWait();
            break;
        case Road::Fetch:
            w.fetchAndWait();
            break;
        case Road::Close:
            EXPECT_FALSE(w.window->close()) << "the default keeps the window open";
            break;
        }
        EXPECT_GE(w.asked, 1);
        if (t.type == 5) w.storageSettled();
        enter(control);
        EXPECT_EQ(shown(control).toStdString(), typed.toStdString());
        EXPECT_FALSE(w.c().holdsNoTypedEdits());
    }
}

// Connect and Disconnect in the device dialog end the shown group and its cache: over a typed pose they ask, the
// default stays connected with the pose, and going on connects or disconnects.
TEST(TypedEditsRoads, ConnectAndDisconnectOverTypedValuesAskAndStayByDefault) {
    const struct {
        const char *name;
        const char *button;
        bool goOn;
    } cases[] = {
        {"connect, default", "connectBtn", false},
        {"disconnect, default", "disconnectBtn", false},
        {"connect anyway", "connectBtn", true},
        {"disconnect anyway", "disconnectBtn", true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        RoadWindow w;
        w.open(6, t.goOn);
        if (HasFatalFailure()) return;
        w.ui().rightStack->setCurrentWidget(w.ui().expertPage);
        auto *box = w.window->findChild<QWidget *>(QStringLiteral("algorithmExtrinsicPage_6"));
        ASSERT_TRUE(box);
        auto *tx = box->findChild<QDoubleSpinBox *>(QStringLiteral("extTx"));
        ASSERT_TRUE(tx);
        enter(tx);
        w.fetchAndWait();
        change(tx);
        const QString typed = shown(tx);
        w.window->openDeviceConnect();
        auto *button = w.window->findChild<QPushButton *>(QString::fromLatin1(t.button));
        ASSERT_TRUE(button);
        const int connects = w.log().count(QStringLiteral("[INFO] 正在连接中台"));
        const int disconnects = w.log().count(QStringLiteral("[INFO] 已断开中台"));
        button->click();
        EXPECT_EQ(w.asked, 1);
        if (t.goOn) {
            EXPECT_TRUE(w.log().count(QStringLiteral("[INFO] 正在连接中台")) > connects ||
                        w.log().count(QStringLiteral("[INFO] 已断开中台")) > disconnects);
            continue;
        }
        w.fetchAndWait();
        EXPECT_EQ(w.log().count(QStringLiteral("[INFO] 正在连接中台")), connects);
        EXPECT_EQ(w.log().count(QStringLiteral("[INFO] 已断开中台")), disconnects);
        EXPECT_TRUE(w.c().centerConnected);
        enter(tx);
        EXPECT_EQ(shown(tx).toStdString(), typed.toStdString());
    }
}

// After "keep" on a fetch, the footer says that the edits were kept, not that the center's parameters came.
TEST(TypedEditsRoads, AfterKeepingTheFooterSaysTheEditsWereKept) {
    RoadWindow w;
    w.open(6, false);
    if (HasFatalFailure()) return;
    w.ui().rightStack->setCurrentWidget(w.ui().expertPage);
    enter(w.ui().vxBoxMinX);
    w.fetchAndWait();
    change(w.ui().vxBoxMinX);
    w.fetchAndWait();
    EXPECT_EQ(w.asked, 1);
    const QString footer = w.ui().statusLog->property("rq6_status_full_text").toString();
    EXPECT_TRUE(footer.contains(QStringLiteral("[WARN] 已保留尚未下发的参数修改"))) << footer.toStdString();
}

// Whatever road asked, the footer answers the "No" with what was kept: Connect, Disconnect, a restart or shutdown of
// the center, the docking work-mode switch, another algorithm.
TEST(TypedEditsRoads, AfterEveryNoTheFooterSaysTheEditsWereKept) {
    RoadWindow w;
    w.open(3, false);
    if (HasFatalFailure()) return;
    w.ui().rightStack->setCurrentWidget(w.ui().expertPage);
    auto *pose = w.window->findChild<QDoubleSpinBox *>(QStringLiteral("berthwiseExtTx"));
    auto *to3d = w.window->findChild<QPushButton *>(QStringLiteral("berthwiseSwitch3D"));
    auto *to2d = w.window->findChild<QPushButton *>(QStringLiteral("berthwiseSwitch2D"));
    ASSERT_TRUE(pose && to3d && to2d);
    enter(pose);
    w.fetchAndWait();
    change(pose);
    const auto deviceButton = [&](const char *name) {
        w.window->openDeviceConnect();
        QDialog *dialog = w.window->deviceDialogs().deviceDialog();
        ASSERT_TRUE(dialog);
        auto *button = dialog->findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        button->click();
        dialog->close();
    };
    const struct {
        const char *name;
        std::function<void()> act;
    } roads[] = {
        {"Connect", [&] { deviceButton("connectBtn"); }},
        {"Disconnect", [&] { deviceButton("disconnectBtn"); }},
        {"restarting the center", [&] { w.window->onRestartCenterClicked(); }},
        {"shutting down the center", [&] { w.window->onShutdownCenterClicked(); }},
        {"the docking work-mode switch", [&] { (to3d->isEnabled() ? to3d : to2d)->click(); }},
        {"another algorithm", [&] { w.window->switchAlgorithm(6); }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        w.ui().statusLog->setProperty("rq6_status_full_text", QString());
        const int before = w.asked;
        road.act();
        EXPECT_EQ(w.asked, before + 1);
        const QString footer = w.ui().statusLog->property("rq6_status_full_text").toString();
        EXPECT_TRUE(footer.contains(QStringLiteral("已保留尚未下发的参数修改"))) << footer.toStdString();
        EXPECT_TRUE(w.c().centerConnected);
    }
}

// Every selector whose change is asked about shows, after "No", the value in force, not the one the user refused.
TEST(TypedEditsRoads, AfterNoEverySelectorShowsTheValueInForce) {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    int asked = 0;
    openOnFakeCenter(center, window, 3, false, asked, nullptr, 2);
    if (HasFatalFailure()) return;
    LiveConnection &c = window->liveConnection();
    ASSERT_EQ(c.currentCameraGroupIndex, 0);
    Ui::Rq6MainWindow &ui = *window->ui();
    ui.rightStack->setCurrentWidget(ui.expertPage);
    auto *pose = window->findChild<QDoubleSpinBox *>(QStringLiteral("berthwiseExtTx"));
    auto *editor = window->findChild<Rq6BerthwiseParams *>();
    auto *to3d = window->findChild<QPushButton *>(QStringLiteral("berthwiseSwitch3D"));
    auto *to2d = window->findChild<QPushButton *>(QStringLiteral("berthwiseSwitch2D"));
    ASSERT_TRUE(pose && editor && to3d && to2d);
    enter(pose);
    fetchAndWait(*window);
    change(pose);
    QListWidget *cards = ui.camList;

    const struct {
        const char *name;
        std::function<void()> choose;
        std::function<QString()> shown, inForce;
    } selectors[] = {
        {"algorithm",
         [&] {
             ui.algoSwitchCombo->setCurrentIndex(ui.algoSwitchCombo->findData(6));
             ASSERT_EQ(ui.algoSwitchCombo->currentData().toInt(), 6);
             ASSERT_TRUE(ui.algoSwitchBtn->isEnabled());
             ui.algoSwitchBtn->click();
         },
         [&] { return ui.algoSwitchCombo->currentData().toString(); },
         [&] { return QString::number(window->algorithmType()); }},
        {"camera group",
         [&] {
             for (int row = 0; row < cards->count(); ++row)
                 if (cards->item(row)->data(kCameraIndexRole).toInt() == 1) cards->setCurrentRow(row);
         },
         [&] { return cards->currentItem() ? cards->currentItem()->data(kCameraIndexRole).toString() : QString(); },
         [&] { return QString::number(c.currentCameraGroupIndex); }},
        {"docking work mode", [&] { (to3d->isEnabled() ? to3d : to2d)->click(); },
         // The button of the other mode is the one offered; the mode in force is named beside them.
         [&] { return to3d->isEnabled() ? QStringLiteral("ai") : QStringLiteral("p3d"); },
         [&] { return editor->pipelineMode(); }},
    };
    for (const auto &selector : selectors) {
        SCOPED_TRACE(selector.name);
        const int before = asked;
        const QString inForce = selector.inForce();
        selector.choose();
        // A refused card is put back once the click that pressed it has been released.
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, before + 1);
        EXPECT_EQ(selector.inForce().toStdString(), inForce.toStdString()) << "the answer kept the value in force";
        EXPECT_EQ(selector.shown().toStdString(), inForce.toStdString());
    }
}

// "Restart only" and "Apply" of a camera group reopen it, and the group list is read again by a reconnect that
// forgets the typed values: one question before anything is done names both, keeps by default, and its "Yes" is not
// followed by another.
TEST(TypedEditsRoads, ReopeningACameraGroupOverTypedValuesAsksOnceBeforeAnythingIsDone) {
    const std::string update = FakeCenter::centerMethod("UpdateVirtualCamera");
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "reopen anyway" : "default");
        RoadWindow w;
        w.open(6, goOn);
        if (HasFatalFailure()) return;
        w.ui().rightStack->setCurrentWidget(w.ui().expertPage);
        enter(w.ui().vxBoxMinX);
        w.fetchAndWait();
        change(w.ui().vxBoxMinX);
        const QString typed = shown(w.ui().vxBoxMinX);
        const auto &group = w.c().cameraGroups.at(std::size_t(w.c().currentCameraGroupIndex));
        w.window->openVcamConfigDialog(QString::fromStdString(group.camera_id));
        const VcamConfigForm *form = w.window->deviceDialogs().vcamConfigForm();
        ASSERT_TRUE(form && form->restartBtn->isEnabled());
        const int connects = w.log().count(QStringLiteral("[INFO] 正在连接中台"));
        form->restartBtn->click();
        EXPECT_EQ(w.asked, 1);
        if (!goOn) {
            EXPECT_EQ(w.center->callCount(update), 0) << "nothing is done before the answer";
            const QString footer = w.ui().statusLog->property("rq6_status_full_text").toString();
            EXPECT_TRUE(footer.contains(QStringLiteral("已保留尚未下发的参数修改"))) << footer.toStdString();
            w.fetchAndWait();
            EXPECT_EQ(shown(w.ui().vxBoxMinX).toStdString(), typed.toStdString());
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] {
            return w.center->callCount(update) == 1 && w.log().count(QStringLiteral("[INFO] 正在连接中台")) > connects;
        })) << w.log().toStdString();
        EXPECT_EQ(w.asked, 1) << "the reconnect after the reopening does not ask again";
    }
}

// After "No" in an editor's close question the footer says the edits were kept, as after the pages' question: the
// top view stands for every editor, which all ask on one road.
TEST(TypedEditsRoads, AfterNoInAnEditorsCloseQuestionTheFooterSaysTheEditsWereKept) {
    RoadWindow w;
    w.open(6, false);
    if (HasFatalFailure()) return;
    giveTopViewCloud(*w.window);
    w.window->openOverhead();
    QPointer<OverheadAnnotateDialog> dialog = w.window->openOverheadDialog();
    ASSERT_TRUE(dialog);
    dialog->correction.offsetZ += 10;
    w.ui().statusLog->setProperty("rq6_status_full_text", QString());
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(w.asked, 1);
    const QString footer = w.ui().statusLog->property("rq6_status_full_text").toString();
    EXPECT_TRUE(footer.contains(QStringLiteral("已保留尚未下发的参数修改"))) << footer.toStdString();
    dialog->mayDiscardEdits = {};
    dialog->reject();
}
