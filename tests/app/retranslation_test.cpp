/*
 * Checks that LanguageManager keeps the Chinese source of the texts in a widget tree and rewrites
 * them on a language switch. Window builds the widgets and lists how to read each text, and the
 * tests compare those readings with fixtureTranslation or literal wordings. A tree is first taken
 * in by retranslateTree or by showing its window; after that, setLanguage alone updates it. The
 * language lives in one shared instance, so the fixture resets it around each test.
 */
#include "ShellTestEnvironment.h"

#include "app/i18n/LanguageManager.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Pairs a Chinese source with a function that reads the widget when called, so one list can be
// compared again after a switch without storing stale text.
struct TrackedText {
    const char *what;
    std::function<QString()> read;
    QString source;
    bool translated = true; // false: the widget opted out and keeps its source
};

// A small window with one of every widget kind the tree translation tracks, all texts Chinese as code writes them.
class Window {
public:
    Window()
        : dialog(std::make_unique<QDialog>()) {
        // Installing the layout on the dialog first means that widgets added to it later become
        // children of the dialog.
        auto *layout = new QVBoxLayout(dialog.get());
        dialog->setWindowTitle(QStringLiteral("窗口标题"));
        dialog->setAccessibleName(QStringLiteral("无障碍名称"));
        dialog->setAccessibleDescription(QStringLiteral("无障碍描述"));

        label = new QLabel(QStringLiteral("名称"));
        label->setToolTip(QStringLiteral("提示文字"));
        button = new QPushButton(QStringLiteral("确定"));
        group = new QGroupBox(QStringLiteral("分组"));
        line = new QLineEdit;
        line->setPlaceholderText(QStringLiteral("请输入"));
        rich = new QTextEdit;
        rich->setPlaceholderText(QStringLiteral("请输入"));
        readOnly = new QPlainTextEdit(QStringLiteral("只读内容"));
        readOnly->setReadOnly(true);
        // Same text as the read-only editor, so only the read-only flag can explain a different
        // outcome: the content of an editable field must stay as it is.
        editable = new QPlainTextEdit(QStringLiteral("只读内容"));
        spin = new QSpinBox;
        spin->setPrefix(QStringLiteral("前缀 "));
        // The space before the unit is part of the source string, so the expected source in
        // trackedTexts has to carry it too.
        spin->setSuffix(QStringLiteral(" 毫米"));
        doubleSpin = new QDoubleSpinBox;
        doubleSpin->setSuffix(QStringLiteral(" 毫米"));
        progress = new QProgressBar;
        // %p is QProgressBar's own marker for the percentage and has to survive in the source and
        // in its translations.
        progress->setFormat(QStringLiteral("进度 %p%"));
        combo = new QComboBox;
        combo->addItems({QStringLiteral("选项一"), QStringLiteral("选项二")});
        tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("标签页"));
        toolBox = new QToolBox;
        toolBox->addItem(new QWidget, QStringLiteral("工具页"));
        list = new QListWidget;
        list->addItem(QStringLiteral("列表项"));

        // The second column has no header item: the vertical headers still start at index 2.
        table = new QTableWidget(1, 2);
        table->setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("表头一")));
        table->setVerticalHeaderItem(0, new QTableWidgetItem(QStringLiteral("行头")));
        table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("单元格")));

        tree = new QTreeWidget;
        tree->setColumnCount(1);
        tree->setHeaderLabels({QStringLiteral("树表头")});
        auto *node = new QTreeWidgetItem(tree, {QStringLiteral("树节点")});
        new QTreeWidgetItem(node, {QStringLiteral("子节点")}); // collapsed branch: still translated

        // The menu is not in the layout; its parent argument alone ties it to the dialog, and with
        // it the action that addAction creates as a child of the menu.
        menu = new QMenu(QStringLiteral("菜单"), dialog.get());
        action = menu->addAction(QStringLiteral("动作"));
        action->setStatusTip(QStringLiteral("状态提示"));
        action->setWhatsThis(QStringLiteral("帮助说明"));

        // Code owns the texts of an opted-out widget, but not those of its children.
        ignored = new QWidget;
        // The opt-out mark covers this one widget: its tool tip must stay Chinese in all
        // languages, while the label inside it is translated like the others.
        ignored->setProperty("rq6_i18n_ignore", true);
        ignored->setToolTip(QStringLiteral("提示文字"));
        auto *ignoredLayout = new QVBoxLayout(ignored);
        inner = new QLabel(QStringLiteral("取消"));
        ignoredLayout->addWidget(inner);

        // Until this loop these widgets have no parent. Adding them puts them in the dialog's
        // tree, where the walk finds them and the dialog deletes them. The inner label is absent
        // because it already belongs to the ignored widget's layout.
        for (QWidget *widget :
             std::initializer_list<QWidget *>{label, button, group, line, rich, readOnly, editable, spin, doubleSpin,
                                              progress, combo, tabs, toolBox, list, table, tree, ignored})
            layout->addWidget(widget);
    }

    // The readers capture this, so the list must not outlive the Window. Fixed indexes such as
    // item(0) and child(0) match what the constructor inserts; removing an item there would make a
    // reader dereference null.
    std::vector<TrackedText> trackedTexts() const {
        return {
            {"window title", [this] { return dialog->windowTitle(); }, "窗口标题"},
            {"accessible name", [this] { return dialog->accessibleName(); }, "无障碍名称"},
            {"accessible description", [this] { return dialog->accessibleDescription(); }, "无障碍描述"},
            {"label", [this] { return label->text(); }, "名称"},
            {"tool tip", [this] { return label->toolTip(); }, "提示文字"},
            {"button", [this] { return button->text(); }, "确定"},
            {"group title", [this] { return group->title(); }, "分组"},
            {"line placeholder", [this] { return line->placeholderText(); }, "请输入"},
            {"text edit placeholder", [this] { return rich->placeholderText(); }, "请输入"},
            {"read-only plain text", [this] { return readOnly->toPlainText(); }, "只读内容"},
            {"editable plain text", [this] { return editable->toPlainText(); }, "只读内容", false},
            {"spin prefix", [this] { return spin->prefix(); }, "前缀 "},
            {"spin suffix", [this] { return spin->suffix(); }, " 毫米"},
            {"double spin suffix", [this] { return doubleSpin->suffix(); }, " 毫米"},
            {"progress format", [this] { return progress->format(); }, "进度 %p%"},
            {"combo item 0", [this] { return combo->itemText(0); }, "选项一"},
            {"combo item 1", [this] { return combo->itemText(1); }, "选项二"},
            {"tab", [this] { return tabs->tabText(0); }, "标签页"},
            {"tool box item", [this] { return toolBox->itemText(0); }, "工具页"},
            {"list item", [this] { return list->item(0)->text(); }, "列表项"},
            {"table header", [this] { return table->horizontalHeaderItem(0)->text(); }, "表头一"},
            {"table row header", [this] { return table->verticalHeaderItem(0)->text(); }, "行头"},
            {"table cell", [this] { return table->item(0, 1)->text(); }, "单元格"},
            {"tree header", [this] { return tree->headerItem()->text(0); }, "树表头"},
            {"tree item", [this] { return tree->topLevelItem(0)->text(0); }, "树节点"},
            {"tree child", [this] { return tree->topLevelItem(0)->child(0)->text(0); }, "子节点"},
            {"menu title", [this] { return menu->title(); }, "菜单"},
            {"action", [this] { return action->text(); }, "动作"},
            {"action status tip", [this] { return action->statusTip(); }, "状态提示"},
            {"action what's this", [this] { return action->whatsThis(); }, "帮助说明"},
            {"ignored widget's tool tip", [this] { return ignored->toolTip(); }, "提示文字", false},
            {"label inside ignored widget", [this] { return inner->text(); }, "取消"},
        };
    }

    // Owns the whole tree. The raw pointers below only refer into it and dangle once the dialog is
    // gone.
    std::unique_ptr<QDialog> dialog;
    QLabel *label, *inner;
    QPushButton *button;
    QGroupBox *group;
    QLineEdit *line;
    QTextEdit *rich;
    QPlainTextEdit *readOnly, *editable;
    QSpinBox *spin;
    QDoubleSpinBox *doubleSpin;
    QProgressBar *progress;
    QComboBox *combo;
    QTabWidget *tabs;
    QToolBox *toolBox;
    QListWidget *list;
    QTableWidget *table;
    QTreeWidget *tree;
    QMenu *menu;
    QAction *action;
    QWidget *ignored;
};

class RetranslationTest : public ::testing::Test {
protected:
    // Tests share one LanguageManager, so the language is set to Chinese both before and after
    // each test. Without that, the last language of one test would decide how the next one starts.
    void SetUp() override { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
    void TearDown() override { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }

    static void switchTo(const char *language) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
    }
};

TEST_F(RetranslationTest, EveryTrackedTextFollowsTheLanguageAndComesBack) {
    Window window;
    // The dialog is never shown in this test, so the walk is requested by hand. It runs while the
    // language is Chinese, when the texts on screen are the sources themselves.
    LanguageManager::retranslateTree(window.dialog.get());

    // The sequence passes through all six directed changes between the three languages, so a text
    // that is translated from the previous translation instead of its source shows up. The first
    // entry repeats the language already set and must change nothing.
    for (const char *language : {"zh-CN", "en-US", "ja-JP", "zh-CN", "ja-JP", "en-US", "zh-CN"}) {
        switchTo(language);
        for (const TrackedText &text : window.trackedTexts()) {
            const QString expected =
                text.translated ? fixtureTranslation(text.source, QString::fromLatin1(language)) : text.source;
            // EXPECT rather than ASSERT lets one run report all texts that fail, each with its
            // name and language.
            EXPECT_EQ(text.read(), expected) << text.what << " in " << language;
        }
    }
}

TEST_F(RetranslationTest, TextSetByCodeBecomesTheNewSource) {
    Window window;
    LanguageManager::retranslateTree(window.dialog.get());
    switchTo("en-US");
    ASSERT_EQ(window.label->text(), QStringLiteral("Name"));

    // A new Chinese text replaces the source; a text equal to the last translation keeps the old one.
    window.label->setText(QStringLiteral("新文本"));
    // "OK" is what the button already shows in English, so this write cannot be told from the
    // translation. The source stays 确定, which gives 了解 in Japanese and 确定 again in Chinese.
    window.button->setText(QStringLiteral("OK"));
    // Only row 1 gets a new source. Row 0 must keep its own, which shows that the sources are
    // tracked per item and not for the combo as a whole.
    window.combo->setItemText(1, QStringLiteral("取消"));
    switchTo("ja-JP");
    EXPECT_EQ(window.label->text(), QStringLiteral("新しいテキスト"));
    EXPECT_EQ(window.button->text(), QStringLiteral("了解"));
    EXPECT_EQ(window.combo->itemText(0), QStringLiteral("オプション1"));
    EXPECT_EQ(window.combo->itemText(1), QStringLiteral("キャンセル"));
    switchTo("zh-CN");
    EXPECT_EQ(window.label->text(), QStringLiteral("新文本"));
    EXPECT_EQ(window.button->text(), QStringLiteral("确定"));
    EXPECT_EQ(window.combo->itemText(1), QStringLiteral("取消"));
}

// Code often writes a text already translated into a widget it builds. Whatever language that was, the widget
// keeps the Chinese source and follows every later switch, Chinese included.
TEST_F(RetranslationTest, WidgetBuiltInAnotherLanguageFollowsEverySwitch) {
    const auto tr = [](const char *source) { return LanguageManager::translate(QString::fromUtf8(source)); };
    for (const char *built : {"en-US", "ja-JP"}) {
        switchTo(built);
        // The dialog lives for one pass of the loop and takes its children with it, so the second
        // language starts from new widgets with no recorded source.
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        auto *label = new QLabel(tr("名称"));
        auto *combo = new QComboBox;
        combo->addItems({tr("选项一"), tr("选项二")});
        layout->addWidget(label);
        layout->addWidget(combo);
        // This walk meets text that is already English or Japanese and has to find the Chinese
        // source behind it. The second walk below must leave the sources found here unchanged.
        LanguageManager::retranslateTree(&dialog);
        // A wording two sources share, written just before the walk that takes it.
        auto *shared = new QPushButton(tr("外参矩阵"));
        layout->addWidget(shared);
        LanguageManager::retranslateTree(&dialog);

        for (const char *language : {"zh-CN", "en-US", "ja-JP", "zh-CN", "ja-JP"}) {
            switchTo(language);
            const QString code = QString::fromLatin1(language);
            EXPECT_EQ(label->text(), fixtureTranslation(QStringLiteral("名称"), code)) << built << " -> " << language;
            EXPECT_EQ(combo->itemText(1), fixtureTranslation(QStringLiteral("选项二"), code))
                << built << " -> " << language;
            // The displayed wording alone fits two sources, so this fails if the walk settles on
            // the other one.
            EXPECT_EQ(shared->text(), fixtureTranslation(QStringLiteral("外参矩阵"), code))
                << built << " -> " << language;
        }
    }
}

TEST_F(RetranslationTest, RefilledComboTakesItsItemsAsNewSourcesAfterReset) {
    // The combo is itself the root of the walk, so no dialog or layout is needed for its items to
    // be tracked.
    QComboBox combo;
    combo.addItems({QStringLiteral("选项一")});
    LanguageManager::retranslateTree(&combo);
    switchTo("en-US");
    ASSERT_EQ(combo.itemText(0), QStringLiteral("Option one"));

    // Refilled with texts that are already English: only a reset makes them new sources, each by its Chinese one.
    combo.clear();
    combo.addItems({QStringLiteral("Option one"), QStringLiteral("选项二")});
    // Must follow the refill, since it reads the items as they now stand. Row 0 holds "Option one"
    // and is traced back to 选项一; row 1 is already Chinese and serves as its own source, although
    // the current language is English.
    LanguageManager::resetComboItems(&combo);
    switchTo("zh-CN");
    EXPECT_EQ(combo.itemText(0), QStringLiteral("选项一"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("选项二"));
    // The sources are kept on the combo as a string list in a dynamic property, one entry per row
    // in row order, so the list has to match the refilled rows and not the earlier single one.
    EXPECT_EQ(combo.property("_rq6_i18n_original_combo_items").toStringList(),
              QStringList({QStringLiteral("选项一"), QStringLiteral("选项二")}));
}

TEST_F(RetranslationTest, HiddenWindowIsTranslatedWhenShown) {
    switchTo("en-US");
    // Built after the switch and not yet walked, so its Chinese texts are still untouched while
    // the language is English.
    Window window;
    window.label->setText(QStringLiteral("设置"));
    // Confirms that setting a text does not translate it by itself; otherwise the check after show
    // would prove nothing.
    ASSERT_EQ(window.label->text(), QStringLiteral("设置"));

    // The checks follow without running the event loop, so the translation has to be finished by
    // the time show returns.
    window.dialog->show();
    EXPECT_EQ(window.label->text(), QStringLiteral("Settings"));
    EXPECT_EQ(window.dialog->windowTitle(), QStringLiteral("Window title"));

    // Showing a child widget is not a window being shown: its new text waits for the next walk.
    window.inner->hide();
    // 确定 does have a translation, as the button's text shows in the other tests, so finding it
    // unchanged below means that no walk took place, not that the wording is unknown.
    window.inner->setText(QStringLiteral("确定"));
    window.inner->show();
    EXPECT_EQ(window.inner->text(), QStringLiteral("确定"));
}

} // namespace
