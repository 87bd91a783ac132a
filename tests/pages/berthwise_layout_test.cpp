// The P3D template dialog and the docking editor in every shipped language: no text is cut and the dialog fits a
// 1366 x 728 screen.
#include "app/TranslationTestEnvironment.h"

#include "app/i18n/LanguageManager.h"
#include "pages/docking/Rq6BerthwiseP3dParams.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/docking/Rq6P3dTemplateDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// Each row holds the source text, then English, then Japanese. The environment at the end takes
// the array with a length computed from it, so a new row needs no other change.
const FixtureText kTexts[] = {{"托盘", "Pallet", "パレット"}};

// Several rounds are run because handling one event, such as a layout request, can post others;
// after a single pass widgets could still have a provisional size.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Texts wider than their widget, or wrapped labels taller than their widget.
QStringList cutTexts(QWidget *root) {
    QStringList cut;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // isVisibleTo asks whether the widget would show once root does, so rows the dialog hides
        // on purpose are not measured.
        if (!w->isVisibleTo(root) || w->width() <= 0) continue;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->text().isEmpty()) continue;
            // A wrapped label is judged by the height it needs at its present width, a one-line
            // label by its preferred width. One pixel of slack absorbs rounding: a wrapped label
            // 40 high that needs 41 fits, one that needs 42 is cut.
            bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height() + 1
                                          : label->sizeHint().width() <= label->width() + 1;
            // wrapping never splits a word of a spaced script: each must fit the label's width on its own
            static const QRegularExpression unspaced(QStringLiteral("[\\x{2E80}-\\x{FFEF}]"));
            // The height check alone would miss a long word sticking out sideways. Words with a
            // character from 2E80 to FFEF are left out, since such text can break between
            // characters.
            for (const QString &word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                if (!word.contains(unspaced))
                    fits = fits && label->fontMetrics().horizontalAdvance(word) <= label->contentsRect().width() + 1;
            if (!fits)
                cut << label->objectName() + ": " + label->text() +
                           QStringLiteral(" [%1x%2, needs %3x%4]").arg(label->width()).arg(label->height()).arg(label->sizeHint().width()).arg(label->heightForWidth(label->width()));
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // The size hint of a button covers its frame and padding as well as the text, so this
            // is stricter than measuring the text alone.
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width() + 1)
                cut << button->objectName() + ": " + button->text();
        }
    }
    return cut;
}

} // namespace

TEST(BerthwiseLayout, TemplateDialogFitsInEveryLanguage) {
    for (const char *language : {"zh-CN", "en-US", "ja-JP", "vi-VN"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        // The adding flag is passed as !calibration, so the two rounds measure the add-template
        // dialog and the calibration settings dialog.
        for (bool calibration : {false, true}) {
            SCOPED_TRACE(testing::Message() << language << " calibration " << calibration);
            Rq6BerthwiseP3dParams editor;
            // This role also sees the groups hidden from operators, so the dialog is measured at
            // its fullest.
            editor.setSuperAdministrator(true);
            Rq6P3dTemplateDialog dialog(&editor, !calibration, calibration);
            // The limits come to 1326 wide and 648 high. They are checked before show(), so the
            // dialog must have chosen a fitting size while it was constructed.
            EXPECT_LE(dialog.width(), 1366 - 40);
            EXPECT_LE(dialog.height(), 728 - 80);
            dialog.show();
            settle();
            EXPECT_LE(dialog.minimumSizeHint().width(), dialog.width());
            // the fields scroll; the scroll area never needs to scroll sideways
            auto *scroll = dialog.findChild<QScrollArea *>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
            const QStringList cut = cutTexts(&dialog);
            EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        }
    }
    // The language lives in a shared instance and outlasts the test, so the starting language is
    // put back for the tests that follow.
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

TEST(BerthwiseLayout, EditorFitsTheExpertColumnInEveryLanguage) {
    for (const char *language : {"zh-CN", "en-US", "ja-JP", "vi-VN"}) {
        SCOPED_TRACE(language);
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        Rq6BerthwiseParams editor;
        editor.setSuperAdministrator(true);
        editor.loadParamsJson(R"({"pipeline": "p3d"})");
        editor.setCalibrationLocked(true);
        editor.setCalibrationState(8, false, true);
        LanguageManager::retranslateTree(&editor);
        // The expert column scrolls vertically; its width is what must suffice.
        EXPECT_LE(editor.minimumSizeHint().width(), 400);
        // The height is derived from the width, so wrapped labels get the lines they ask for and a
        // text reported as cut points to the 400 pixel width.
        editor.resize(400, editor.heightForWidth(400));
        editor.show();
        settle();
        const QStringList cut = cutTexts(&editor);
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

// Registered during static initialisation, so it is in place before the tests run. googletest
// takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"pages_docking_layout_test", QStringLiteral("berthwise-layout-test"), kTexts,
                                    int(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {},
                                    {QStringLiteral(RQ6_I18N_DIR "/berthwise_calibration_reasons.json"),
                                     QStringLiteral(RQ6_I18N_DIR "/en-US.json"), QStringLiteral(RQ6_I18N_DIR "/ja-JP.json"),
                                     QStringLiteral(RQ6_I18N_DIR "/vi-VN.json")}}));
