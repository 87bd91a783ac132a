// Start-up rules, the render settings dialog and the feature-dialog openers of the main window.
#include "WindowTestEnvironment.h"

#include "app/CenterAddress.h"
#include "app/PermissionDialogs.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/Version.h"
#include "app/i18n/LanguageManager.h"
#include "live/LiveConnection.h"
#include "live/StreamDisplayPanel.h"
#include "maintenance/ExportDialog.h"
#include "maintenance/ResultBrowserDialog.h"
#include "protocols/ProtocolConfigDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace rq6ui;

namespace {

// Expected texts go through the same lookup as the window's own, so the comparisons below hold
// whichever language is current.
QString tr(const char *source) { return LanguageManager::translate(QString::fromUtf8(source)); }

TEST(StartupVersion, TextIsBaseVersionBuildNumberAndTag) {
    // The full text is spelt out, so a new version, build number or tag has to be entered here as
    // well.
    EXPECT_EQ(versionString(), "V3.1.2.260929 (qpr_0.2.1_testui)");
}

// Overrides win when usable; the saved port counts only in 1..65535 and otherwise gives the default with a warning;
// the address counts as chosen when anything was saved or given.
TEST(StartupAddress, OverridesAndSettingsTable) {
    // An invalid QVariant stands for a key that was never saved. That differs from a saved but
    // unusable value: 70000 gives one warning and still counts as chosen, while an absent key
    // gives neither.
    const QVariant none;
    struct Case {
        const char *name;
        QString hostOverride, portOverride;
        QVariant storedHost, storedPort;
        QString host;
        quint16 port;
        int warnings;
        // Nothing saved and no override: the default address is a guess.
        bool chosen;
    } cases[] = {
        {"nothing set", "", "", none, none, "127.0.0.1", 50051, 0, false},
        {"override port with blanks", "", " 50060 ", none, 50070, "127.0.0.1", 50060, 0, true},
        {"override port 0 falls back", "", "0", none, 50070, "127.0.0.1", 50070, 0, true},
        {"override port 65536 falls back", "", "65536", none, 50070, "127.0.0.1", 50070, 0, true},
        {"override port text falls back", "", "abc", none, 50070, "127.0.0.1", 50070, 0, true},
        {"override port negative falls back", "", "-5", none, 50070, "127.0.0.1", 50070, 0, true},
        {"override port 65535", "", "65535", none, none, "127.0.0.1", 65535, 0, true},
        {"override host trimmed", "  10.0.0.7 ", "", "10.1.1.1", none, "10.0.0.7", 50051, 0, true},
        {"blank host override", "   ", "", "10.1.1.1", none, "10.1.1.1", 50051, 0, true},
        {"saved port 70000", "", "", none, 70000, "127.0.0.1", 50051, 1, true},
        {"saved port text", "", "", none, "x", "127.0.0.1", 50051, 1, true},
        {"saved port 0", "", "", none, 0, "127.0.0.1", 50051, 1, true},
        {"saved port as text", "", "", none, "50090", "127.0.0.1", 50090, 0, true},
        {"bad saved port hidden by override", "", "50061", none, "x", "127.0.0.1", 50061, 0, true},
        {"unusable overrides, nothing saved", "  ", "0", none, none, "127.0.0.1", 50051, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An override that cannot be used is dropped without a warning and does not make the
        // address chosen. "0" over a saved 50070 is chosen because of the saved port; "0" with
        // nothing saved is not. A usable override also silences the warning about a bad saved
        // port.
        const CenterEndpoint e = resolveCenterEndpoint(c.hostOverride, c.portOverride, c.storedHost, c.storedPort);
        EXPECT_EQ(e.host, c.host);
        EXPECT_EQ(e.port, c.port);
        EXPECT_EQ(e.chosen, c.chosen);
        // This has to be fatal, because the checks below take front() of the list, which must not
        // be empty then.
        ASSERT_EQ(e.warnings.size(), c.warnings);
        if (c.warnings) {
            EXPECT_TRUE(e.warnings.front().startsWith(QStringLiteral("[WARN]")));
            EXPECT_TRUE(e.warnings.front().contains(QStringLiteral("center/port")));
        }
    }
    // The port check is also called directly with another key: 70000 is above 65535, so the
    // default comes back, and the warning names the key that was passed in.
    QString warning;
    EXPECT_EQ(storedPortSetting(QVariant(70000), kDefaultDiscoveryPort, QStringLiteral("discovery/port"), &warning),
              kDefaultDiscoveryPort);
    EXPECT_TRUE(warning.contains(QStringLiteral("discovery/port")));
}

// Gives each test a main window of its own; the aliases further down only rename this fixture to
// group the tests. The settings are cleared before the window is made because the constructor
// already reads the saved ports.
struct WindowFixture : ::testing::Test {
    void SetUp() override {
        clearWindowSettings();
        window = std::make_unique<Rq6MainWindow>();
        // The start-up connection attempt logs its outcome; let it end before the log is read.
        const LiveConnection &c = window->liveConnection();
        // qWaitFor keeps the event loop running while it polls, for at most 20 seconds. The
        // generation has to be above 0 as well, since "not connecting" is also true before the
        // first attempt has begun. A fatal failure here skips the test body.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.connectGeneration > 0 && !c.centerConnecting; }, 20000));
    }
    void TearDown() override { window.reset(); }

    QString runLog() const { return window->ui()->logView->recordText(); }
    StreamDisplayPanel &panel() const { return *window->ui()->display; }
    // The object name is what ties these tests to the window's actions, so renaming an action
    // there means renaming it here.
    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }

    // Runs `trigger`, which opens a modal dialog; `inspect` sees that dialog while it is up and closes it.
    void whileModal(const std::function<void()> &trigger, const std::function<void(QDialog *)> &inspect) {
        bool seen = false;
        // The callback is queued before trigger() because a modal dialog holds trigger() in its
        // own event loop until it closes, and the zero timer fires inside that loop. The locals
        // captured by reference are still alive then, since this function is waiting in trigger().
        QTimer::singleShot(0, window.get(), [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // A fatal check leaves only this callback, not the test. `seen` then stays false, so
            // the check after trigger() fails as well.
            ASSERT_NE(dialog, nullptr);
            seen = true;
            inspect(dialog);
            // An `inspect` that neither accepts nor rejects would leave trigger() blocked for
            // good, so the dialog is closed here.
            if (dialog->isVisible()) dialog->reject();
        });
        trigger();
        EXPECT_TRUE(seen);
    }

    std::unique_ptr<Rq6MainWindow> window;
};

// Does without WindowFixture, because the bad ports must be saved before the window is constructed
// and the fixture clears the settings and constructs it in one go.
TEST(StartupWindow, UnusableSavedPortsAreLoggedOnceEach) {
    clearWindowSettings();
    // A usable port override would replace the saved port and, as in the table above, suppress its
    // warning, leaving one [WARN] line instead of two.
    qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
    {
        // The inner scope ends the QSettings object, which writes its values out, before the
        // window reads them.
        QSettings settings;
        settings.setValue(QStringLiteral("center/port"), 70000);
        settings.setValue(QStringLiteral("discovery/port"), QStringLiteral("x"));
    }
    Rq6MainWindow window;
    // The log is read with no turn of the event loop after construction. Both warnings must
    // therefore come from the constructor, and no later line about the connection can change the
    // count.
    const QString log = window.ui()->logView->recordText();
    EXPECT_EQ(log.count(QStringLiteral("[WARN]")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("center/port")));
    EXPECT_TRUE(log.contains(QStringLiteral("discovery/port")));
    // Settings outlast the window, so the bad ports are removed before another test can meet them.
    clearWindowSettings();
}

using RenderSettingsDialog = WindowFixture;

TEST_F(RenderSettingsDialog, StoredOffShowsOffWithThirtyDisabledAndOkStoresZero) {
    // The dialog takes its starting values from the panel, so they are set before it opens. A leaf
    // size of 0 is the stored form of "off".
    panel().setPointSize(3);
    panel().setDownsampleLeafSize(0);
    whileModal([&] { action("cloudRenderSettingsAction")->trigger(); }, [](QDialog *d) {
        auto *combo = d->findChild<QComboBox *>(QStringLiteral("renderDownsampleCombo"));
        auto *leaf = d->findChild<QSpinBox *>(QStringLiteral("renderLeafSizeSpin"));
        auto *point = d->findChild<QSpinBox *>(QStringLiteral("renderPointSizeSpin"));
        // Entry 0 of the combo is "off" and entry 1 the voxel filter. With "off" stored there is
        // no size to show, so the spin box offers 30 but stays disabled until the combo changes.
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(leaf->value(), 30);
        EXPECT_FALSE(leaf->isEnabled());
        EXPECT_EQ(point->value(), 3);
        combo->setCurrentIndex(1);
        EXPECT_TRUE(leaf->isEnabled());
        combo->setCurrentIndex(0);
        EXPECT_FALSE(leaf->isEnabled());
        point->setValue(5);
        d->accept();
    });
    // Accepting stores the new point size. The leaf size remains 0 although the spin box held 30,
    // because the combo is back on "off".
    EXPECT_EQ(panel().pointSize(), 5);
    EXPECT_EQ(panel().downsampleLeafSize(), 0);
    EXPECT_TRUE(runLog().contains(tr("点云渲染设置已保存：点大小 %1 px，下采样 %2")
                                      .replace(QStringLiteral("%1"), QStringLiteral("5"))
                                      .replace(QStringLiteral("%2"), tr("关闭"))))
        << runLog().toStdString();
}

TEST_F(RenderSettingsDialog, TurningOffStoresZeroWhileTheSpinStillShowsAValue) {
    panel().setDownsampleLeafSize(45);
    whileModal([&] { action("cloudRenderSettingsAction")->trigger(); }, [](QDialog *d) {
        auto *combo = d->findChild<QComboBox *>(QStringLiteral("renderDownsampleCombo"));
        auto *leaf = d->findChild<QSpinBox *>(QStringLiteral("renderLeafSizeSpin"));
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_EQ(leaf->value(), 45);
        EXPECT_TRUE(leaf->isEnabled());
        combo->setCurrentIndex(0);
        d->accept();
    });
    // The combo decides, not the spin box: that one still holds 45 when the dialog is accepted,
    // yet 0 is stored.
    EXPECT_EQ(panel().downsampleLeafSize(), 0);
    EXPECT_TRUE(runLog().contains(tr("关闭")));
}

TEST_F(RenderSettingsDialog, VoxelLeafIsStoredAndCancelChangesNothing) {
    panel().setDownsampleLeafSize(0);
    whileModal([&] { action("cloudRenderSettingsAction")->trigger(); }, [](QDialog *d) {
        d->findChild<QComboBox *>(QStringLiteral("renderDownsampleCombo"))->setCurrentIndex(1);
        d->findChild<QSpinBox *>(QStringLiteral("renderLeafSizeSpin"))->setValue(120);
        d->accept();
    });
    EXPECT_EQ(panel().downsampleLeafSize(), 120);
    EXPECT_TRUE(runLog().contains(QStringLiteral("120 mm")));

    // Other lines may arrive meanwhile (the first connection attempt); no saved-settings line does.
    const QString saved = tr("点云渲染设置已保存：点大小 %1 px，下采样 %2").section(QStringLiteral("%1"), 0, 0);
    // `saved` is the text before the first placeholder, so it matches a saved-settings line with
    // any numbers. The accept above has already logged one, hence the comparison with the earlier
    // count and not with zero.
    const int before = runLog().count(saved);
    whileModal([&] { action("cloudRenderSettingsAction")->trigger(); }, [](QDialog *d) {
        d->findChild<QComboBox *>(QStringLiteral("renderDownsampleCombo"))->setCurrentIndex(0);
        d->reject();
    });
    // The combo stood on "off" when the dialog was rejected, so a dialog that wrote its changes at
    // once would show 0 here.
    EXPECT_EQ(panel().downsampleLeafSize(), 120);
    EXPECT_EQ(runLog().count(saved), before);
}

using Wiring = WindowFixture;

// The switch button acts only on a real algorithm type: an entry with data 0 or below asks nothing but says why.
TEST_F(Wiring, AlgorithmSwitchButtonIgnoresEntriesWithoutAType) {
    int asked = 0;
    PermissionQuestions questions = defaultPermissionQuestions();
    // Only the warning is replaced, by a counter; the default one could open a modal box and stop
    // the test there.
    questions.warn = [&asked](QWidget *, const QString &, const QString &) { ++asked; };
    window->setPermissionQuestions(questions);
    QComboBox *combo = window->ui()->algoSwitchCombo;
    combo->clear();
    combo->addItem(QStringLiteral("none"), 0);
    combo->addItem(QStringLiteral("negative"), -3);
    combo->addItem(QStringLiteral("depalletizing"), 1);
    // The level and the connection gate the button itself; here only what its click reaches counts.
    QPushButton *button = window->ui()->algoSwitchBtn;
    const QString reason = QStringLiteral("请选择具体算法再切换并启用");
    for (int index : {0, 1}) {
        combo->setCurrentIndex(index);
        const int before = runLog().count(reason);
        // The signal is emitted directly because click() does nothing on a disabled button, and
        // the button may be disabled at this level and without a connection.
        emit button->clicked(false);
        EXPECT_EQ(runLog().count(reason), before + 1) << index;
    }
    EXPECT_EQ(asked, 0);
    // A real type goes on to the switch, which at this level is refused with a warning.
    combo->setCurrentIndex(2);
    emit button->clicked(false);
    EXPECT_EQ(asked, 1);
}

using Openers = WindowFixture;

TEST_F(Openers, SecondClickRaisesTheSameExportDialogAndRestoresAMinimisedOne) {
    window->ui()->exportBtn->click();
    const auto dialogs = window->findChildren<ExportDialog *>();
    ASSERT_EQ(dialogs.size(), 1);
    ExportDialog *dialog = dialogs.front();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->property("role").toString(), QStringLiteral("featureDialog"));
    dialog->showMinimized();
    // A second button, not the first one again: both must reach the one dialog, and bring it back
    // from its minimised state.
    window->ui()->openExportBtn->click();
    EXPECT_EQ(window->findChildren<ExportDialog *>().size(), 1);
    EXPECT_FALSE(dialog->isMinimized());
    EXPECT_TRUE(dialog->isVisible());

    // Closing deletes it; the next click makes a fresh one.
    dialog->close();
    // Closing only schedules the deletion. Sending the deferred-delete events here carries it out
    // at once, so the search below no longer finds the old dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<ExportDialog *>().isEmpty());
    window->ui()->exportBtn->click();
    EXPECT_EQ(window->findChildren<ExportDialog *>().size(), 1);
}

TEST_F(Openers, ResultBrowserIsMadeOnceAndKeptWhenClosed) {
    window->ui()->resultBrowseBtn->click();
    auto browsers = window->findChildren<ResultBrowserDialog *>();
    ASSERT_EQ(browsers.size(), 1);
    browsers.front()->close();
    // Sends pending deletions just as in the export test, but here nothing may go: the next click
    // has to show the very same object, which the pointer comparison below confirms.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->ui()->openResultBrowserBtn->click();
    ASSERT_EQ(window->findChildren<ResultBrowserDialog *>().size(), 1);
    EXPECT_EQ(window->findChildren<ResultBrowserDialog *>().front(), browsers.front());
    EXPECT_TRUE(browsers.front()->isVisible());
}

TEST_F(Openers, ProtocolDialogWithoutAlgorithmHasNoFilterAndOpensOnce) {
    // A new window has algorithm type 0, which the dialog must turn into -1, its value for no
    // filter. With another type the check on the capabilities would mean nothing.
    ASSERT_EQ(window->algorithmType(), 0);
    window->ui()->protoBtn->click();
    window->ui()->protoBtn->click();
    const auto dialogs = window->findChildren<ProtocolConfigDialog *>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.front()->capabilities().algorithmType, -1);
    EXPECT_TRUE(dialogs.front()->testAttribute(Qt::WA_DeleteOnClose));
    dialogs.front()->close();
}

TEST_F(Openers, BatchManagerIsFoundByNameAndMadeAgainAfterClosing) {
    QAction *batch = action("batchManagerAction");
    batch->trigger();
    batch->trigger();
    // The dialog is searched for as a plain QDialog by its object name, so that name has to stay.
    // Two triggers must still leave one dialog.
    auto open = window->findChildren<QDialog *>(QStringLiteral("batchManagerDialog"));
    ASSERT_EQ(open.size(), 1);
    // It opens on the camera parameters.
    auto *pages = open.front()->findChild<QTabWidget *>();
    ASSERT_NE(pages, nullptr);
    // Index 3 is the fourth tab; adding or moving a tab before it changes this number.
    EXPECT_EQ(pages->currentIndex(), 3);
    open.front()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<QDialog *>(QStringLiteral("batchManagerDialog")).isEmpty());
    batch->trigger();
    EXPECT_EQ(window->findChildren<QDialog *>(QStringLiteral("batchManagerDialog")).size(), 1);
}

} // namespace
