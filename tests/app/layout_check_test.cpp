// Everything fits a 1366x768 panel PC less its task bar, in every language: the whole window against a fake center
// (connected, two cameras, results arriving) with each page of its right dock, every dialog it opens with each of
// their tabs, and the batch tool. A failure names the window, the widget and the language.
//
// The dialogs walked are those of windowDialogs() in WindowWalk.cpp: add a new dialog there, in one line.
#include "LayoutFaults.h"
#include "TranslationTestEnvironment.h"
#include "WindowWalk.h"

#include "app/AlgorithmSwitch.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/StatusFooter.h"
#include "app/Theme.h"
#include "app/OperationLog.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/RecordView.h"
#include "app/widgets/ElidingLabel.h"
#include "params/AlgorithmTabsLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

using namespace rq6ui;
using namespace rq6test;

namespace {

const QSize kScreen(1366, 728); // a 768-pixel screen less a 40-pixel task bar

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_layout_check_test", QStringLiteral("rq6 layout check"), nullptr, 0, QStringLiteral("zh-CN"),
         [](QApplication &app) { applyDarkTheme(app); }, shippedTranslationFiles()}));

// Waits until `window` (the main window or a dialog) is laid out with what a change just asked of it.
void settled(QWidget *window) {
    if (auto *main = qobject_cast<Rq6MainWindow *>(window))
        EXPECT_TRUE(waitForSettledWindow(*main)) << "the main window did not settle";
    else {
        const QPointer<QWidget> alive(window);
        const bool done = waitForSettledDialog(window);
        // A window that closed itself meanwhile has nothing left to settle.
        if (alive) EXPECT_TRUE(done) << window->objectName().toStdString() << " did not settle";
    }
}

using LayoutCheck = LiveWindowSuite;

// Rows of buttons that a flow stacks on a narrow width (the device dialog's connection buttons): no more rows than
// the card they stand in needs for them at its whole width, whatever the state text beside them says.
QStringList stackedButtonRows(QWidget *shown, const QString &where) {
    QStringList faults;
    auto *flow = shown->findChild<QWidget *>(QStringLiteral("centerButtons"));
    auto *card = shown->findChild<QWidget *>(QStringLiteral("centerBox"));
    if (!flow || !card || !flow->isVisible()) return faults;
    const QMargins margins = card->layout()->contentsMargins();
    const int room = card->contentsRect().width() - margins.left() - margins.right();
    const int spacing = flow->layout()->spacing();
    QList<int> rowsAt;
    int needed = 1;
    int across = -spacing;
    for (QWidget *button : flow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!button->isVisible()) continue;
        if (!rowsAt.contains(button->y())) rowsAt << button->y();
        across += spacing + button->width();
        if (across > room) {
            ++needed;
            across = button->width();
        }
    }
    if (rowsAt.size() > needed)
        faults << QStringLiteral("%1: centerButtons stacks its buttons in %2 rows, %3 wide, where %4 wide holds them "
                                 "in %5")
                      .arg(where)
                      .arg(rowsAt.size())
                      .arg(flow->width())
                      .arg(room)
                      .arg(needed);
    return faults;
}

// The footer's frame rate whole: it is read at a glance while the views run, and "All 1…" under the pointer is no
// rate at all. Its tool tip (the cameras' details) does not make a cut rate whole.
QStringList cutFooterRate(Rq6MainWindow &window, const QString &where) {
    QLabel *rate = window.ui()->statusFps;
    const QString full = rate->property("rq6_status_footer_full_text").toString();
    if (!rate->isVisible() || rate->text() == full) return {};
    return {QStringLiteral("%1: statusFps shows \"%2\" of the rate \"%3\" (%4 px wide)")
                .arg(where, rate->text(), full)
                .arg(rate->width())};
}

// The left dock's cards with their center unreachable: the state each card then shows (as the window paints it
// when the link is lost), measured, and the cards painted again from the link as it is.
QStringList unreachableCardFaults(Rq6MainWindow &window) {
    QListWidget *list = window.ui()->camList;
    for (int row = 0; row < list->count(); ++row)
        if (QWidget *card = list->itemWidget(list->item(row)))
            if (auto *pill = card->findChild<QLabel *>(QStringLiteral("cameraHealthPill")))
                pill->setText(LanguageManager::translate(QStringLiteral("中台不可达")));
    settled(&window);
    QStringList faults;
    for (const QString &fault : layoutFaults(window.ui()->leftDock, kScreen))
        faults << QStringLiteral("main window, cards of an unreachable center: ") + fault;
    window.paintCameraCards();
    return faults;
}

TEST_P(LayoutCheck, TheWindowAndEveryDialogFitTheScreenWithEveryTextWhole) {
    ASSERT_NE(window, nullptr);
    const QString language = QString::fromLatin1(GetParam());
    LanguageManager::instance().setLanguage(language);
    settled(window);
    window->retranslateRuntimeTexts();
    LanguageManager::retranslateTree(window);
    window->resize(kScreen);
    settled(window);

    // The right pages show other cards, tabs and monitors for each algorithm the center runs (and another tab
    // title for each), so they are walked with each one running; then the center goes back to the one it served.
    QStringList faults;
    QStackedWidget *pages = window->ui()->rightStack;
    const int served = window->algorithmType();
    for (int algorithm = kDepalletizingAlgorithm; algorithm <= kVolumeAlgorithm; ++algorithm) {
        if (!live->runAlgorithm(algorithm)) {
            ADD_FAILURE() << "the window did not switch to algorithm " << algorithm;
            continue;
        }
        // The alarms a hung center raises, in the language of the moment: the list wraps them, and every line of
        // every row must show.
        if (algorithm == kDepalletizingAlgorithm)
            for (int n = 0; n < 6; ++n)
                window->appendLog(LanguageManager::translate(QStringLiteral("[WARN] 相机心跳中断:%1,自动重连中"))
                                      .arg(localizeBackendError(QStringLiteral("Deadline Exceeded"), Awaited::Heartbeat)));
        // Each page as the user brings it up, fitted as its button fits it, then Monitor once more. The dock keeps
        // one width for both pages of an algorithm, so that nothing moves under the pointer between them.
        const QList<QToolButton *> clicks{window->ui()->monBtn, window->ui()->expBtn, window->ui()->monBtn};
        QList<int> widths;
        for (int i = 0; i < clicks.size(); ++i) {
            clicks[i]->click();
            settled(window);
            widths << window->ui()->rightDock->width();
            const QString where = QStringLiteral("main window, algorithm %1, right page %2")
                                      .arg(algorithm)
                                      .arg(pages->currentWidget()->objectName());
            if (i < 2)
                faults << layoutFaultsOnEveryTab(window, kScreen, where, settled) << cutFooterRate(*window, where);
        }
        if (widths[1] != widths[0] || widths[2] != widths[0])
            faults << QStringLiteral("main window, algorithm %1: the right dock changes width between its pages "
                                     "(Monitor, Expert, Monitor: %2, %3, %4)")
                          .arg(algorithm)
                          .arg(widths[0])
                          .arg(widths[1])
                          .arg(widths[2]);
    }
    EXPECT_TRUE(live->runAlgorithm(served));
    window->ui()->monBtn->click();

    // The cards as they read with their center gone: each state beside or under its group's name.
    faults << unreachableCardFaults(*window);

    walkDialogs(*window, {{}, [&](QWidget *shown, const QString &dialog) {
                              const QString where = QStringLiteral("%1 (%2)").arg(dialog, shown->objectName());
                              // A notice that times out closes itself while it is measured.
                              const QPointer<QWidget> alive(shown);
                              faults << layoutFaultsOnEveryTab(shown, kScreen, where, settled);
                              if (alive) faults << stackedButtonRows(shown, where);
                          }});

    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " layout faults in " << language.toStdString() << ":\n"
                                  << faults.join(QLatin1Char('\n')).toStdString();
}

// The right dock keeps one width for Monitor and Expert, the width of its widest page. The depalletizing and volume
// Expert pages add their own tab to the shared ones; that tab must not be what sets the width, or the views in the
// centre lose room on every page. The measure is what an algorithm whose Expert page holds only the shared tabs
// leaves.
TEST_P(LayoutCheck, TheDepalletizingAndVolumePagesLeaveTheViewsTheRoomOfTheSharedPages) {
    ASSERT_NE(window, nullptr);
    LanguageManager::instance().setLanguage(QString::fromLatin1(GetParam()));
    window->retranslateRuntimeTexts();
    LanguageManager::retranslateTree(window);
    window->resize(kScreen);
    Ui::Rq6MainWindow &ui = *window->ui();

    const int checked[] = {kDepalletizingAlgorithm, kVolumeAlgorithm};
    const auto isChecked = [&checked](int algorithm) {
        return std::find(std::begin(checked), std::end(checked), algorithm) != std::end(checked);
    };
    struct Room {
        int dock[2]; // Monitor, Expert
        int centre[2];
    };
    std::map<int, Room> rooms;
    const int served = window->algorithmType();
    for (int algorithm = kDepalletizingAlgorithm; algorithm <= kVolumeAlgorithm; ++algorithm) {
        const int administrator = 3; // the live window's level, which shows every tab
        if (!isChecked(algorithm) && algorithmTabsLayout(administrator, algorithm).host != AlgorithmHost::Generic)
            continue;
        ASSERT_TRUE(live->runAlgorithm(algorithm)) << "the window did not switch to algorithm " << algorithm;
        Room room{};
        const std::pair<QToolButton *, QWidget *> pages[] = {{ui.monBtn, ui.monitorPage}, {ui.expBtn, ui.expertPage}};
        for (int page = 0; page < 2; ++page) {
            pages[page].first->click();
            ASSERT_TRUE(waitUntil([&] { return ui.rightStack->currentWidget() == pages[page].second; }, 60000));
            ASSERT_TRUE(waitForSettledWindow(*window));
            room.dock[page] = ui.rightDock->width();
            room.centre[page] = ui.centerArea->width();
        }
        rooms[algorithm] = room;
    }
    EXPECT_TRUE(live->runAlgorithm(served));
    ui.monBtn->click();

    QString measured;
    int shared = std::numeric_limits<int>::max();
    for (const auto &[algorithm, room] : rooms) {
        measured += QStringLiteral("\n  algorithm %1: dock %2 / %3, centre %4 / %5 (Monitor / Expert)")
                        .arg(algorithm)
                        .arg(room.dock[0])
                        .arg(room.dock[1])
                        .arg(room.centre[0])
                        .arg(room.centre[1]);
        if (!isChecked(algorithm)) shared = std::min({shared, room.centre[0], room.centre[1]});
    }
    ASSERT_LT(shared, std::numeric_limits<int>::max()) << "no algorithm with only the shared pages was measured";
    for (const int algorithm : checked) {
        const Room &own = rooms.at(algorithm);
        EXPECT_EQ(own.dock[1], own.dock[0]) << "algorithm " << algorithm << measured.toStdString();
        for (int page = 0; page < 2; ++page)
            EXPECT_GE(own.centre[page], shared) << "algorithm " << algorithm << measured.toStdString();
    }
}

// The alarm records fill their box on the monitor page instead of floating in its middle, on a tall screen too.
TEST_F(LayoutCheck, TheAlarmListFillsItsBox) {
    ASSERT_NE(window, nullptr);
    window->ui()->rightStack->setCurrentWidget(window->ui()->monitorPage);
    window->ui()->monMonStack->setCurrentWidget(window->ui()->monGeneric);
    window->resize(1366, 1200);
    ASSERT_TRUE(waitForSettledWindow(*window));
    const QWidget *list = window->ui()->alarmList;
    const QWidget *box = window->ui()->alarmBox;
    ASSERT_TRUE(list->isVisible());
    const QRect room = box->contentsRect().marginsRemoved(box->layout()->contentsMargins());
    EXPECT_LE(std::abs(list->geometry().top() - room.top()), 1);
    EXPECT_LE(std::abs(list->geometry().bottom() - room.bottom()), 1);
    window->resize(kScreen);
}

// How many characters of a real English answer the footer's message line shows at its present width, cut as the
// footer cuts it, in the label's own font. The line's own text is put back.
int englishCharactersShown(QLabel *line) {
    const QString answer = QStringLiteral("[WARN] Parameters are empty; use \"Fetch parameters\" before deploying");
    const QVariant kept = line->property("rq6_status_full_text");
    line->setProperty("rq6_status_full_text", answer);
    elideStatusText(line, "rq6_status_full_text");
    QString shown = line->text();
    line->setProperty("rq6_status_full_text", kept);
    elideStatusText(line, "rq6_status_full_text");
    if (shown.endsWith(QChar(0x2026))) shown.chop(1);
    return answer.startsWith(shown) ? shown.size() : 0;
}

// With both docks open on a panel PC's screen, the answer to what the user just did can be read in the footer:
// at least 60 characters of English, on either page of the right dock, in a footer one line tall.
TEST_P(LayoutCheck, TheFootersMessageLineShowsSixtyCharactersBesideBothDocks) {
    ASSERT_NE(window, nullptr);
    LanguageManager::instance().setLanguage(QString::fromLatin1(GetParam()));
    window->retranslateRuntimeTexts();
    LanguageManager::retranslateTree(window);
    Ui::Rq6MainWindow &ui = *window->ui();
    window->setLeftDockVisible(true);
    window->setRightDockVisible(true);
    window->resize(kScreen);
    for (const auto &[button, page] : {std::pair{ui.expBtn, ui.expertPage}, std::pair{ui.monBtn, ui.monitorPage}}) {
        button->click();
        ASSERT_TRUE(waitUntil([&, page = page] { return ui.rightStack->currentWidget() == page; }, 60000));
        ASSERT_TRUE(waitForSettledWindow(*window));
        ASSERT_TRUE(ui.leftDock->isVisible() && ui.rightDock->isVisible());
        EXPECT_GE(englishCharactersShown(ui.statusLog), 60)
            << page->objectName().toStdString() << ": the message line is " << ui.statusLog->width()
            << " px wide, beside a right dock of " << ui.rightDock->width() << " px";
        // The views and docks take the screen's height, not the footer.
        EXPECT_LE(ui.statusbar->height(), ui.statusbar->sizeHint().height());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, LayoutCheck, ::testing::Values("zh-CN", "en-US", "ja-JP", "vi-VN"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('-')).toStdString();
                         });

// The point-cloud toolbar's buttons are 36 pixels wide with a 12-pixel font (a picture engine the offscreen
// platform does not draw): each language's short label must fit that width.
TEST(LayoutFaults, PointCloudToolbarLabelsFitTheirButtons) {
    QFile file(QStringLiteral(RQ6_SHIPPED_I18N_DIR "/point_cloud_view.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object().value("source_texts").toObject();
    ASSERT_FALSE(texts.isEmpty());
    QFont font = QApplication::font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    QStringList tooWide;
    for (auto entry = texts.begin(); entry != texts.end(); ++entry) {
        const QJsonObject languages = entry.value().toObject();
        for (auto language = languages.begin(); language != languages.end(); ++language) {
            const QString label = language.value().toString();
            if (metrics.horizontalAdvance(label) > 35) tooWide << language.key() + QStringLiteral(": ") + label;
        }
    }
    EXPECT_TRUE(tooWide.isEmpty()) << tooWide.join(QStringLiteral(", ")).toStdString();
}

// The check itself, on a small window: each kind of fault is found, and what fits is left alone.
TEST(LayoutFaults, FindsCutTextsWidgetsOnTopOfEachOtherAndWindowsLargerThanTheScreen) {
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    auto *row = new QHBoxLayout(&window);
    auto *whole = new QLabel(QStringLiteral("fits"), &window);
    whole->setObjectName(QStringLiteral("wholeLabel"));
    auto *elided = new QLabel(&window);
    elided->setObjectName(QStringLiteral("elidedLabel"));
    const QString longText = QStringLiteral("a status text far longer than its room");
    elided->setFixedWidth(60);
    elided->setText(elided->fontMetrics().elidedText(longText, Qt::ElideRight, 60));
    elided->setToolTip(longText);
    // Elided the same way, with a tool tip that says something else: the rest of the text is nowhere.
    auto *lost = new QLabel(&window);
    lost->setObjectName(QStringLiteral("lostLabel"));
    lost->setFixedWidth(60);
    lost->setText(lost->fontMetrics().elidedText(longText, Qt::ElideMiddle, 60));
    lost->setToolTip(QStringLiteral("a rule about the status"));
    auto *narrow = new QCheckBox(QStringLiteral("a check box with a long text"), &window);
    narrow->setObjectName(QStringLiteral("narrowCheck"));
    narrow->setFixedWidth(40);
    auto *flat = new QPushButton(QStringLiteral("Open"), &window);
    flat->setObjectName(QStringLiteral("flatButton"));
    flat->setFixedHeight(4);
    for (QWidget *w : {static_cast<QWidget *>(whole), static_cast<QWidget *>(elided), static_cast<QWidget *>(lost),
                       static_cast<QWidget *>(narrow), static_cast<QWidget *>(flat)})
        row->addWidget(w);
    window.resize(500, 60);
    window.show();
    ASSERT_TRUE(runQueuedCalls());

    QStringList faults = layoutFaults(&window, kScreen);
    const auto about = [&](const char *name) {
        return faults.filter(QRegularExpression(QStringLiteral("^%1:").arg(QLatin1String(name)))).size();
    };
    EXPECT_EQ(about("wholeLabel"), 0) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(about("elidedLabel"), 0) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(about("lostLabel"), 1) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(about("narrowCheck"), 1) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(about("flatButton"), 1) << faults.join(QLatin1Char('\n')).toStdString();

    // A label moved over its neighbour by hand is found lying on top of it.
    whole->setGeometry(elided->geometry());
    faults = layoutFaults(&window, kScreen);
    EXPECT_EQ(faults.filter(QStringLiteral("lies on top of")).size(), 1) << faults.join(QLatin1Char('\n')).toStdString();

    // Larger than the screen, and unable to shrink to it.
    window.setMinimumSize(1400, 100);
    ASSERT_TRUE(runQueuedCalls());
    faults = layoutFaults(&window, kScreen);
    EXPECT_EQ(faults.filter(QRegularExpression(QStringLiteral("^probe: "))).size(), 2)
        << faults.join(QLatin1Char('\n')).toStdString();
}

// Captions and names: a caption under a tool bar floating beside it, a name elided to its first letters. Each
// found in the case that shows it, and left alone once it has its room.
TEST(LayoutFaults, FindsCaptionsUnderFloatingToolBarsAndNamesCutToALetter) {
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    auto *column = new QVBoxLayout(&window);
    auto *view = new QWidget(&window);
    view->setObjectName(QStringLiteral("view"));
    view->setFixedSize(300, 120);
    column->addWidget(view);
    auto *bar = new QFrame(view);
    bar->setObjectName(QStringLiteral("viewBar"));
    (new QHBoxLayout(bar))->addWidget(new QPushButton(QStringLiteral("Top"), bar));
    bar->setGeometry(200, 4, 90, 40);
    auto *caption = new QLabel(QStringLiteral("Calibration preview · matrices applied"), view);
    caption->setObjectName(QStringLiteral("caption"));
    caption->adjustSize();
    caption->move(4, 4);
    auto *name = new ElidingLabel(QStringLiteral("group-a"), &window);
    name->setObjectName(QStringLiteral("cardName"));
    name->setFixedWidth(name->fontMetrics().horizontalAdvance(QStringLiteral("gro…")) + 2);
    column->addWidget(name);
    window.resize(400, 400);
    window.show();
    ASSERT_TRUE(runQueuedCalls());

    const auto about = [&](const QStringList &faults, const char *name) {
        return faults.filter(QRegularExpression(QStringLiteral("^%1:").arg(QLatin1String(name)))).size();
    };
    QStringList faults = layoutFaults(&window, kScreen);
    const std::string all = faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(about(faults, "caption"), 1) << all;
    EXPECT_EQ(faults.filter(QStringLiteral("cardName: text \"gro")).size(), 1) << all;

    // The caption moved under the bar, the name given its room: nothing left of either.
    caption->move(4, 50);
    name->setFixedWidth(name->sizeHint().width());
    ASSERT_TRUE(runQueuedCalls());
    faults = layoutFaults(&window, kScreen);
    EXPECT_EQ(about(faults, "caption"), 0) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(about(faults, "cardName"), 0) << faults.join(QLatin1Char('\n')).toStdString();
}

// A note placed over a view whose buttons stand in its top right corner (the picture-age badge over Front, Side, Top
// and Reset), and a banner that took its role after it was polished and so lacks its padding: each found, and left
// alone once the note has a line of its own and the banner is polished again.
TEST(LayoutFaults, FindsANoteOverAViewsButtonsAndABannerWithoutItsPadding) {
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    window.setStyleSheet(QStringLiteral("QLabel[role=\"bannerOk\"] { padding: 11px 13px; border: 1px solid green; }"));
    auto *column = new QVBoxLayout(&window);
    auto *box = new QWidget(&window);
    auto *boxLayout = new QVBoxLayout(box);
    auto *view = new QWidget(box);
    view->setObjectName(QStringLiteral("view"));
    view->setFixedSize(300, 120);
    boxLayout->addWidget(view);
    auto *bar = new QFrame(view);
    auto *front = new QPushButton(QStringLiteral("Front"), bar);
    front->setObjectName(QStringLiteral("front"));
    (new QHBoxLayout(bar))->addWidget(front);
    bar->setGeometry(200, 4, 90, 40);
    auto *note = new QLabel(QStringLiteral("Picture stopped 8 s ago"), box);
    note->setObjectName(QStringLiteral("note"));
    note->adjustSize();
    column->addWidget(box);
    auto *banner = new QLabel(QStringLiteral("Running"), &window);
    banner->setObjectName(QStringLiteral("banner"));
    column->addWidget(banner);
    window.resize(400, 400);
    window.show();
    ASSERT_TRUE(runQueuedCalls());
    note->move(view->geometry().right() - note->width(), view->y() + 6);
    note->raise();
    note->show();
    banner->setProperty("role", QStringLiteral("bannerOk"));
    ASSERT_TRUE(runQueuedCalls());

    QStringList faults = layoutFaults(&window, kScreen);
    std::string all = faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(faults.filter(QStringLiteral("note: lies over the button front")).size(), 1) << all;
    EXPECT_EQ(faults.filter(QStringLiteral("banner: banner drawn without its padding")).size(), 1) << all;

    boxLayout->insertWidget(0, note, 0, Qt::AlignRight);
    banner->style()->unpolish(banner);
    banner->style()->polish(banner);
    QEvent styleChanged(QEvent::StyleChange);
    QCoreApplication::sendEvent(banner, &styleChanged);
    ASSERT_TRUE(runQueuedCalls());
    faults = layoutFaults(&window, kScreen);
    all = faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(faults.filter(QRegularExpression(QStringLiteral("^(note|banner):"))).isEmpty()) << all;
}

// A field's grey hint wider than the field, and a wrapped heading broken inside a word: each found in the case that
// shows it, and left alone once it has its room (a Japanese sentence may break its loanwords, as print does).
TEST(LayoutFaults, FindsPlaceholdersWiderThanTheirFieldsAndWordsBrokenOverTwoLines) {
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    auto *column = new QVBoxLayout(&window);
    const QString hint = QStringLiteral("A built-in credential is configured; leave empty to use it");
    auto *password = new QLineEdit(&window);
    password->setObjectName(QStringLiteral("passwordEdit"));
    password->setPlaceholderText(hint);
    password->setClearButtonEnabled(true);
    password->setText(QStringLiteral("typed"));
    password->setFixedWidth(password->fontMetrics().horizontalAdvance(hint) / 2);
    column->addWidget(password);
    auto *key = new QComboBox(&window);
    key->setObjectName(QStringLiteral("keyCombo"));
    key->setEditable(true);
    key->lineEdit()->setPlaceholderText(hint);
    key->setFixedWidth(password->width());
    column->addWidget(key);
    const QString heading = QStringLiteral("1 / 1 グループ");
    const auto wrapped = [&](const char *name, const QString &text) {
        auto *label = new QLabel(text, &window);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        label->setFixedWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("1 / 1 グ")) + 2);
        column->addWidget(label);
        return label;
    };
    QLabel *katakana = wrapped("headingLabel", heading);
    QLabel *sentence = wrapped("sentenceLabel", heading + QStringLiteral("です。"));
    QLabel *latin = wrapped("latinLabel", QStringLiteral("Calibration"));
    latin->setFixedWidth(latin->fontMetrics().horizontalAdvance(QStringLiteral("Calib")) + 2);
    window.resize(400, 400);
    window.show();
    ASSERT_TRUE(runQueuedCalls());

    const auto about = [](const QStringList &faults, const char *name) {
        return faults.filter(QRegularExpression(QStringLiteral("^%1:").arg(QLatin1String(name)))).size();
    };
    QStringList faults = layoutFaults(&window, kScreen);
    std::string all = faults.join(QLatin1Char('\n')).toStdString();
    // A filled field shows its hint again once emptied: checked whatever it holds.
    EXPECT_EQ(faults.filter(QStringLiteral("passwordEdit: placeholder \"A built-in")).size(), 1) << all;
    EXPECT_EQ(faults.filter(QStringLiteral("keyCombo: placeholder")).size(), 1) << all;
    const QString broken = QStringLiteral("headingLabel: text \"1 / 1 グループ\" breaks inside a word (\"グ\" / \"ループ\")");
    EXPECT_EQ(faults.filter(broken).size(), 1) << all;
    EXPECT_EQ(about(faults, "sentenceLabel"), 0) << all;
    // A Latin word wider than its line is found once, as a text the label has no room for.
    EXPECT_EQ(about(faults, "latinLabel"), 1) << all;

    // Fields as wide as their hints with the clear button beside, the counts on a line of their own, the word whole.
    password->setFixedWidth(password->sizeHint().width() + password->fontMetrics().horizontalAdvance(hint) + 40);
    key->setFixedWidth(password->width());
    katakana->setText(QStringLiteral("グループ\n1 / 1"));
    katakana->setFixedWidth(katakana->fontMetrics().horizontalAdvance(QStringLiteral("グループ")) + 2);
    latin->setFixedWidth(latin->sizeHint().width());
    ASSERT_TRUE(runQueuedCalls());
    faults = layoutFaults(&window, kScreen);
    all = faults.join(QLatin1Char('\n')).toStdString();
    for (const char *name : {"passwordEdit", "keyCombo", "headingLabel", "latinLabel"})
        EXPECT_EQ(about(faults, name), 0) << name << ":\n" << all;
}

// The record shows what the program said to the user with the address it tried, in each language: at no width that
// leaves the address room for a line of its own does the record break it, where a plain view of the same lines does.
TEST(LayoutFaults, FindsAnAddressBrokenInTheRecordAndTheRecordKeepsItWhole) {
    const QString host = QStringLiteral("no-such-center.invalid");
    const QString refused = QStringLiteral(
        "failed to connect to all addresses; last error: UNAVAILABLE: ipv4:no-such-center.example:47869: Connection "
        "refused");
    for (const char *code : {"en-US", "ja-JP", "vi-VN"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(code));
        QWidget window;
        window.setObjectName(QStringLiteral("probe"));
        auto *column = new QVBoxLayout(&window);
        auto *plain = new QPlainTextEdit(&window);
        plain->setObjectName(QStringLiteral("plainView"));
        auto *record = new RecordView(&window);
        record->setObjectName(QStringLiteral("recordView"));
        for (QPlainTextEdit *view : {plain, static_cast<QPlainTextEdit *>(record)}) {
            view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            view->setReadOnly(true); // a record, not an editor
            column->addWidget(view);
        }
        OperationLog log({record, nullptr, nullptr, nullptr, nullptr}, {});
        // The resolver's raw words, which follow the failure in the record, name the host once more without a port.
        const QString unknownName = QStringLiteral(
            "DNS resolution failed for %1:47869: C-ares status is not ARES_SUCCESS qtype=A name=%1 is_balancer=0: "
            "Domain name not found").arg(host);
        const QStringList lines = {
            LanguageManager::translate(QStringLiteral("[INFO] 正在连接中台 %1:%2…")).arg(host).arg(47869),
            LanguageManager::translate(QStringLiteral("[ERR] 连接中台失败:%1"))
                .arg(localizeBackendError(refused, Awaited::Listing)),
            LanguageManager::translate(QStringLiteral("[ERR] 连接中台失败:%1"))
                    .arg(localizeBackendError(unknownName, Awaited::Listing)) +
                QLatin1Char('\n') + unknownName};
        for (const QString &line : lines) {
            log.appendLog(line);
            plain->appendPlainText(QStringLiteral("12:00:00.000  ") + line);
        }
        window.show();
        int plainFaults = 0;
        QStringList recordFaults;
        for (int width = 120; width <= 480; width += 6) {
            window.setFixedWidth(width);
            ASSERT_TRUE(runQueuedCalls());
            const QStringList faults = layoutFaults(&window, kScreen);
            plainFaults += faults.filter(QStringLiteral("plainView: record line")).size();
            recordFaults << faults.filter(QStringLiteral("recordView:"));
        }
        EXPECT_GT(plainFaults, 0) << code << ": no width broke an address in a plain view";
        EXPECT_TRUE(recordFaults.isEmpty()) << code << ":\n" << recordFaults.join(QLatin1Char('\n')).toStdString();

        // What a copy holds is the address as written.
        record->selectAll();
        record->copy();
        EXPECT_TRUE(QApplication::clipboard()->text().contains(host + QStringLiteral(":47869"))) << code;
        EXPECT_EQ(withoutBreakMarks(QApplication::clipboard()->text()), QApplication::clipboard()->text()) << code;
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

// A Japanese caption broken inside a kanji compound ("光学" / "中心") or a bracketed group ("（3/4" / "脚）") is found;
// the same captions broken where their words part, and Chinese, which breaks between any two characters, are not.
TEST(LayoutFaults, FindsJapaneseCaptionsBrokenInsideATermOrABracketedGroup) {
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    auto *column = new QVBoxLayout(&window);
    const auto wrapped = [&](const char *name) {
        auto *label = new QLabel(&window);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        column->addWidget(label);
        return label;
    };
    QLabel *compound = wrapped("compoundLabel");
    QLabel *group = wrapped("groupLabel");
    window.resize(400, 300);
    window.show();
    // Each label as wide as the first line it is to show, in the font the language gives it.
    const auto faultsIn = [&](const char *language, const QString &compoundText, const QStringList &compoundLines,
                              const QString &groupText, const QStringList &groupLines) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        const auto fit = [](QLabel *label, const QString &text, const QStringList &lines) {
            label->setText(text);
            int width = 0;
            for (const QString &line : lines) width = std::max(width, label->fontMetrics().horizontalAdvance(line));
            label->setFixedWidth(width + 2);
        };
        fit(compound, compoundText, compoundLines);
        fit(group, groupText, groupLines);
        EXPECT_TRUE(runQueuedCalls());
        const QStringList faults = layoutFaults(&window, kScreen);
        LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
        return faults;
    };
    const auto about = [](const QStringList &faults, const char *name) {
        return faults.filter(QRegularExpression(QStringLiteral("^%1: .*breaks inside a word").arg(QLatin1String(name))))
            .size();
    };
    const QString compoundText = QStringLiteral("回転中心〜光学中心");
    const QString groupText = QStringLiteral("隣接脚中心距離（3/4 脚）(mm)");
    const QStringList compoundCut = {QStringLiteral("回転中心〜光学")};
    const QStringList groupCut = {QStringLiteral("隣接脚中心距離（3/4")};
    QStringList faults = faultsIn("ja-JP", compoundText, compoundCut, groupText, groupCut);
    std::string all = faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(about(faults, "compoundLabel"), 1) << all;
    EXPECT_EQ(about(faults, "groupLabel"), 1) << all;
    faults = faultsIn("zh-CN", compoundText, compoundCut, groupText, groupCut);
    EXPECT_EQ(about(faults, "compoundLabel") + about(faults, "groupLabel"), 0) << faults.join('\n').toStdString();

    // Broken after the wave dash and before the bracket: where the words part.
    const QStringList compoundLines = {QStringLiteral("回転中心〜"), QStringLiteral("光学中心")};
    const QStringList groupLines = {QStringLiteral("隣接脚中心距離"), QStringLiteral("（3/4 脚）(mm)")};
    faults = faultsIn("ja-JP", compoundLines.join('\n'), compoundLines, groupLines.join('\n'), groupLines);
    all = faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(about(faults, "compoundLabel") + about(faults, "groupLabel"), 0) << all;
}

// Titles of columns and group boxes, combo box items, squeezed tables and pages that scroll sideways: each found, and
// what fits left alone.
// A list that wraps its rows, as the alarms do: a row given the height of a shorter one loses its last lines.
TEST(LayoutFaults, FindsAWrappedRowGivenFewerLinesThanItsText) {
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    auto *column = new QVBoxLayout(&window);
    auto *list = new QListWidget(&window);
    list->setObjectName(QStringLiteral("probeAlarms"));
    list->setWordWrap(true);
    list->setResizeMode(QListView::Adjust);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->addItems({QStringLiteral("Mất nhịp tim camera"),
                    QStringLiteral("Mất heartbeat camera: Trung tâm không trả lời heartbeat đúng hạn; đang kết nối "
                                   "lại. Kiểm tra mạng giữa máy tính và trung tâm.")});
    column->addWidget(list);
    window.resize(220, 400);
    window.show();
    ASSERT_TRUE(runQueuedCalls());
    QStringList faults = layoutFaults(&window, kScreen);
    EXPECT_EQ(faults.filter(QStringLiteral("probeAlarms: row")).size(), 0) << faults.join(QLatin1Char('\n')).toStdString();

    // A row held to two lines: the long one is cut.
    list->item(1)->setSizeHint(QSize(0, 2 * list->fontMetrics().lineSpacing()));
    ASSERT_TRUE(runQueuedCalls());
    faults = layoutFaults(&window, kScreen);
    EXPECT_EQ(faults.filter(QStringLiteral("probeAlarms: row \"Mất heartbeat")).size(), 1)
        << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(faults.filter(QStringLiteral("probeAlarms: row \"Mất nhịp")).size(), 0)
        << faults.join(QLatin1Char('\n')).toStdString();
}

TEST(LayoutFaults, FindsCutTitlesAndItemsSqueezedTablesAndPagesThatScrollSideways) {
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    auto *column = new QVBoxLayout(&window);
    auto *table = new QTableWidget(1, 2, &window);
    table->setObjectName(QStringLiteral("probeTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Id"), QStringLiteral("Standard size (L×W×H)")});
    table->horizontalHeader()->resizeSection(0, 60);
    table->horizontalHeader()->resizeSection(1, 50);
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("192.168.100.101")));
    column->addWidget(table);
    auto *squeezed = new QTableWidget(5, 1, &window);
    squeezed->setObjectName(QStringLiteral("squeezedTable"));
    squeezed->setFixedHeight(squeezed->horizontalHeader()->sizeHint().height() + squeezed->rowHeight(0) + 8);
    column->addWidget(squeezed);
    auto *combos = new QHBoxLayout;
    const QStringList scopes{QStringLiteral("Global"), QStringLiteral("Each camera, numbered by index")};
    for (const char *name : {"narrowCombo", "wideCombo"}) {
        auto *combo = new QComboBox(&window);
        combo->setObjectName(QLatin1String(name));
        combo->addItems(scopes);
        combos->addWidget(combo);
    }
    window.findChild<QComboBox *>(QStringLiteral("narrowCombo"))->setFixedWidth(90);
    column->addLayout(combos);
    auto *box = new QGroupBox(QStringLiteral("A group box with a title far longer than the box"), &window);
    box->setObjectName(QStringLiteral("probeBox"));
    box->setFixedWidth(120);
    new QVBoxLayout(box);
    column->addWidget(box);
    auto *fitting = new QGroupBox(QStringLiteral("Fits"), &window);
    fitting->setObjectName(QStringLiteral("fittingBox"));
    new QVBoxLayout(fitting);
    column->addWidget(fitting);
    auto *area = new QScrollArea(&window);
    area->setObjectName(QStringLiteral("probeScroll"));
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setMinimumWidth(900);
    area->setWidget(page);
    column->addWidget(area);
    window.resize(400, 560);
    window.show();
    ASSERT_TRUE(runQueuedCalls());

    QStringList faults = layoutFaults(&window, kScreen);
    const QString all = faults.join(QLatin1Char('\n'));
    // The second item is cut, though the first one shown fits.
    EXPECT_EQ(faults.filter(QStringLiteral("narrowCombo: item \"Each camera")).size(), 1) << all.toStdString();
    EXPECT_EQ(faults.filter(QRegularExpression(QStringLiteral("^(narrowCombo: item \"Global|wideCombo)"))).size(), 0)
        << all.toStdString();
    EXPECT_EQ(faults.filter(QRegularExpression(QStringLiteral("^squeezedTable: shows 1 of the 3 rows"))).size(), 1)
        << all.toStdString();
    EXPECT_EQ(faults.filter(QRegularExpression(QStringLiteral("^probeTable: shows"))).size(), 0) << all.toStdString();
    EXPECT_EQ(faults.filter(QStringLiteral("column title \"Standard size")).size(), 1) << all.toStdString();
    EXPECT_EQ(faults.filter(QStringLiteral("column title \"Id\"")).size(), 0) << all.toStdString();
    EXPECT_EQ(faults.filter(QStringLiteral("probeTable: cell \"192.168.100.101\" (row 1, column 2)")).size(), 1)
        << all.toStdString();
    EXPECT_EQ(faults.filter(QRegularExpression(QStringLiteral("^probeBox: title"))).size(), 1) << all.toStdString();
    EXPECT_EQ(faults.filter(QRegularExpression(QStringLiteral("^fittingBox:"))).size(), 0) << all.toStdString();
    EXPECT_EQ(faults.filter(QRegularExpression(QStringLiteral("^probeScroll: scrolls sideways"))).size(), 1)
        << all.toStdString();

    // The whole title as the section's tool tip still leaves it cut on screen.
    table->model()->setHeaderData(1, Qt::Horizontal, QStringLiteral("Standard size (L×W×H)"), Qt::ToolTipRole);
    faults = layoutFaults(&window, kScreen);
    EXPECT_EQ(faults.filter(QStringLiteral("column title \"Standard size")).size(), 1)
        << faults.join(QLatin1Char('\n')).toStdString();

    // A section as wide as its title, a table with room for three rows, a page as wide as its area: nothing left.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    squeezed->setFixedHeight(squeezed->horizontalHeader()->sizeHint().height() + 3 * squeezed->rowHeight(0) + 8);
    page->setMinimumWidth(0);
    ASSERT_TRUE(runQueuedCalls());
    faults = layoutFaults(&window, kScreen);
    EXPECT_EQ(faults.filter(QStringLiteral("column title")).size(), 0) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(faults.filter(QStringLiteral("cell")).size(), 0) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(faults.filter(QStringLiteral("rows")).size(), 0) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(faults.filter(QStringLiteral("scrolls sideways")).size(), 0) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
