#include "app/i18n/TextForms.h"
#include "app/i18n/NumberText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The entries of a small translation file, as the catalog hands them over while it loads.
void fill(TextForms &f) {
    const auto add = [&f](const char *source, const char *language, const QJsonValue &value) {
        f.add(QString::fromUtf8(source), QString::fromLatin1(language), value);
    };
    add("保存", "en-US", QStringLiteral("Save"));
    add("保存", "ja-JP", QStringLiteral("保存する"));
    add("外参标定", "en-US", QStringLiteral("Extrinsics"));
    add("外参标定", "ja-JP", QStringLiteral("外部パラメータ校正"));
    add("外参矩阵", "en-US", QStringLiteral("Extrinsics"));
    add("外参矩阵", "ja-JP", QStringLiteral("外部パラメータ行列"));
    add("只有英文", "en-US", QStringLiteral("English only"));
    add("%n 个中台", "en-US", QJsonArray{QStringLiteral("%n center"), QStringLiteral("%n centers")});
    add("%n 个中台", "ja-JP", QJsonArray{QStringLiteral("センター %n")});
    add("共 %n 项（%1）", "en-US", QJsonArray{QStringLiteral("%n item (%1)"), QStringLiteral("%n items (%1)")});
    add("改为单一", "en-US", QJsonArray{QStringLiteral("one"), QStringLiteral("many")});
    add("改为单一", "en-US", QStringLiteral("plain")); // a later file wins, and a plain text has no forms
    f.finish(QStringLiteral("zh-CN"));
}

// A widget built while another language was current shows a translation; its source must still be found, so
// that the next switch reaches every language and Chinese again.
TEST(TextForms, SourceOfAShownText) {
    TextForms f;
    fill(f);
    struct Case {
        const char *language;
        const char *shown;
        const char *source;
    };
    const Case cases[] = {
        {"en-US", "保存", "保存"}, // already a source
        {"en-US", "Save", "保存"},
        {"ja-JP", "保存する", "保存"},
        {"zh-CN", "Save", "保存"},                // left behind by an earlier language
        {"ja-JP", "Save", "保存"},                // the same, where Japanese has the source
        {"ja-JP", "English only", "English only"}, // Japanese cannot show that source: kept as shown
        {"zh-CN", "English only", "只有英文"},
        {"en-US", " Save\n", " 保存\n"},          // surrounding blanks kept
        {"en-US", "%n centers", "%n 个中台"},
        {"en-US", "Unknown", "Unknown"},          // translates nothing
        {"en-US", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.sourceOf(QString::fromUtf8(c.shown), QString::fromLatin1(c.language)), QString::fromUtf8(c.source))
            << c.language << ": " << c.shown;
    }
}

// Where two sources share a wording, the one code last translated into it; a widget-tree walk leaves no hint.
TEST(TextForms, ASharedWordingLeadsToTheSourceLastTranslated) {
    TextForms f;
    fill(f);
    const QString en = QStringLiteral("en-US");
    const QString shared = QStringLiteral("Extrinsics");
    EXPECT_EQ(f.sourceOf(shared, en), QStringLiteral("外参标定")) << "no hint yet: the first in order";
    for (const char *source : {"外参矩阵", "外参标定", "外参矩阵"}) {
        f.noteTranslated(QString::fromUtf8(source), shared, en);
        EXPECT_EQ(f.sourceOf(shared, en), QString::fromUtf8(source));
    }
    f.pauseHints(true);
    f.noteTranslated(QStringLiteral("外参标定"), shared, en);
    f.pauseHints(false);
    EXPECT_EQ(f.sourceOf(shared, en), QStringLiteral("外参矩阵"));
    // Unshared in Japanese: no guess needed.
    EXPECT_EQ(f.sourceOf(QStringLiteral("外部パラメータ校正"), QStringLiteral("ja-JP")), QStringLiteral("外参标定"));
}

TEST(TextForms, CountedTextsTakeTheirPluralForm) {
    TextForms f;
    fill(f);
    struct Case {
        const char *language;
        const char *source;
        const char *plain; // what translate() gives
        int count;
        const char *expected;
    };
    const Case cases[] = {
        {"en-US", "%n 个中台", "%n centers", 1, "1 center"},
        {"en-US", "%n 个中台", "%n centers", 0, "0 centers"},
        {"en-US", "%n 个中台", "%n centers", 2, "2 centers"},
        {"ja-JP", "%n 个中台", "センター %n", 1, "センター 1"}, // one form for every count
        {"ja-JP", "%n 个中台", "センター %n", 7, "センター 7"},
        {"vi-VN", "%n 个中台", "%n trung tâm", 3, "3 trung tâm"}, // no forms: the plain translation
        {"zh-CN", "%n 个中台", "%n 个中台", 3, "3 个中台"},
        {"en-US", "共 %n 项（%1）", "%n items (%1)", 1, "1 item (%1)"}, // other markers stay for the arguments
        {"en-US", "改为单一", "plain", 1, "plain"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.countedText(QString::fromUtf8(c.source), QString::fromLatin1(c.language), QString::fromUtf8(c.plain),
                                c.count),
                  QString::fromUtf8(c.expected))
            << c.language << ": " << c.source << " " << c.count;
    }
}

// The shipped English says a count in the words its number takes, wherever the count can be one: a scan of one
// document with one hit, a box around one point, a cloud of one point.
TEST(TextForms, ShippedEnglishCountsAgreeWithTheirNumber) {
    QFile file(QStringLiteral(RQ6_I18N_DIR "/en-US.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("source_texts")).toObject();
    TextForms f;
    for (auto it = texts.begin(); it != texts.end(); ++it)
        f.add(it.key(), QStringLiteral("en-US"), it.value().toObject().value(QStringLiteral("en-US")));
    f.finish(QStringLiteral("zh-CN"));
    const struct {
        const char *source;
        int count;
        const char *expected;
    } cases[] = {
        {"%n 个 JSON 中 %1 个有命中", 1, "%1 of 1 JSON document with hits"},
        {"%n 个 JSON 中 %1 个有命中", 3, "%1 of 3 JSON documents with hits"},
        {"，共 %n 处", 1, ", 1 hit in all"},
        {"，共 %n 处", 0, ", 0 hits in all"},
        {"当前帧 %n 点", 1, "Current frame: 1 point"},
        {"最新点云 %n 点", 2, "Latest cloud: 2 points"},
        {"已备份当前相机点云 · %n 点 · RGB", 1, "Current camera cloud saved · 1 point · RGB"},
        {"已合并 %1 路相机点云 · %n 点 · RGB", 1, "Merged clouds of %1 cameras · 1 point · RGB"},
        {"[INFO] 框选三维区域 X[%1,%2] Y[%3,%4] Z[%5,%6](%n 点)→ 已写入 roi_region_3d", 1,
         "[INFO] 3D region X[%1,%2] Y[%3,%4] Z[%5,%6] (1 point) set as the detection region"},
        {"[INFO] 框选三维区域 X[%1,%2] Y[%3,%4] Z[%5,%6](%n 点)→ 已写入当前 regions 区域", 1,
         "[INFO] 3D region X[%1,%2] Y[%3,%4] Z[%5,%6] (1 point) → written to the current region"},
    };
    for (const auto &c : cases) {
        const QString source = QString::fromUtf8(c.source);
        ASSERT_TRUE(texts.contains(source)) << c.source;
        const QString plain = plainTranslation(texts.value(source).toObject().value(QStringLiteral("en-US")));
        EXPECT_EQ(f.countedText(source, QStringLiteral("en-US"), plain, c.count), QString::fromUtf8(c.expected))
            << c.source << " " << c.count;
    }
}

} // namespace

TEST(NumberText, NothingThatRoundsToZeroCarriesASign) {
    const struct {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {-0.0, 2, "0.00"}, {-0.004, 2, "0.00"}, {-0.0049, 2, "0.00"}, {-0.006, 2, "-0.01"},  {-1e-12, 0, "0"},
        {-0.04, 1, "0.0"}, {-0.06, 1, "-0.1"},  {-12.5, 1, "-12.5"},  {0.004, 2, "0.00"},    {-100.0, 0, "-100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(decimalString(c.value, c.decimals), c.text);
        EXPECT_EQ(decimalText(c.value, c.decimals), QString::fromLatin1(c.text));
    }
    // Each keeps its library's rounding of a tie, so that texts that used one before read as they did.
    EXPECT_EQ(decimalText(10.25, 1), QStringLiteral("10.3"));
    EXPECT_EQ(decimalString(10.25, 1), "10.2");
}
