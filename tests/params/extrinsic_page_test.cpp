// The extrinsic page on its own: what each variant shows, the signals it gives, and its texts after a language
// change.
#include "../app/TranslationTestEnvironment.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "params/Rq6ExtrinsicPage.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// The shipped translations, so that the width check sees the real texts.
QStringList shippedTranslationFiles() {
    QStringList files;
    // There is no file for zh-CN in this list, although the tests switch to that language and
    // expect Chinese texts after it.
    for (const char *name : {"en-US.json", "ja-JP.json", "vi-VN.json"})
        files << QStringLiteral(RQ6_SHIPPED_I18N_DIR "/") + QLatin1String(name);
    return files;
}

QStringList items(const QComboBox *combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

} // namespace

// Variants 0, 1 and 3 offer the choice of scope and camera. Variant 2 edits the global pose alone,
// so it hides those controls, disables its scope combo and names the global pose on its deploy
// button. The ground calibration button and the pose fields show in all four.
TEST(ExtrinsicPage, VariantsShowWhatTheyEdit) {
    for (int variant : {0, 1, 2, 3}) {
        SCOPED_TRACE(variant);
        Rq6ExtrinsicPage page(variant);
        const bool standard = variant != 2;
        // The element type is spelled out because the controls have different classes and a plain
        // brace list would not deduce one. Visibility is asked relative to the page, which works
        // although the page itself is never shown here.
        for (QWidget *w : std::initializer_list<QWidget *>{page.extTypeLbl, page.extTypeCombo, page.extCamIndexLbl,
                                                           page.extCamCombo, page.extEnableSwitch,
                                                           page.extMultiCameraCalibBtn, page.extHint,
                                                           page.standardExtrinsicHint})
            EXPECT_EQ(w->isVisibleTo(&page), standard) << w->objectName().toStdString();
        EXPECT_TRUE(page.extGroundCalibBtn->isVisibleTo(&page));
        EXPECT_TRUE(page.extTx->isVisibleTo(&page));
        EXPECT_EQ(page.extApplyBtn->text(), standard ? QStringLiteral("下发当前外参") : QStringLiteral("下发全局外参"));
        EXPECT_EQ(page.extTypeCombo->isEnabled(), standard);
        // A new page starts at scope index 0, the global pose, where a camera choice has no
        // meaning.
        EXPECT_FALSE(page.extCamCombo->isEnabled());
        EXPECT_FALSE(page.extEnableSwitch->isChecked());
        EXPECT_EQ(page.objectName(), QStringLiteral("Rq6ExtrinsicPage"));
    }
    TallyformExtrinsicPage storage;
    EXPECT_EQ(storage.variant(), 2);
    EXPECT_EQ(storage.extTypeCombo->currentIndex(), 0);
    EXPECT_EQ(VolumeExtrinsicPage().variant(), 1);
    EXPECT_EQ(SkidlensExtrinsicPage().variant(), 3);
}

TEST(ExtrinsicPage, ControlsSpeakThroughSignals) {
    Rq6ExtrinsicPage page(1);
    QSignalSpy scope(&page, &Rq6ExtrinsicPage::scopeChanged);
    QSignalSpy edited(&page, &Rq6ExtrinsicPage::edited);
    QSignalSpy reset(&page, &Rq6ExtrinsicPage::resetRequested);
    QSignalSpy deploy(&page, &Rq6ExtrinsicPage::deployRequested);
    QSignalSpy ground(&page, &Rq6ExtrinsicPage::groundCalibrationRequested);
    QSignalSpy multi(&page, &Rq6ExtrinsicPage::multiCameraCalibrationRequested);

    page.extTypeCombo->setCurrentIndex(1);
    EXPECT_TRUE(page.extCamCombo->isEnabled());
    page.extTypeCombo->setCurrentIndex(0);
    EXPECT_FALSE(page.extCamCombo->isEnabled());
    page.extCamCombo->addItem(QStringLiteral("#1"), 0);
    page.extCamCombo->addItem(QStringLiteral("#2"), 1);
    page.extCamCombo->setCurrentIndex(1);
    // Two changes of scope make two signals. The first camera added to the empty combo moves its
    // index from -1 to 0 and makes the third, the second camera moves nothing, and choosing index
    // 1 makes the fourth.
    EXPECT_EQ(scope.count(), 4);

    // A spin box signals only when its value changes, so six counts mean that none of the fields
    // already held 1.5.
    for (QDoubleSpinBox *spin : {page.extTx, page.extTy, page.extTz, page.extRx, page.extRy, page.extRz})
        spin->setValue(1.5);
    EXPECT_EQ(edited.count(), 6);
    EXPECT_DOUBLE_EQ(page.extRz->maximum(), 360);
    EXPECT_EQ(page.extTx->decimals(), 2);
    EXPECT_EQ(page.extRx->decimals(), 3);

    // A click on a disabled button does nothing, so the counts below also show that the four
    // buttons are enabled here.
    page.extResetBtn->click();
    page.extApplyBtn->click();
    page.extGroundCalibBtn->click();
    page.extMultiCameraCalibBtn->click();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(deploy.count(), 1);
    EXPECT_EQ(ground.count(), 1);
    EXPECT_EQ(multi.count(), 1);
}

TEST(ExtrinsicPage, LanguageChangeTranslatesItemsButNotCameras) {
    TallyformExtrinsicPage storage;
    Rq6ExtrinsicPage page(0);
    page.extCamCombo->addItem(QStringLiteral("CAM-A · K3 · 10.0.0.5"), 0);
    // Scope 1 is chosen before the language changes, because writing new item texts must not throw
    // the index back to 0.
    page.extTypeCombo->setCurrentIndex(1);
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    page.retranslate();
    storage.retranslate();
    EXPECT_EQ(page.extTypeCombo->itemText(0), QStringLiteral("Global extrinsics"));
    EXPECT_EQ(page.extTypeCombo->currentIndex(), 1) << "the scope survives";
    EXPECT_EQ(page.groundDirCombo->itemText(0), QStringLiteral("Frame on the ground, Z up"));
    EXPECT_EQ(items(page.extCamCombo), QStringList{QStringLiteral("CAM-A · K3 · 10.0.0.5")});
    EXPECT_EQ(page.extTypeLbl->text(), QStringLiteral("Scope"));
    EXPECT_EQ(storage.extApplyBtn->text(), QStringLiteral("Deploy global extrinsics"));
    // The language lives in one shared instance, so it goes back to Chinese for the tests that
    // follow, and the way back is checked too.
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    page.retranslate();
    EXPECT_EQ(page.extTypeCombo->itemText(0), QStringLiteral("全局外参"));
    EXPECT_EQ(page.extTypeLbl->text(), QStringLiteral("作用域"));
}

// Initialising this constant registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"params_extrinsic_page_test", QStringLiteral("extrinsic-page-test"), nullptr, 0,
                                    QStringLiteral("zh-CN"), {}, shippedTranslationFiles()}));

// The page sits in the right dock, which widens to its content as long as the centre keeps 420 px and the left
// dock its 236 px: at 1366 px that leaves the page about 680 px, frames and the host's tabs included.
TEST(ExtrinsicPage, FitsTheRightDockInEveryLanguage) {
    for (const char *language : {"zh-CN", "en-US", "ja-JP", "vi-VN"}) {
        SCOPED_TRACE(language);
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        // Variant 0 carries the scope row and the hints and variant 2 does without them, so both
        // shapes of the page are measured.
        for (int variant : {0, 2}) {
            Rq6ExtrinsicPage page(variant);
            page.extCamCombo->addItem(QStringLiteral("CAM-0001 · K3-PRO · 192.168.100.201"), 0);
            page.retranslate();
            // The limit of 640 stays 40 px under the width worked out above the test.
            EXPECT_LE(page.minimumSizeHint().width(), 640) << variant;
        }
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

// A dock that leaves the page little height (wrapped status lines above it) scrolls the page instead of squeezing
// its buttons and hint flat.
TEST(ExtrinsicPage, ScrollsInsteadOfSqueezingWhenShort) {
    Rq6ExtrinsicPage page(0);
    page.resize(380, 160);
    page.show();
    // The widgets get their real sizes only once the page is shown and its pending events have
    // run; measured earlier, the heights would mean nothing.
    QApplication::processEvents();
    for (QWidget *w : std::initializer_list<QWidget *>{page.extApplyBtn, page.extResetBtn, page.extGroundCalibBtn})
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
    // A wrapped text needs more height the narrower it gets, so the height is asked for at the
    // width the layout really gave the hint.
    EXPECT_GE(page.extHint->height(), page.extHint->heightForWidth(page.extHint->width()));
}
