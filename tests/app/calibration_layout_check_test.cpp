// The multi-camera calibration fits a 1366x768 panel PC less its task bar with every text whole, in every language,
// at each stage an operator meets: just opened, poses captured, calibrated, and with the advanced details open. The
// center is the fake center's board scene (a rig of three cameras looking at the calibration board), so that the
// poses, the coverage and the calibration are the real library's.
#include "LayoutFaults.h"
#include "TranslationTestEnvironment.h"
#include "WindowWalk.h"

#include "../calibration/BoardSceneCalibration.h"

#include "app/Rq6MainWindow.h"
#include "app/Theme.h"
#include "app/i18n/LanguageManager.h"
#include "calibration/CalibrationRules.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "live/LiveViewState.h"
#include "live/render/LightweightGlEngine.h"
#include "support/BoardScene.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace rq6ui;
using namespace rq6test;

namespace {

const QSize kScreen(1366, 728); // a 768-pixel screen less a 40-pixel task bar
const char *const kLanguages[] = {"zh-CN", "en-US", "ja-JP", "vi-VN"};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_calibration_layout_check_test", QStringLiteral("rq6 calibration layout check"), nullptr, 0,
         QStringLiteral("zh-CN"), [](QApplication &app) { applyDarkTheme(app); }, shippedTranslationFiles()}));

// The dialog's faults in each language, every tab in front in turn, as "language, stage: fault".
QStringList faultsInEveryLanguage(QWidget *dialog, const char *stage) {
    QStringList found;
    for (const char *language : kLanguages) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        QStringList faults = layoutFaultsOnEveryTab(dialog, kScreen);
        // The camera and pose tables are as wide as their columns: a sideways scroll bar there hides a title or a
        // row's delete button.
        for (const char *name : {"cameraTable", "poseTable"}) {
            const auto *table = dialog->findChild<QTableWidget *>(QLatin1String(name));
            if (table && table->isVisible() && table->horizontalHeader()->length() > table->viewport()->width())
                faults << QStringLiteral("%1: columns %2 wide in %3, scrolls sideways")
                              .arg(QLatin1String(name))
                              .arg(table->horizontalHeader()->length())
                              .arg(table->viewport()->width());
        }
        // Two columns of one table under the same title leave the user guessing which is which.
        for (const QTableWidget *table : dialog->findChildren<QTableWidget *>()) {
            QStringList titles;
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem *item = table->horizontalHeaderItem(c);
                const QString title = item ? item->text() : QString();
                if (!title.isEmpty() && titles.contains(title))
                    faults << QStringLiteral("%1: two columns titled \"%2\"").arg(table->objectName(), title);
                titles << title;
            }
        }
        for (const QString &fault : faults)
            found << QStringLiteral("%1, %2: %3").arg(QLatin1String(language), QLatin1String(stage), fault);
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    return found;
}

// The merged view's caption floats over the view beside its view buttons (Front, Side, Top, Reset): in each
// language the caption is whole and clear of the buttons at the size the dialog gives the view. The offscreen
// screen has no OpenGL, so the dialog shows the view without it; the OpenGL view is measured at the same size, its
// caption and buttons placed as on a screen that draws it.
QStringList previewCaptionFaults(const QWidget *view, const char *stage) {
    QStringList found;
    QWidget host;
    host.setObjectName(QStringLiteral("previewHost"));
    host.resize(view->size());
    auto *engine = new LightweightGlEngine(&host);
    engine->setObjectName(QStringLiteral("mergedView"));
    engine->setMinimumSize(0, 0);
    engine->setGeometry(host.rect());
    host.show();
    for (const char *language : kLanguages) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        engine->setOverlayText(LanguageManager::translate(QStringLiteral("标定结果预览 · 已应用返回矩阵")));
        for (const QString &fault : layoutFaults(engine, kScreen))
            found << QStringLiteral("%1, %2, merged view %3x%4: %5")
                         .arg(QLatin1String(language), QLatin1String(stage))
                         .arg(view->width())
                         .arg(view->height())
                         .arg(fault);
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    return found;
}

} // namespace

TEST(CalibrationLayoutCheck, EveryStageFitsTheScreenWithEveryTextWholeInEveryLanguage) {
    QSettings().clear();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const calibtest::QuietCalibrationQuestions quiet;

    FakeCenterOptions options;
    const auto scene = calibtest::streamBoardScene(options);
    FakeCenter center(options);
    ASSERT_TRUE(center.start());

    // An operator's window: the dialog opens in its plain form, and the details are opened by hand at the end.
    qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center.host()));
    qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center.port()));
    qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "1");
    auto window = std::make_unique<Rq6MainWindow>();
    qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
    qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
    qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
    window->resize(kScreen);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->liveConnection().cameraConnected && window->algorithmType() > 0; },
                          60000));
    window->openMultiCameraCalibration();
    const QPointer<Rq6MultiCameraCalibrationDialog> dialog = window->multiCameraCalibrationDialog();
    ASSERT_TRUE(dialog);
    // What it takes of a 1366x728 screen; the offscreen screen is smaller.
    dialog->resize(calibrationDialogSizeFor(kScreen).size);
    dialog->findChild<QLineEdit *>("dataDirEdit")->setText(tmp.filePath("data"));
    dialog->findChild<QPlainTextEdit *>("paramsEdit")->setPlainText(R"({"tolerance": 15, "max_incline": 45})");
    dialog->refreshWorkDirectory(false);
    auto *capture = dialog->findChild<QPushButton *>("captureButton");
    auto *calibrate = dialog->findChild<QPushButton *>("calibrateButton");
    auto *poses = dialog->findChild<QTableWidget *>("poseTable");
    ASSERT_TRUE(capture && calibrate && poses);
    const auto idle = [&](int timeoutMs) { return calibtest::dialogIdle(dialog, timeoutMs); };

    QStringList faults;
    // Opened: every camera's cloud has come.
    ASSERT_TRUE(waitUntil([&] { return dialog->currentClouds().size() == 3; }, 60000));
    ASSERT_TRUE(idle(60000));
    faults << faultsInEveryLanguage(dialog, "opened");

    // Poses captured, one for each placement of the board: more than the pose table shows once the details below
    // take their share of the height.
    int captured = 0;
    ASSERT_NO_FATAL_FAILURE(
        calibtest::captureUntilCovered(*window, dialog, capture, *scene, captured, scene->placementCount()));
    ASSERT_GE(poses->rowCount(), 6);
    faults << faultsInEveryLanguage(dialog, "poses captured");

    // Calibrated: the verdict, the largest error and the merged view.
    calibrate->click();
    ASSERT_TRUE(idle(600000)) << "calibration";
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->lastCalibration().status, "success");
    faults << faultsInEveryLanguage(dialog, "calibrated");
    const QWidget *mergedView = dialog->findChild<QTabWidget *>(QStringLiteral("viewTabs"))->widget(0);
    ASSERT_TRUE(mergedView && mergedView->isVisible());
    faults << previewCaptionFaults(mergedView, "calibrated");

    // The advanced details: the extrinsics of every camera, the pair errors, the coverage and the live check.
    dialog->setAdvancedMode(true);
    auto *details = dialog->findChild<QToolButton *>("advancedToggle");
    ASSERT_TRUE(details && details->isEnabled());
    details->setChecked(true);
    ASSERT_TRUE(dialog->findChild<QWidget *>("resultTabs")->isVisible());
    // The pose table, now lower, scrolls its rows: its own scroll bar must not push its last column out of sight.
    ASSERT_TRUE(waitUntil([&] { return poses->verticalScrollBar()->isVisible(); }, 10000))
        << poses->rowCount() << " poses in " << poses->viewport()->height() << " px";
    faults << faultsInEveryLanguage(dialog, "advanced details");

    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " layout faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
    dialog->reject();
    window.reset();
}
