/*
 * Builds the tool under test and catches everything it would tell its host or ask its user.
 * Signals and questions are turned into entries of one record, so no test stops at a modal box.
 * The settings are cleared on both sides of each test, while tools made within a test share them,
 * which allows a restart to be played through. The helpers read tables and stored values back as
 * plain texts and numbers that a test can compare.
 */
#include "ToolFixture.h"

#include "app/TranslationTestEnvironment.h"
#include "app/i18n/LanguageManager.h"
#include "handeye/HandEyeImages.h"

#include <QCheckBox>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// Each row holds a Chinese text with its English and Japanese forms. The size is computed from the
// array below, so a new row needs no other change.
const FixtureText kTexts[] = {
    {"示教", "Teach", "ティーチ"},
    {"加入失败。输入：", "Add failed. Input: ", "追加失敗。入力："},
    {"【操作】第%1行已删除", "[Edit] Row %1 removed", "[操作] %1 行目を削除"},
    {"标定", "Calibrate", "キャリブレーション"},
    {"n/a", "n/a", "未算出"},
};

::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
    {"handeye_tool_test", QStringLiteral("handeye_tool_test"), kTexts,
     static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {}}));

} // namespace

// The old tool goes first, so that it can't write to the settings or the record after they were
// emptied. The language is set before the new tool is made, and ui is taken last because it
// belongs to that tool.
void ToolTest::SetUp() {
    tool.reset();
    host = HostRecord{};
    QSettings(QStringLiteral("tarnel"), QStringLiteral("brisk_lynx")).clear();
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    tool = makeTool();
    ui = tool->form();
}

// From the reset on, ui points to a form that is gone and must not be used.
void ToolTest::TearDown() {
    tool.reset();
    QSettings(QStringLiteral("tarnel"), QStringLiteral("brisk_lynx")).clear();
}

// The handlers keep a pointer to the fixture, so a tool made here must not outlive its test. All
// tools of one test write to the same record.
std::unique_ptr<Brisklynx> ToolTest::makeTool(int textIndex, QList<UiText> texts) {
    auto made = std::make_unique<Brisklynx>(textIndex, std::move(texts));
    rq6handeye::HandEyeQuestions q;
    q.timedNotice = [this](const QString &text, int ms) { host.notices.append({text, ms}); };
    // The answer is read when the question is asked, so a test may change host.answer between two
    // actions.
    q.confirm = [this](const QString &text, const QString &informative) {
        host.questions.append({text, informative});
        return host.answer;
    };
    made->setQuestions(q);
    // The signal names carry more than one signature, so the overload has to be picked by its
    // argument types.
    QObject::connect(made.get(), qOverload<QString, int>(&DlgPlugin::sigShowMessage), made.get(),
                     [this](const QString &text, int) { host.messages << text; });
    QObject::connect(made.get(), qOverload<QString, QStringList, int>(&DlgPlugin::sigShowTranslatedMessage),
                     made.get(), [this](const QString &s, const QStringList &a, int) { host.translated.append({s, a}); });
    QObject::connect(made.get(), &Brisklynx::sigSendTransRes, made.get(),
                     [this](const QString &json) { host.results << json; });
    return made;
}

// Cells without an item are left out instead of shown as empty: a row with three items reads
// "1,2,3", with no trailing commas. The table must have a QStandardItemModel.
QStringList ToolTest::rowTexts(const QTableView *table) {
    QStringList rows;
    const auto *model = qobject_cast<const QStandardItemModel *>(table->model());
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            if (const QStandardItem *item = model->item(r, c)) cells << item->text();
        rows << cells.join(QLatin1Char(','));
    }
    return rows;
}

// Gives -1 for a row without a check box, and the last column if a row had several. It also
// expects each box to be unchecked, so calling it is a check in itself.
QList<int> ToolTest::checkBoxColumns(const QTableView *table) {
    QList<int> columns;
    const QAbstractItemModel *model = table->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        int found = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (auto *box = qobject_cast<QCheckBox *>(table->indexWidget(model->index(r, c)))) {
                EXPECT_FALSE(box->isChecked());
                found = c;
            }
        columns << found;
    }
    return columns;
}

QString ToolTest::stored(const char *key) {
    // The tool writes its store after the action that changed it has returned.
    rq6handeye::finishQueuedWrites();
    // Without this the settings could still hold the value from before the action. A key that was
    // never written reads as an empty string.
    return QSettings(QStringLiteral("tarnel"), QStringLiteral("brisk_lynx")).value(QString::fromLatin1(key)).toString();
}
