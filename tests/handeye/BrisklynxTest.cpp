// The tool window: its form, stored inputs, cloud intake and texts.
#include "ToolFixture.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/TranslationCatalog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// Reads the labels through the model, from left to right, as the user sees them.
QStringList headers(const QTableView *table) {
    QStringList labels;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        labels << table->model()->headerData(c, Qt::Horizontal).toString();
    return labels;
}

// The number of points is given apart from width and height so that clouds with contradicting
// sizes can be built. Resizing the points vector directly leaves width and height alone, and they
// are set afterwards to whatever the test asks for.
tarNel::ColorCloudPtr cloudOf(std::uint32_t width, std::uint32_t height, std::size_t points) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->points.resize(points);
    for (auto &p : cloud->points) {
        p.x = 1;
        p.r = 200;
    }
    cloud->width = width;
    cloud->height = height;
    return cloud;
}

} // namespace

TEST_F(ToolTest, OpensWithItsFormAndStartStates) {
    EXPECT_EQ(tool->objectName(), QStringLiteral("Brisklynx"));
    EXPECT_EQ(tool->windowTitle(), QStringLiteral("Lynxa_手眼标定工具"));
    EXPECT_STREQ(tool->metaObject()->className(), "Brisklynx");
    EXPECT_TRUE(tool->inherits("DlgPlugin"));
    // These widgets are looked up by object name at run time, so renaming one in the form breaks
    // the lookup without a compile error.
    for (const char *name : {"robotPointsTable", "cameraPointsTable", "markerImageLabel", "detectMarkerButton",
                             "applyToProjectButton", "teachXSpinBox", "pointErrorView", "accuracyRobotOutput",
                             "buttonBox", "leftHandedCheckBox", "autoAddCheckBox"})
        EXPECT_NE(tool->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    // Detection waits for a usable cloud, and the three states further down wait for a successful
    // calibration. Adding points by hand is possible from the start.
    EXPECT_FALSE(ui->detectMarkerButton->isEnabled());
    EXPECT_TRUE(ui->cameraAppendButton->isEnabled());
    EXPECT_FALSE(ui->applyToProjectButton->isEnabled());
    EXPECT_FALSE(ui->toolOffsetGroupBox->isEnabled());
    EXPECT_FALSE(ui->accuracyGroupBox->isEnabled());
    EXPECT_EQ(ui->markerImageLabel->text(), QStringLiteral("暂无图像"));
    EXPECT_EQ(ui->currentMatrixView->toPlainText(), QStringLiteral("n/a"));
    const QStringList expected{"X", "Y", "Z", "RX", "RY", "RZ", "示教"};
    EXPECT_EQ(headers(ui->cameraPointsTable), expected);
    EXPECT_EQ(headers(ui->robotPointsTable), expected);
    EXPECT_TRUE(tool->currentCameraToRobot().matrix().isIdentity());
    // QMetaType::type returns 0 for an unknown name, while registered custom types start at User.
    // Qt needs such a registration to carry these arguments through queued signal connections.
    EXPECT_GE(QMetaType::type("QList<UiText>"), int(QMetaType::User));
    EXPECT_GE(QMetaType::type("pcl::PointCloud<pcl::PointXYZRGB>::Ptr"), int(QMetaType::User));
}

TEST_F(ToolTest, StoredListsComeBackAsRowsOfThreeOrSix) {
    {
        // The inner block ends the QSettings object, whose destructor writes pending changes,
        // before the new tool reads the lists.
        QSettings store(QStringLiteral("tarnel"), QStringLiteral("brisk_lynx"));
        // The blank line and the line with four values are left out on loading. A row of three
        // values stays a row of three instead of being padded.
        store.setValue("camera_list", "1,2,3\n\n4,5,6,7,8,9\n1,2,3,4");
        store.setValue("camera_input", "7 8 9");
        store.setValue("robot_input", "r");
    }
    tool = makeTool();
    // The form belongs to the tool, so ui must be fetched again after each makeTool; the old
    // pointer goes with the old window.
    ui = tool->form();
    EXPECT_EQ(rowTexts(ui->cameraPointsTable), (QStringList{"1,2,3", "4,5,6,7,8,9"}));
    // The check box follows the last value, so its column is 3 for the short row and 6 for the
    // long one.
    EXPECT_EQ(checkBoxColumns(ui->cameraPointsTable), (QList<int>{3, 6}));
    EXPECT_EQ(ui->cameraPointInput->text(), QStringLiteral("7 8 9"));
    EXPECT_EQ(ui->robotPointInput->text(), QStringLiteral("r"));
    EXPECT_TRUE(rowTexts(ui->robotPointsTable).isEmpty());

    tool->saveInputs();
    // Saving pads each row to six values. The short row therefore comes back as six after one save
    // and load, as the last checks show.
    EXPECT_EQ(stored("camera_list"), QStringLiteral("1,2,3,0,0,0\n4,5,6,7,8,9"));
    EXPECT_EQ(stored("robot_list"), QString());
    tool = makeTool();
    ui = tool->form();
    EXPECT_EQ(rowTexts(ui->cameraPointsTable), (QStringList{"1,2,3,0,0,0", "4,5,6,7,8,9"}));
    EXPECT_EQ(checkBoxColumns(ui->cameraPointsTable), (QList<int>{6, 6}));
}

TEST_F(ToolTest, NumbersAreShownAndStoredWithSixDigits) {
    // Six significant digits, not six decimals: 12.3456789 becomes 12.3457, and 0.0000123 becomes
    // 1.23e-05. Only the list is rounded; the input field is stored as it was typed.
    ui->robotPointInput->setText(QStringLiteral("12.3456789, 0.0000123, 5"));
    ui->robotAppendButton->click();
    EXPECT_EQ(rowTexts(ui->robotPointsTable), (QStringList{"12.3457,1.23e-05,5,0,0,0"}));
    EXPECT_EQ(stored("robot_list"), QStringLiteral("12.3457,1.23e-05,5,0,0,0"));
    EXPECT_EQ(stored("robot_input"), QStringLiteral("12.3456789, 0.0000123, 5"));
}

TEST_F(ToolTest, RemovingEverythingIsStoredAtOnce) {
    ui->cameraPointInput->setText(QStringLiteral("1,2,3; 4,5,6"));
    ui->cameraAppendButton->click();
    ui->robotPointInput->setText(QStringLiteral("1,1,1"));
    ui->robotAppendButton->click();

    // Declining leaves both rows in place. That question counts too, which is why two are expected
    // after the second click.
    host.answer = false;
    ui->cameraRemoveAllButton->click();
    EXPECT_EQ(rowTexts(ui->cameraPointsTable).size(), 2);

    host.answer = true;
    ui->cameraRemoveAllButton->click();
    ASSERT_EQ(host.questions.size(), 2);
    EXPECT_EQ(host.questions[1], qMakePair(QStringLiteral("提示"), QStringLiteral("确实要全部删除吗")));
    EXPECT_TRUE(rowTexts(ui->cameraPointsTable).isEmpty());
    // No saveInputs call stands between the removal and this new tool, so the empty list must have
    // reached the store with the click itself. The robot list, which was not cleared, has to come
    // back with its row.
    tool = makeTool();
    ui = tool->form();
    EXPECT_TRUE(rowTexts(ui->cameraPointsTable).isEmpty());
    EXPECT_EQ(rowTexts(ui->robotPointsTable).size(), 1);
}

TEST_F(ToolTest, CloudIntakeEnablesDetectionOnlyForUsableClouds) {
    const QString notice = QStringLiteral("手眼标定未收到可用图像，请确认已开启深度点云和 RGB贴色点云");
    // 40 * 30 = 1200 matches the number of points, so this cloud is accepted and silent.
    tool->onReceivedCloud2(cloudOf(40, 30, 1200));
    EXPECT_TRUE(ui->detectMarkerButton->isEnabled());
    ASSERT_FALSE(ui->markerImageLabel->pixmap(Qt::ReturnByValue).isNull());
    // The preview is brought to a fixed size instead of showing one pixel for each of the 40 x 30
    // cells.
    EXPECT_EQ(ui->markerImageLabel->pixmap(Qt::ReturnByValue).size(), QSize(160, 90));
    EXPECT_TRUE(host.messages.isEmpty());

    // Each entry fails for a single reason. The narrow cloud is consistent, 9 * 100 = 900, so only
    // its width can refuse it; the second has 1000 points where its size calls for 1200.
    const struct {
        const char *name;
        tarNel::ColorCloudPtr cloud;
    } refused[] = {
        {"narrow", cloudOf(9, 100, 900)},
        {"fewer points than its size", cloudOf(40, 30, 1000)},
        {"null", nullptr},
    };
    for (const auto &c : refused) {
        // The accepted cloud above left detection enabled, so the first refusal has to switch it
        // off and the later ones have to keep it off. The lists are cleared each time so that
        // exactly one notice per cloud is seen.
        SCOPED_TRACE(c.name);
        host.messages.clear();
        host.translated.clear();
        tool->onReceivedCloud2(c.cloud);
        EXPECT_FALSE(ui->detectMarkerButton->isEnabled());
        EXPECT_EQ(host.messages, QStringList{notice});
        ASSERT_EQ(host.translated.size(), 1);
        EXPECT_EQ(host.translated[0].first, notice);
        EXPECT_TRUE(host.translated[0].second.isEmpty());
        // The last usable preview stays.
        EXPECT_FALSE(ui->markerImageLabel->pixmap(Qt::ReturnByValue).isNull());
    }
}

TEST_F(ToolTest, UiTextsApplyByIndexAndLanguageChangesRetranslate) {
    // Each entry names the tool, the widget, the text for index 1 and the text for index 0, in
    // that order. The last two entries must be passed over: one names a widget that does not
    // exist, the other belongs to a different tool, so teachButton keeps its own text.
    const QList<UiText> texts{
        {"Brisklynx", "calibrateButton", "Solve-1", "Solve-0"},
        {"Brisklynx", "cameraPointInput", "hint-1", "hint-0"},
        {"Brisklynx", "accuracyGroupBox", "group-1", "group-0"},
        {"Brisklynx", "noSuchWidget", "x", "x"},
        {"OtherTool", "teachButton", "other-1", "other-0"},
    };
    tool = makeTool(1, texts);
    ui = tool->form();
    // Where the text goes depends on the widget: the label of a button, the placeholder of a line
    // edit, the title of a group box.
    EXPECT_EQ(ui->calibrateButton->text(), QStringLiteral("Solve-1"));
    EXPECT_EQ(ui->cameraPointInput->placeholderText(), QStringLiteral("hint-1"));
    EXPECT_EQ(ui->accuracyGroupBox->title(), QStringLiteral("group-1"));
    EXPECT_EQ(ui->teachButton->text(), QStringLiteral("示教"));

    tool->onDataReceived(0, texts);
    EXPECT_EQ(ui->calibrateButton->text(), QStringLiteral("Solve-0"));

    // Index 2 sets no texts but still re-translates the window and the headers.
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    // Figures in the error label are no translatable text and must outlive both language changes,
    // as the last check shows.
    ui->calibrationErrorLabel->setText(QStringLiteral("1.0 / 0.8 / 2.0"));
    tool->onDataReceived(2, {{"Brisklynx", "calibrateButton", "never", "never"}});
    EXPECT_EQ(ui->calibrateButton->text(), QStringLiteral("Solve-0"));
    EXPECT_EQ(ui->teachButton->text(), QStringLiteral("Teach"));
    EXPECT_EQ(headers(ui->robotPointsTable).last(), QStringLiteral("Teach"));

    // No onDataReceived call follows this time, so the change of language alone has to reach the
    // headers and the button.
    LanguageManager::instance().setLanguage(QStringLiteral("ja-JP"));
    EXPECT_EQ(headers(ui->cameraPointsTable).last(), QStringLiteral("ティーチ"));
    EXPECT_EQ(ui->teachButton->text(), QStringLiteral("ティーチ"));
    EXPECT_EQ(ui->calibrationErrorLabel->text(), QStringLiteral("1.0 / 0.8 / 2.0"));
}

TEST_F(ToolTest, AccuracyViewsWithoutFiguresSayNotAvailableInTheInterfaceLanguage) {
    LanguageManager::instance().setLanguage(QStringLiteral("ja-JP"));
    EXPECT_EQ(ui->currentMatrixView->toPlainText(), QStringLiteral("未算出"));
    EXPECT_EQ(ui->calibrationErrorLabel->text(), QStringLiteral("未算出"));
    ui->pointErrorView->setPlainText(QStringLiteral("0.1\n0.2")); // figures of an earlier solve
    // The failed solve replaces the planted figures with the placeholder in the language now set,
    // not with a fixed "n/a".
    ui->calibrateButton->click();                                 // empty tables cannot be solved
    EXPECT_EQ(ui->pointErrorView->toPlainText(), QStringLiteral("未算出"));

    // Now one view holds figures and the others hold placeholders. The change back to Chinese must
    // translate only the placeholders.
    ui->calibrationErrorLabel->setText(QStringLiteral("1.0 / 0.8 / 2.0"));
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_EQ(ui->pointErrorView->toPlainText(), QStringLiteral("n/a"));
    EXPECT_EQ(ui->currentMatrixView->toPlainText(), QStringLiteral("n/a"));
    EXPECT_EQ(ui->calibrationErrorLabel->text(), QStringLiteral("1.0 / 0.8 / 2.0")) << "figures stay as they are";
}

// Every text of the window in each shipped language: none may be left untranslated, and the window must fit a
// 1366 × 728 screen with every button and check box at least as wide as its text needs.
TEST_F(ToolTest, FitsTheSmallScreenInEveryLanguage) {
    // A separate catalog is used and the texts are set by hand below, so this test does not switch
    // the language of LanguageManager.
    TranslationCatalog shipped;
    shipped.registerBuiltInLanguages();
    shipped.loadLanguageDirectory(QStringLiteral(RQ6_SHIPPED_I18N_DIR));
    struct Source {
        QWidget *widget;
        QString text;
    };
    // The original texts are collected once, before any is replaced. Each language is translated
    // from them, since a text already put into English would no longer be found as a source.
    QList<Source> sources;
    // Looks for one character in the range of the common Chinese ideographs. Buttons and labels
    // holding only digits or Latin letters, such as "n/a", are left out because they may rightly
    // stay the same in another language.
    const auto hasChinese = [](const QString &t) {
        for (QChar c : t)
            if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff) return true;
        return false;
    };
    for (auto *b : tool->findChildren<QAbstractButton *>())
        if (hasChinese(b->text())) sources.append({b, b->text()});
    for (auto *l : tool->findChildren<QLabel *>())
        if (hasChinese(l->text())) sources.append({l, l->text()});
    // Titles are taken without that filter, so a title that reads the same in another language
    // fails the test.
    for (auto *g : tool->findChildren<QGroupBox *>()) sources.append({g, g->title()});
    // Guards against an empty or shortened list, with which the loops below would pass without
    // checking much.
    ASSERT_GT(sources.size(), 25);

    for (const QString code : {"zh-CN", "en-US", "ja-JP", "vi-VN"}) {
        SCOPED_TRACE(code.toStdString());
        shipped.setCurrentLanguage(code);
        for (const Source &s : sources) {
            const QString text = shipped.translate(s.text);
            // The sources are the Chinese texts themselves, so only the other three languages must
            // differ from them.
            if (code != QLatin1String("zh-CN")) {
                EXPECT_NE(text, s.text) << s.text.toStdString();
            }
            if (auto *b = qobject_cast<QAbstractButton *>(s.widget)) b->setText(text);
            else if (auto *l = qobject_cast<QLabel *>(s.widget)) l->setText(text);
            else if (auto *g = qobject_cast<QGroupBox *>(s.widget)) g->setTitle(text);
        }
        // The window is shown and its events are handled first, so the layout has taken in the new
        // texts before widths and heights are read.
        tool->show();
        QApplication::processEvents();
        EXPECT_LE(tool->width(), 1366);
        EXPECT_LE(tool->height(), 728);
        EXPECT_LE(tool->minimumSizeHint().height(), 728);
        EXPECT_LE(tool->minimumWidth(), 1366);
        // Buttons hidden on purpose are skipped, since the layout gives them no room and their
        // width says nothing about the fit.
        for (auto *b : tool->findChildren<QAbstractButton *>())
            if (b->isVisibleTo(tool.get())) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            }
        tool->hide();
    }
}
