/*
 * Checks that the window's texts follow the language and return unchanged, and that texts composed
 * at run time can be rebuilt from what is stored on their widget. The window test records each
 * text by object and property in the start language, switches through English and Japanese, then
 * compares a second record with the first. The runtime-text tests need no window: they write to a
 * bare label, overwrite it and ask for the text again. The language lives in one shared
 * LanguageManager instance, so a test that changes it has to put it back.
 */
#include "WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/RuntimeText.h"
#include "app/i18n/LanguageManager.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// Puts the language back when the test's scope ends, also when a failed ASSERT returns early;
// otherwise the next test in this process would start in the wrong language.
class LanguageGuard {
public:
    ~LanguageGuard() { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
};

// Every text a user can see in the window, by object and property.
QMap<QString, QString> snapshotTexts(QWidget *window) {
    QMap<QString, QString> texts;
    // findChildren leaves out the window itself, so it is put in first to have its own properties,
    // such as the title, recorded too.
    QList<QObject *> objects{window};
    for (QObject *child : window->findChildren<QObject *>()) objects << child;
    // An unnamed object counts among the unnamed objects of its class below the same named ancestor: a restyle
    // (the face changes with the language) makes Qt build its own scroll bars and headers anew, in another order.
    QMap<QString, int> unnamed;
    for (QObject *object : objects) {
        const QString className = QString::fromLatin1(object->metaObject()->className());
        QString owner;
        // Climbs until an ancestor has a name; the owner stays empty if none has.
        for (QObject *up = object->parent(); up && owner.isEmpty(); up = up->parent()) owner = up->objectName();
        const QString place = object->objectName().isEmpty() ? owner + QLatin1Char('/') : object->objectName();
        // A label named banner gets "QLabel:banner#0"; the first two unnamed labels under box get
        // "QLabel:box/#0" and "QLabel:box/#1". Named objects always get 0, so two of the same
        // class and name share a key and the later text is the one kept.
        const QString key = QStringLiteral("%1:%2#%3")
                                .arg(className, place)
                                .arg(object->objectName().isEmpty() ? unnamed[className + place]++ : 0);
        for (const char *property : {"text", "title", "toolTip", "placeholderText", "windowTitle", "suffix",
                                     "accessibleDescription"}) {
            // The variant is invalid when the object has no such property; an existing but empty
            // text is still recorded, so a text that goes missing later shows up.
            const QVariant value = object->property(property);
            if (value.isValid()) texts.insert(key + QLatin1Char('.') + QLatin1String(property), value.toString());
        }
        if (auto *tabs = qobject_cast<QTabWidget *>(object)) {
            for (int i = 0; i < tabs->count(); ++i) texts.insert(key + QStringLiteral(".tab%1").arg(i), tabs->tabText(i));
        } else if (auto *combo = qobject_cast<QComboBox *>(object)) {
            for (int i = 0; i < combo->count(); ++i)
                texts.insert(key + QStringLiteral(".item%1").arg(i), combo->itemText(i));
        } else if (auto *table = qobject_cast<QTableWidget *>(object)) {
            for (int i = 0; i < table->columnCount(); ++i) {
                // A column whose header was never set has no item.
                if (QTableWidgetItem *header = table->horizontalHeaderItem(i))
                    texts.insert(key + QStringLiteral(".header%1").arg(i), header->text());
            }
        }
    }
    return texts;
}

TEST(WindowTexts, EveryTextSurvivesALanguageRoundTrip) {
    // Declared before the window, so it is destroyed after it and the language is reset once the
    // window is gone.
    LanguageGuard guard;
    LanguageManager &languages = LanguageManager::instance();
    // The first snapshot is the reference for the last one, so both must be taken in the same
    // language.
    ASSERT_EQ(languages.currentLanguage(), QStringLiteral("zh-CN"));
    Rq6MainWindow window;
    Ui::Rq6MainWindow &ui = *window.ui();
    // Code-written texts: a runtime text with a center's message and an argument holding a marker, and a text in
    // a widget that translation leaves to code.
    setRuntimeText(ui.banner, QStringLiteral("连接失败：%1（%2）"), {QStringLiteral("相机离线"), QStringLiteral("a%1b")},
                   {0});
    // (Not the algorithm badge: a language change refreshes it from the run state.)
    auto *codeText = new QLabel(&window);
    // The name gives the label a stable key in both snapshots.
    codeText->setObjectName(QStringLiteral("codeOwnedText"));
    codeText->setProperty("rq6_i18n_ignore", true);
    codeText->setText(QStringLiteral("运行正常"));
    // The marker inside the second argument must stay literal: %1 takes the first argument, %2
    // takes "a%1b", and the result is not searched for markers again.
    EXPECT_EQ(ui.banner->text(), QStringLiteral("连接失败：相机离线（a%1b）"));
    const QMap<QString, QString> chinese = snapshotTexts(&window);

    languages.setLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(ui.monBtn->text(), QStringLiteral("Monitor"));
    EXPECT_EQ(ui.expertTabs->tabText(0), QStringLiteral("Generic algorithm")) << "the host carries the algorithm's name";
    auto *generic = window.findChild<QTabWidget *>(QStringLiteral("genericExpertPage"));
    // Stops here on a missing page, since the pointer is used below.
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->tabText(0), QStringLiteral("Extrinsics"));
    EXPECT_EQ(generic->tabText(generic->indexOf(ui.tabExport)), QStringLiteral("Logs / export"));
    EXPECT_EQ(ui.camFilterEdit->placeholderText(), QStringLiteral("Search camera / center / algorithm / IP"));
    EXPECT_EQ(ui.volTable->horizontalHeaderItem(0)->text(), QStringLiteral("Station"));
    EXPECT_EQ(ui.leftDockToggle->toolTip(), QStringLiteral("Hide camera panel"));
    EXPECT_EQ(ui.viewHint->text(), QStringLiteral("2 views selected"));
    EXPECT_EQ(ui.statusLogToggle->toolTip(), QStringLiteral("Show operation log"));
    EXPECT_EQ(window.findChild<QMenu *>(QStringLiteral("maintenanceToolsMenu"))->title(), QStringLiteral("Maintenance"));
    EXPECT_EQ(window.findChild<QAction *>(QStringLiteral("permissionAction"))->text(), QStringLiteral("Switch permission"));
    EXPECT_EQ(window.findChild<QGroupBox *>(QStringLiteral("vxMonitorRegionBox"))->title(),
              QStringLiteral("Detection region"));
    // Index 0 in the call above marks the first argument as a message to translate; the second is
    // not listed and stays as it was.
    EXPECT_EQ(ui.banner->text(), QStringLiteral("Connection failed: Camera offline (a%1b)"));
    EXPECT_EQ(codeText->text(), QStringLiteral("运行正常"));
    EXPECT_EQ(ui.volUnitCombo->itemText(1), QStringLiteral("cm"));
    EXPECT_EQ(ui.frontendVersionLabel->text(), QStringLiteral("Frontend V3.1.2.260929"));

    // Goes from English straight to Japanese, so the texts cannot depend on Chinese being shown
    // just before the switch.
    languages.setLanguage(QStringLiteral("ja-JP"));
    EXPECT_EQ(ui.monBtn->text(), QStringLiteral("モニター"));
    EXPECT_EQ(ui.banner->text(), QStringLiteral("接続失敗：カメラオフライン（a%1b）"));
    EXPECT_EQ(ui.viewHint->text(), QStringLiteral("2 個のビューを選択"));

    languages.setLanguage(QStringLiteral("zh-CN"));
    const QMap<QString, QString> back = snapshotTexts(&window);
    // Keys are compared first, because value() returns an empty string for a missing key and would
    // blur a vanished object with an emptied text.
    ASSERT_EQ(back.keys(), chinese.keys());
    for (auto it = chinese.cbegin(); it != chinese.cend(); ++it)
        EXPECT_EQ(back.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
}

TEST(RuntimeText, ComposesOnceAndKeepsItsSources) {
    QLabel label;
    // In the first case, replacing the markers one after another would turn "a%2b" into "acb". The
    // others cover markers out of order, a surplus argument that is not shown, indexes outside the
    // argument list, and no arguments at all.
    const struct {
        QString source;
        QStringList arguments;
        QList<int> indexes;
        QString shown;
    } cases[] = {
        {QStringLiteral("文件 %1 与 %2"), {QStringLiteral("a%2b"), QStringLiteral("c")}, {}, QStringLiteral("文件 a%2b 与 c")},
        {QStringLiteral("%2-%1"), {QStringLiteral("x"), QStringLiteral("y")}, {}, QStringLiteral("y-x")},
        {QStringLiteral("只有 %1"), {QStringLiteral("一"), QStringLiteral("二")}, {}, QStringLiteral("只有 一")},
        {QStringLiteral("原因：%1"), {QStringLiteral("相机离线")}, {-1, 5}, QStringLiteral("原因：相机离线")},
        {QStringLiteral("没有参数"), {}, {}, QStringLiteral("没有参数")},
    };
    for (const auto &c : cases) {
        // The label is reused, so each call must replace everything the previous case stored,
        // including with empty lists.
        setRuntimeText(&label, c.source, c.arguments, c.indexes);
        EXPECT_EQ(label.text(), c.shown) << c.source.toStdString();
        EXPECT_EQ(label.property("rq6_runtime_text_source").toString(), c.source);
        EXPECT_EQ(label.property("rq6_runtime_text_arguments").toStringList(), c.arguments);
        QList<int> stored;
        // The indexes are stored as a list of variants and are unpacked to compare with the plain
        // integers.
        for (const QVariant &index : label.property("rq6_runtime_text_backend_argument_indexes").toList())
            stored << index.toInt();
        EXPECT_EQ(stored, c.indexes);
        // A direct setText changes only the shown text; the stored source must bring the composed
        // one back.
        label.setText(QStringLiteral("changed"));
        reapplyRuntimeText(&label);
        EXPECT_EQ(label.text(), c.shown);
    }

    clearRuntimeText(&label);
    EXPECT_TRUE(label.text().isEmpty());
    EXPECT_FALSE(label.property("rq6_runtime_text_source").isValid());
    label.setText(QStringLiteral("own text"));
    // With the source cleared there is nothing to compose, so the label's own text must stay.
    reapplyRuntimeText(&label);
    EXPECT_EQ(label.text(), QStringLiteral("own text"));

    // All three calls must accept a null widget; the test passes by returning from them.
    setRuntimeText(nullptr, QStringLiteral("x"));
    reapplyRuntimeText(nullptr);
    clearRuntimeText(nullptr);
}

// Counted arguments keep their counts on the label and are composed again from them; a plain runtime text written
// over one forgets them.
TEST(RuntimeText, CountedArgumentsAreComposedAgainFromTheirCounts) {
    QLabel label;
    // Each count fills %n in its own part first, giving "1 个中台" and "3 台", which then fill %1 and
    // %2.
    setRuntimeCountedText(&label, QStringLiteral("相机组\n%1 / %2"),
                          {{QStringLiteral("%n 个中台"), 1}, {QStringLiteral("%n 台"), 3}});
    EXPECT_EQ(label.text(), QStringLiteral("相机组\n1 个中台 / 3 台"));
    label.setText(QStringLiteral("changed"));
    reapplyRuntimeText(&label);
    EXPECT_EQ(label.text(), QStringLiteral("相机组\n1 个中台 / 3 台"));

    // The argument is a literal "%n": if the counts 1 and 3 were still on the label, reapplying
    // could use them instead of this argument.
    setRuntimeText(&label, QStringLiteral("共 %1 项"), {QStringLiteral("%n")});
    reapplyRuntimeText(&label);
    EXPECT_EQ(label.text(), QStringLiteral("共 %n 项"));
    setRuntimeCountedText(nullptr, QStringLiteral("x"), {});
}

} // namespace
