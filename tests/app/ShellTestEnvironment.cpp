#include "ShellTestEnvironment.h"

#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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
};
const int kFixtureTextCount = int(sizeof(kFixtureTexts) / sizeof(kFixtureTexts[0]));

QString fixtureTranslation(const QString &source, const QString &language) {
    for (const FixtureText &text : kFixtureTexts) {
        if (source != QString::fromUtf8(text.zh)) continue;
        if (language == QLatin1String("en-US")) return QString::fromUtf8(text.en);
        if (language == QLatin1String("ja-JP")) return QString::fromUtf8(text.ja);
        return source;
    }
    return source;
}

namespace {

class ShellTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        m_root = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_root->isValid());
        // Before the first QSettings object: the default store then lives in the temporary directory.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root->filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_root->filePath(QStringLiteral("settings")));

        static int argc = 1;
        static char name[] = "app_widgets_test";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarnel-test"));
        QCoreApplication::setApplicationName(QStringLiteral("rq6shell widget tests"));

        writeTranslations();
        m_previousDirectory = QDir::currentPath();
        QDir::setCurrent(m_root->path());
        LanguageManager::instance().initialize(QString());
    }

    void TearDown() override {
        QDir::setCurrent(m_previousDirectory);
        m_app.reset();
        m_root.reset();
    }

private:
    void writeTranslations() {
        QJsonObject sourceTexts;
        for (const FixtureText &text : kFixtureTexts) {
            // As translation files are written: the Chinese source is an entry of its own, so a text shown in
            // another language finds its way back to Chinese.
            sourceTexts.insert(QString::fromUtf8(text.zh),
                               QJsonObject{{QStringLiteral("zh-CN"), QString::fromUtf8(text.zh)},
                                           {QStringLiteral("en-US"), QString::fromUtf8(text.en)},
                                           {QStringLiteral("ja-JP"), QString::fromUtf8(text.ja)}});
        }
        ASSERT_TRUE(QDir(m_root->path()).mkpath(QStringLiteral("i18n")));
        QFile file(m_root->filePath(QStringLiteral("i18n/fixture.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("source_texts"), sourceTexts}}).toJson());
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QApplication> m_app;
    QString m_previousDirectory;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new ShellTestEnvironment);

} // namespace
