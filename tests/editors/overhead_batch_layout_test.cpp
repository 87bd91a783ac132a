// The batch bounds dialog fits a 1366x728 screen with every text whole, in each shipped language. It opens modally
// from the top-view dialog, so the window walk cannot reach it; it is checked here while it is up.
#include "LayoutFaults.h"
#include "TranslationTestEnvironment.h"

#include "app/i18n/LanguageManager.h"
#include "editors/OverheadAnnotateDialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QSize kScreen(1366, 728);

// Runs the event loop for at least ms milliseconds so that posted layout, show and translation
// events take effect. The do-while makes one pass even for 0.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (timer.elapsed() < ms);
}

OverheadBox slot(const QString &name, double x0)
{
    OverheadBox box;
    box.name = name;
    box.xMin = x0;
    box.xMax = x0 + 300;
    box.yMin = -200;
    box.yMax = 200;
    box.zMax = 500;
    return box;
}

class BatchBoundsLayout : public ::testing::TestWithParam<const char *> {};

} // namespace

TEST_P(BatchBoundsLayout, FitsWithEveryTextWhole)
{
    // The language is set before the dialog is built, so its texts are created in it.
    LanguageManager::instance().setLanguage(QString::fromLatin1(GetParam()));
    settle(50);
    OverheadAnnotateDialog dialog(nullptr, QImage(), -1000, 1000, -1000, 1000, {slot("1", -400), slot("2", 100)}, 0,
                                  500, OverheadColor{}, QStringLiteral("库位"), nullptr,
                                  [](const OverheadViewCorrection &) { return OverheadViewData(); }, nullptr);
    dialog.configureStorageMode({{0, QStringLiteral("box")}}, 2);
    // 48 px are left free in each direction of the 1366 x 728 screen.
    dialog.resize(1318, 680);
    dialog.show();
    auto *correction = dialog.findChild<QToolButton *>(QStringLiteral("overheadCorrectionToggle"));
    ASSERT_NE(correction, nullptr);
    correction->setChecked(true);
    settle(100);
    // The top-view dialog with its correction panel open, as the user sees it before opening the batch bounds.
    const QStringList dialogFaults = rq6test::layoutFaults(&dialog, kScreen);
    EXPECT_TRUE(dialogFaults.isEmpty()) << dialogFaults.join(QLatin1Char('\n')).toStdString();

    dialog.canvas->selectIndex(0);
    QStringList faults;
    bool seen = false;
    // click() does not return while the modal dialog runs its own event loop. The timer is started
    // before it and fires inside that loop, where the dialog can be measured and closed.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (seen || !modal || modal->objectName() != QStringLiteral("stockBatchHeightDialog"))
            return;
        // Set before settle, which processes events too: a further timeout delivered there then
        // returns at once.
        seen = true;
        settle(100);
        faults = rq6test::layoutFaults(modal, kScreen);
        // Ends the dialog's loop so that click() returns; without it the test would hang.
        modal->reject();
    });
    poll.start();
    dialog.findChild<QPushButton *>(QStringLiteral("stockBatchHeight"))->click();
    poll.stop();
    // Without this, a dialog that never opened would leave the fault list empty and pass.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, BatchBoundsLayout, ::testing::Values("zh-CN", "en-US", "ja-JP", "vi-VN"));

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TranslationTestEnvironment::Options options{"rq6-overhead-batch-layout", QStringLiteral("overhead-batch-layout"),
                                                nullptr, 0, QStringLiteral("zh-CN"), {}, {}};
    // Each name becomes a path below RQ6_I18N_DIR. The environment made from these options belongs
    // to GoogleTest once it is added, so it is not deleted here.
    for (const char *file : {"en-US", "ja-JP", "vi-VN", "point_cloud_view", "berthwise_calibration_reasons"})
        options.translationFiles << QStringLiteral(RQ6_I18N_DIR "/%1.json").arg(QString::fromLatin1(file));
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(options));
    return RUN_ALL_TESTS();
}
