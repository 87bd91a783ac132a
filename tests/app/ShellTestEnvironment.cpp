/*
 * Holds one table of Chinese, English and Japanese texts and puts it to two uses. The global test
 * environment registered here writes the table to disk for the language manager to load, and the
 * lookup function reads the same rows to tell a test what to expect.
 */
#include "ShellTestEnvironment.h"

const FixtureText kFixtureTexts[] = {
    {"确定", "OK", "了解"},
    {"取消", "Cancel", "キャンセル"},
    {"名称", "Name", "名前"},
    {"设置", "Settings", "設定"},
    {"提示文字", "Tip text", "ヒントテキスト"},
    {"窗口标题", "Window title", "ウィンドウタイトル"},
    {"无障碍名称", "Accessible name", "アクセシブル名"},
    {"无障碍描述", "Accessible description", "アクセシブル説明"},
    {"分组", "Group", "グループ"},
    {"请输入", "Please enter", "入力してください"},
    {"只读内容", "Read-only content", "読み取り専用の内容"},
    {"前缀 ", "Prefix ", "接頭辞 "},
    {" 毫米", " mm", " ミリ"},
    {"进度 %p%", "Progress %p%", "進捗 %p%"},
    {"选项一", "Option one", "オプション1"},
    {"选项二", "Option two", "オプション2"},
    {"标签页", "Tab", "タブ"},
    {"工具页", "Tool page", "ツールページ"},
    {"列表项", "List item", "リスト項目"},
    {"表头一", "Header one", "ヘッダー1"},
    {"行头", "Row header", "行ヘッダー"},
    {"单元格", "Cell", "セル"},
    {"树表头", "Tree header", "ツリーヘッダー"},
    {"树节点", "Tree node", "ツリーノード"},
    {"子节点", "Child node", "子ノード"},
    {"菜单", "Menu", "メニュー"},
    {"动作", "Action", "アクション"},
    {"状态提示", "Status tip", "ステータスヒント"},
    {"帮助说明", "What's this", "ヘルプ説明"},
    {"新文本", "New text", "新しいテキスト"},
    {"左键平移", "Left drag: pan", "左ドラッグ: 移動"},
    {"外参标定", "Extrinsics", "外部パラメータ校正"}, // two sources sharing their English wording
    {"外参矩阵", "Extrinsics", "外部パラメータ行列"},
    {"未知", "Unknown", "不明"},
};
const int kFixtureTextCount = int(sizeof(kFixtureTexts) / sizeof(kFixtureTexts[0]));

// The match is exact, trailing and leading spaces included: "前缀 " is found, "前缀" is not and comes
// back unchanged. For "确定" and "ja-JP" the result is "了解".
QString fixtureTranslation(const QString &source, const QString &language) {
    return fixtureTranslationIn(kFixtureTexts, kFixtureTextCount, source, language);
}

namespace {

// Registration happens while globals are initialised, so it is in place before the tests run.
// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"app_widgets_test", QStringLiteral("rq6shell widget tests"), kFixtureTexts,
                                    kFixtureTextCount, QString(), {}}));

} // namespace
