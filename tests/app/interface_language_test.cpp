// What Qt draws on its own follows the interface language: the face each language's texts are drawn with, and the
// dates and sizes of Qt's file dialog.
#include "app/i18n/FileDialogLocale.h"
#include "app/i18n/LanguageManager.h"
#include "handeye/BrisklynxForm.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QDialog>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHeaderView>
#include <QLabel>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QAbstractItemDelegate>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QVector>

#include <gtest/gtest.h>

namespace {

// Restores the language the suite runs in.
class InterfaceLanguage : public ::testing::Test {
protected:
    void TearDown() override { LanguageManager::instance().setLanguage(m_before); }

private:
    QString m_before = LanguageManager::instance().currentLanguage();
};

struct Drawn {
    QStringList faces;     // as Qt names them: the first face of a run names the whole family list
    QVector<quint32> glyphs;
};

// The faces and glyphs `text` is drawn with in `font`, in order of the text.
Drawn drawn(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Drawn result;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        result.faces << run.rawFont().familyName();
        result.glyphs << run.glyphIndexes();
    }
    return result;
}

// The glyphs of `text` in one face alone. The Japanese and the Chinese faces of a CJK family number their glyphs
// apart, so the glyphs tell which of them drew a Han character.
QVector<quint32> glyphsOf(const QString &text, const QString &face) {
    QFont font(face);
    font.setPixelSize(13);
    return QRawFont::fromFont(font).glyphIndexesForString(text);
}

QFont labelFont(const QString &text) {
    QLabel label(text);
    label.ensurePolished();
    return label.font();
}

bool installed(const QString &family) {
    return QFontDatabase().families().contains(family);
}

TEST_F(InterfaceLanguage, JapaneseDrawsWithAJapaneseFace) {
    for (const char *face : {"Noto Sans CJK JP", "Noto Sans CJK SC"})
        if (!installed(QString::fromLatin1(face))) GTEST_SKIP() << face << " is not installed";
    // 直 and 骨 take other forms in Japanese than in Chinese.
    const QString han = QStringLiteral("直骨");
    const struct {
        const char *language;
        QString text;
        const char *face;
    } cases[] = {
        {"ja-JP", han, "Noto Sans CJK JP"},
        {"zh-CN", han, "Noto Sans CJK SC"},
        {"en-US", han, "Noto Sans CJK SC"},
    };
    for (const auto &c : cases) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(c.language));
        const QString face = QString::fromLatin1(c.face);
        const Drawn shown = drawn(c.text, labelFont(c.text));
        ASSERT_FALSE(shown.faces.isEmpty()) << c.language;
        for (const QString &name : shown.faces)
            EXPECT_TRUE(name.startsWith(face)) << c.language << " draws with " << name.toStdString();
        if (c.text == han) EXPECT_EQ(shown.glyphs, glyphsOf(han, face)) << c.language;
    }
}

// The operation record, the protocol dialog's JSON editor and the hand-eye form draw with the fixed-width families:
// their Han characters take the language's forms as every other field's do.
TEST_F(InterfaceLanguage, FixedWidthViewsDrawJapaneseInJapaneseForms) {
    for (const char *face : {"Noto Sans Mono CJK JP", "Noto Sans Mono CJK SC"})
        if (!installed(QString::fromLatin1(face))) GTEST_SKIP() << face << " is not installed";
    const QString han = QStringLiteral("直骨");
    for (const auto &[language, face] : {std::pair{"ja-JP", "Noto Sans Mono CJK JP"}, {"zh-CN", "Noto Sans Mono CJK SC"}}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        QPlainTextEdit record;
        record.setProperty("role", QStringLiteral("mono"));
        record.ensurePolished();
        const Drawn shown = drawn(han, record.font());
        EXPECT_EQ(shown.faces, QStringList{QString::fromLatin1(face)}) << language;
        EXPECT_EQ(shown.glyphs, glyphsOf(han, QString::fromLatin1(face))) << language;
        QDialog handEye;
        Ui::Brisklynx form;
        form.setupUi(&handEye);
        auto *matrix = handEye.findChild<QPlainTextEdit *>(QStringLiteral("currentMatrixView"));
        ASSERT_NE(matrix, nullptr);
        matrix->ensurePolished();
        EXPECT_EQ(drawn(han, matrix->font()).faces, QStringList{QString::fromLatin1(face)})
            << language << " in the hand-eye form";
    }
}

// Vietnamese quotes names with curly quotes; a face that draws them full width leaves a gap of half a word beside
// each one ("bấm  “Hiệu chuẩn xa” .").
TEST_F(InterfaceLanguage, VietnameseCurlyQuotesAreAsNarrowAsItsLetters) {
    for (const char *face : {"Noto Sans CJK JP", "Noto Sans CJK SC"})
        if (!installed(QString::fromLatin1(face))) GTEST_SKIP() << face << " is not installed";
    for (const char *language : {"vi-VN", "zh-CN"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        const QString quoted = QStringLiteral("“Hiệu chuẩn xa”");
        const QFontMetrics metrics(labelFont(quoted));
        const int quote = metrics.horizontalAdvance(QChar(0x201C));
        const int letter = metrics.horizontalAdvance(QLatin1Char('H'));
        if (QByteArray(language) == "vi-VN")
            EXPECT_LE(quote, letter) << "a curly quote is " << quote << " px wide beside an H of " << letter;
        else // Chinese keeps its full-width quotes
            EXPECT_GT(quote, letter);
    }
}

// A file's size has one form in every window and log: the language's numbers and units.
TEST_F(InterfaceLanguage, AFileSizeIsWrittenOneWayInTheLanguage) {
    const struct {
        const char *language;
        quint64 bytes;
        const char *shown;
    } cases[] = {
        {"en-US", 123456, "120.56 KiB"}, {"vi-VN", 123456, "120,56 KiB"}, {"en-US", 3ull << 30, "3.00 GiB"},
        {"en-US", 1023, "1,023 bytes"},
    };
    for (const auto &c : cases) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(fileSizeText(c.bytes), QString::fromUtf8(c.shown)) << c.language;
    }
}

TEST_F(InterfaceLanguage, TheFileDialogWritesDatesAndSizesInTheLanguageAndFitsItsTitles) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("cloud.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'x'));
    ASSERT_TRUE(file.flush());
    const QDateTime modified(QDate(2026, 12, 17), QTime(9, 5));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();

    for (const char *language : {"ja-JP", "vi-VN"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        QFileDialog dialog(nullptr, QString(), folder.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_NE(details, nullptr);
        QModelIndex name;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QAbstractItemModel *model = details->model();
                for (int row = 0; row < model->rowCount(details->rootIndex()); ++row) {
                    name = model->index(row, 0, details->rootIndex());
                    if (name.data().toString() == QLatin1String("cloud.json")) return true;
                }
                return false;
            }(),
            30000);
        const QLocale locale = localeOfLanguage(QString::fromLatin1(language));
        EXPECT_EQ(name.siblingAtColumn(3).data().toString(), locale.toString(modified, QLocale::ShortFormat)) << language;
        EXPECT_NE(name.siblingAtColumn(3).data().toString(), QLocale::c().toString(modified, QLocale::ShortFormat));
        EXPECT_EQ(name.siblingAtColumn(1).data().toString(), fileSizeText(3000)) << language;
        QHeaderView *header = details->header();
        for (int section = 0; section < header->count(); ++section)
            EXPECT_GE(header->sectionSize(section), header->sectionSizeHint(section))
                << language << " cuts " << header->model()->headerData(section, Qt::Horizontal).toString().toStdString();
        // Nor the size, the type or the date written in the language ("json ファイル" is wider than its English).
        for (const int section : {1, 2, 3}) {
            QStyleOptionViewItem option;
            option.initFrom(details);
            option.font = details->font();
            option.fontMetrics = details->fontMetrics();
            const int need = details->itemDelegate()->sizeHint(option, name.siblingAtColumn(section)).width();
            EXPECT_GE(header->sectionSize(section), need)
                << language << " cuts " << name.siblingAtColumn(section).data().toString().toStdString();
        }
        // And the dates are in sight, not a sideways scroll away: the dialog grew for them as far as its screen
        // allows (the test screen is narrow).
        const int widest = dialog.screen()->availableGeometry().width() * 9 / 10;
        EXPECT_TRUE(header->length() <= details->viewport()->width() || dialog.width() >= widest)
            << language << ": columns " << header->length() << " wide in a view of " << details->viewport()->width()
            << ", dialog " << dialog.width();
    }
}

} // namespace
