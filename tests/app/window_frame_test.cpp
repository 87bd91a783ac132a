#include "WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/StatusFooter.h"
#include "app/i18n/LanguageManager.h"
#include "live/LiveConnection.h"
#include "live/StreamDisplayPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QComboBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace rq6ui;

// The resource macros name functions of the global namespace.
static void dropPictures() { Q_CLEANUP_RESOURCE(pictures); }
static void restorePictures() { Q_INIT_RESOURCE(pictures); }

namespace {

TEST(WindowFrame, ViewChipHintsFollowTheCheckedChips) {
    Rq6MainWindow window;
    Ui::Rq6MainWindow &ui = *window.ui();
    QCheckBox *const chips[] = {ui.chipRaw, ui.chipResultRgb, ui.chipResultCloud, ui.chipDepthCloud};
    const int views[] = {0, 1, 3, 2};
    const struct {
        bool checked[4];
        QString text;
        QString toolTip;
    } cases[] = {
        {{false, false, false, false}, QStringLiteral("未选择显示视图"), QStringLiteral("请选择至少一个视图")},
        {{false, true, false, false}, QStringLiteral("已选择 1 个视图"),
         QStringLiteral("当前视图：结果 RGB；多个视图将自动平铺")},
        {{true, true, true, true}, QStringLiteral("已选择 4 个视图"),
         QStringLiteral("当前视图：普通 RGB / 结果 RGB / 结果点云 / 深度点云；多个视图将自动平铺\n深度点云：纯色显示")},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 4; ++i) chips[i]->setChecked(c.checked[i]);
        EXPECT_EQ(ui.viewHint->text(), c.text);
        EXPECT_EQ(ui.viewHint->toolTip(), c.toolTip);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ui.display->isViewEnabled(views[i]), c.checked[i]) << i;
            EXPECT_EQ(chips[i]->accessibleDescription(),
                      c.checked[i] ? QStringLiteral("已启用；再次选择可隐藏该视图") : QStringLiteral("未启用；选择后显示该视图"));
        }
    }
    ui.depthColorizeCheck->setChecked(true);
    window.refreshViewChipTexts();
    EXPECT_TRUE(ui.viewHint->toolTip().endsWith(QStringLiteral("\n深度点云：RGB 贴色")));
}

// A window built in another language names the checked views in it from the start, before any language switch.
TEST(WindowFrame, ViewChipHintSpeaksTheLanguageTheWindowStartsIn) {
    struct Restore {
        ~Restore() { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
    } restore;
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    Rq6MainWindow window;
    ASSERT_TRUE(window.ui()->chipRaw->isChecked()) << "the plain view is on from the start";
    const QString hint = window.ui()->viewHint->toolTip();
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Views: Plain RGB"))) << hint.toStdString();
    EXPECT_FALSE(hint.contains(QStringLiteral("普通 RGB"))) << hint.toStdString();
}

TEST(WindowFrame, LanguageMenuListsLanguagesInTheirOwnNames) {
    struct Restore {
        ~Restore() { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
    } restore;
    Rq6MainWindow window;
    QMenu *settingsMenu = window.ui()->settingsBtn->menu();
    ASSERT_NE(settingsMenu, nullptr);
    QMenu *languageMenu = settingsMenu->actions().value(0)->menu();
    ASSERT_NE(languageMenu, nullptr);

    const auto entries = [languageMenu] {
        QStringList texts;
        for (QAction *action : languageMenu->actions()) texts << action->text();
        return texts;
    };
    QStringList expected;
    QStringList codes;
    for (const LanguageInfo &language : LanguageManager::instance().languages()) {
        expected << (language.nativeName.isEmpty() ? language.name : language.nativeName);
        codes << language.code;
    }
    EXPECT_EQ(codes, (QStringList{"en-US", "ja-JP", "vi-VN", "zh-CN"}));
    EXPECT_EQ(entries(), expected);
    EXPECT_TRUE(languageMenu->actions().value(3)->isChecked());

    languageMenu->actions().value(0)->trigger();
    EXPECT_EQ(LanguageManager::instance().currentLanguage(), QStringLiteral("en-US"));
    EXPECT_EQ(entries(), expected);
    EXPECT_TRUE(languageMenu->actions().value(0)->isChecked());
    EXPECT_FALSE(languageMenu->actions().value(3)->isChecked());
    EXPECT_EQ(languageMenu->title(), QStringLiteral("Language"));
}

TEST(WindowFrame, ControlsHeldByTheFrame) {
    clearWindowSettings();
    Rq6MainWindow window;
    Ui::Rq6MainWindow &ui = *window.ui();

    ui.rightStack->setCurrentIndex(1);
    ui.monBtn->click();
    EXPECT_EQ(ui.rightStack->currentIndex(), 0);

    for (QAbstractButton *clear : {static_cast<QAbstractButton *>(ui.logClearBtn),
                                   static_cast<QAbstractButton *>(ui.operationLogClearBtn)}) {
        ui.logView->setPlainText(QStringLiteral("a"));
        ui.operationLogView->setPlainText(QStringLiteral("b"));
        clear->click();
        EXPECT_TRUE(ui.logView->recordText().isEmpty());
        EXPECT_TRUE(ui.operationLogView->recordText().isEmpty());
    }

    ui.resultFilterCombo->addItem(QStringLiteral("体积"), 6);
    ui.resultFilterCombo->setCurrentIndex(ui.resultFilterCombo->findData(6));
    EXPECT_EQ(window.resultFilter(), 6);

    emit ui.display->rgbCameraSelectionChanged(2);
    EXPECT_EQ(window.selectedRgbCameraIndex(), 2);

    ui.leftDockToggle->click();
    EXPECT_TRUE(ui.leftDock->isHidden());
    EXPECT_EQ(ui.leftDockToggle->toolTip(), QStringLiteral("显示左侧相机栏"));
    ui.leftDockToggle->click();
    EXPECT_FALSE(ui.leftDock->isHidden());
    clearWindowSettings();
}

TEST(WindowFrame, SettingsMenuEntries) {
    Rq6MainWindow window;
    QStringList entries;
    for (QAction *action : window.ui()->settingsBtn->menu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, (QStringList{"语言 / Language", "批量工具", "点云渲染设置", "-", "软件升级", "专家密码设置",
                                    "权限切换", "-", "维护工具"}));
    for (const char *name : {"batchManagerAction", "cloudRenderSettingsAction", "permissionAction",
                             "modelManageAction", "exportCurrentFrameAction"})
        EXPECT_NE(window.findChild<QAction *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(window.findChild<QAction *>(QStringLiteral("exportCurrentFrameAction"))->toolTip(),
              QStringLiteral("把当前缓存的各路 RGB、深度、点云和算法结果导出到本地目录"));
}

TEST(WindowFrame, LogoReplacesTheTextOnlyWhenThePictureLoads) {
    {
        Rq6MainWindow window;
        EXPECT_TRUE(window.ui()->appLogo->text().isEmpty());
        ASSERT_NE(window.ui()->appLogo->pixmap(), nullptr);
        EXPECT_EQ(window.ui()->appLogo->pixmap()->height(), 22);
    }
    dropPictures();
    {
        Rq6MainWindow window;
        EXPECT_EQ(window.ui()->appLogo->text(), QStringLiteral("QELVO"));
    }
    restorePictures();
    EXPECT_FALSE(QPixmap(QStringLiteral(":/res/rq6_logo_wide.png")).isNull());
}

TEST(WindowFrame, FooterValuesShareTheirWidth) {
    struct Case {
        std::vector<int> needs;
        int budget;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {{20, 110, 90}, 400, {20, 110, 90}}, // room for all: each gets what it needs
        {{20, 110, 90}, 150, {20, 65, 65}},  // the short one whole, the others share the rest
        {{100, 100, 100}, 90, {30, 30, 30}},
        {{20, 110, 90}, 0, {0, 0, 0}},
        {{20, 110, 90}, -5, {0, 0, 0}},
        {{}, 100, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(shareFooterWidth(c.needs, c.budget), c.widths) << c.budget;
}

// A label torn down while the footer lives is forgotten by its last event, sent when it is no longer a QLabel (the
// undefined-behaviour checks of the address-sanitizer tree stop at a cast of it); the labels left still refit.
TEST(WindowFrame, FooterForgetsALabelTornDown) {
    auto footer = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(footer.get());
    QLabel *labels[4];
    for (QLabel *&label : labels) {
        label = new QLabel(footer.get());
        label->setProperty("rq6_status_full_text", QStringLiteral("log"));
        label->setProperty("rq6_status_footer_full_text", QStringLiteral("v"));
        layout->addWidget(label);
    }
    new StatusFooterWidthController(footer.get(), labels[0], labels[1], labels[2], labels[3]);
    footer->resize(900, 30);
    footer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(footer.get()));
    delete labels[0];
    delete labels[2];
    const QString value = QStringLiteral("group_0 · online · 127.0.0.1:35445");
    labels[3]->setProperty("rq6_status_footer_full_text", value);
    EXPECT_TRUE(QTest::qWaitFor([&] { return labels[3]->text() == value; }, 30000));
    EXPECT_GT(labels[3]->width(), labels[3]->fontMetrics().horizontalAdvance(value));
    footer.reset();
}

TEST(WindowFrame, VolumeMonitorAndFooter) {
    Rq6MainWindow window;
    Ui::Rq6MainWindow &ui = *window.ui();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("vxMonitorRegionTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ui.monVolumeLayout->itemAt(0)->widget()->objectName(), QStringLiteral("vxMonitorRegionBox"));
    for (QTableWidget *monitor : {table, ui.volTable}) {
        EXPECT_EQ(monitor->columnCount(), 5);
        EXPECT_TRUE(monitor->verticalHeader()->isHidden());
        EXPECT_EQ(monitor->horizontalHeader()->minimumSectionSize(), 58);
        // The unit formatting run at build time: the first column stretches, the others fit their contents.
        EXPECT_EQ(monitor->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        EXPECT_EQ(monitor->horizontalHeader()->sectionResizeMode(4), QHeaderView::ResizeToContents);
    }
    EXPECT_EQ(ui.frontendVersionLabel->text(), QStringLiteral("Frontend V3.1.2.260929"));
    EXPECT_EQ(ui.frontendVersionLabel->toolTip(), QStringLiteral("前端完整版本：V3.1.2.260929 (qpr_0.2.1_testui)"));

    // The start-up connection attempt logs its outcome into the footer; let it finish before the footer is checked.
    const LiveConnection &connection = window.liveConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.connectGeneration > 0 && !connection.centerConnecting; }, 20000));
    // The footer elides to its width and shows the whole text again when it grows.
    const QString full = QStringLiteral("[INFO] 一条很长的状态文字，用来检查状态栏在变窄时省略、变宽时恢复完整显示");
    ui.statusLog->setProperty("rq6_status_full_text", full);
    window.resize(700, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ui.statusLog->resize(60, ui.statusLog->height());
    elideStatusText(ui.statusLog, "rq6_status_full_text");
    EXPECT_NE(ui.statusLog->text(), full);
    EXPECT_TRUE(ui.statusLog->text().endsWith(QChar(0x2026)) || ui.statusLog->text().isEmpty());
    ui.statusLog->resize(2000, ui.statusLog->height());
    elideStatusText(ui.statusLog, "rq6_status_full_text");
    EXPECT_EQ(ui.statusLog->text(), full);
    EXPECT_EQ(ui.statusLog->property("rq6_status_full_text").toString(), full);

    // The controller re-elides after the status bar changes size.
    window.resize(1800, 600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.statusLog->text() == full; }, 5000));

    // The camera and algorithm values beside the stretching log show whole when there is room, follow a new value,
    // and on a panel PC's screen share the footer with the log line instead of vanishing or crowding it out.
    const QString camera = QStringLiteral("127.0.0.1:35445");
    for (QLabel *label : {ui.statusCam, ui.statusAlgo}) {
        label->setProperty("rq6_status_footer_full_text", camera);
        label->setText(camera);
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ui.statusCam->width() > ui.statusCam->fontMetrics().horizontalAdvance(camera); }, 5000));
    EXPECT_EQ(ui.statusCam->text(), camera);
    EXPECT_EQ(ui.statusAlgo->text(), camera);
    EXPECT_TRUE(ui.statusCam->toolTip().isEmpty());
    const QString algorithm = QStringLiteral("Depalletizing");
    ui.statusAlgo->setProperty("rq6_status_footer_full_text", algorithm);
    ui.statusAlgo->setText(algorithm);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.statusAlgo->width() < ui.statusCam->width(); }, 5000));
    EXPECT_EQ(ui.statusAlgo->text(), algorithm);
    // Longer than the values' share of a footer as wide as a panel PC's screen.
    const QString longCamera = QStringLiteral("group_0 · 在线 · 127.0.0.1:35445 · 一条很长的相机状态 ").repeated(3);
    ui.statusCam->setProperty("rq6_status_footer_full_text", longCamera);
    window.resize(1366, 768);
    // Its caption may have stepped aside for the message line: the tool tip then names it first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.statusCam->toolTip().endsWith(longCamera); }, 5000))
        << ui.statusCam->toolTip().toStdString();
    EXPECT_GT(ui.statusCam->width(), 20);
    EXPECT_GT(ui.statusLog->width(), ui.statusCam->width());
}

} // namespace

// What a tool tip shows: Qt takes a text that looks like markup for rich text.
static QString shownToolTip(const QString &tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Names quoted in a log line come from a center or a user: the footer shows them as they were typed, never as markup,
// in its text and in the tool tips that repeat it, also after a change of language.
TEST(WindowFrame, TheFooterShowsAMarkedUpNameAsTyped) {
    clearWindowSettings();
    Rq6MainWindow window;
    Ui::Rq6MainWindow &ui = *window.ui();
    window.resize(1366, 728);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString line = QStringLiteral("[INFO] 已应用模板 <b>Pal</b> <img src=x>");
    const QString recent = LanguageManager::translate(QStringLiteral("最近操作：%1")).arg(line);
    window.appendLog(line);
    EXPECT_EQ(ui.statusLog->textFormat(), Qt::PlainText);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.statusLog->text() == line; }, 5000)) << ui.statusLog->text().toStdString();
    EXPECT_EQ(shownToolTip(ui.statusLog->toolTip()), recent);
    EXPECT_TRUE(shownToolTip(ui.statusLogToggle->toolTip()).endsWith(recent)) << ui.statusLogToggle->toolTip().toStdString();
    window.retranslateRuntimeTexts();
    EXPECT_EQ(shownToolTip(ui.statusLog->toolTip()), recent);
}

// In the narrowest window the docks allow, the footer's log line keeps room to be read: the values beside it are
// elided first, and none of the three goes blank. The operation record wraps its lines and opens at their start,
// where the timestamps are.
TEST(WindowFrame, FooterKeepsTheLogLineReadableInANarrowWindow) {
    clearWindowSettings();
    Rq6MainWindow window;
    Ui::Rq6MainWindow &ui = *window.ui();
    const LiveConnection &connection = window.liveConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.connectGeneration > 0 && !connection.centerConnecting; }, 20000));
    // The English captions, the longest of the four languages.
    ui.statusLogToggle->setText(QStringLiteral("Operation record"));
    ui.camCaption->setText(QStringLiteral("Camera:"));
    ui.algoCaption->setText(QStringLiteral("Algorithm:"));
    window.resize(1366, 728);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window goes no narrower than its parts allow; the footer spans it all.
    window.resize(1, 728);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.statusbar->width() < 1000; }, 5000)) << ui.statusbar->width();

    const QString message = QStringLiteral("Enter a valid, non-empty JSON object before deploying.");
    const QString camera = QStringLiteral("group_0 · online · 127.0.0.1:35445");
    const QString algorithm = QStringLiteral("Depalletizing");
    ui.statusLog->setProperty("rq6_status_full_text", message);
    for (auto [label, text] : {std::pair{ui.statusCam, camera}, std::pair{ui.statusAlgo, algorithm},
                               std::pair{ui.statusFps, QStringLiteral("12.5 fps")}}) {
        label->setProperty("rq6_status_footer_full_text", text);
        label->setText(text);
    }
    const auto shows = [](QLabel *label, const QString &full) {
        const QString shown = label->text();
        return shown.size() >= 3 && full.startsWith(shown.chopped(1));
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ui.statusLog->width() >= kStatusLogFloor && shows(ui.statusLog, message) &&
                   shows(ui.statusCam, camera) && shows(ui.statusAlgo, algorithm);
        },
        5000))
        << "log " << ui.statusLog->width() << " \"" << ui.statusLog->text().toStdString() << "\", camera "
        << ui.statusCam->width() << " \"" << ui.statusCam->text().toStdString() << "\", algorithm "
        << ui.statusAlgo->width() << " \"" << ui.statusAlgo->text().toStdString() << "\"";
    // Nothing of the footer is pushed out of it.
    for (QWidget *part : {static_cast<QWidget *>(ui.statusLogToggle), static_cast<QWidget *>(ui.statusAlgo)})
        EXPECT_LE(part->geometry().right(), ui.statusbar->contentsRect().right()) << part->objectName().toStdString();
    // So narrow that the toggle keeps only its icon; with room again it shows its caption: on a panel PC's screen,
    // with both docks open, beside a readable message line.
    EXPECT_EQ(ui.statusLogToggle->toolButtonStyle(), Qt::ToolButtonIconOnly);
    window.resize(1366, 728);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.statusLogToggle->toolButtonStyle() == Qt::ToolButtonTextBesideIcon; }, 5000));

    window.appendDeployRecord(1, QByteArray("{\"roi\":[") + QByteArray(1500, '7') + QByteArray("]}"));
    window.appendLog(QStringLiteral("[INFO] after the deploy"));
    window.setOperationLogPanelVisible(true);
    QPlainTextEdit *record = ui.operationLogView;
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->isVisible() && record->viewport()->width() > 0; }, 5000));
    EXPECT_NE(record->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(record->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(record->horizontalScrollBar()->maximum(), 0) << "a record runs past the view's right edge";
}
