/*
 * Prepares the main window's tests: a translation table, a themed application object with a
 * watchdog for blocking message boxes, and helpers that clear settings, turn the event loop and
 * open a window. Dialogs are met in two ways. Questions the window asks through its
 * WindowQuestions are answered by callbacks without a box, while real modal boxes are answered by
 * a simulated key press or, failing that, closed by the watchdog.
 */
#include "WindowTestEnvironment.h"

#include "TranslationTestEnvironment.h"
#include "app/Rq6MainWindow.h"
#include "app/Theme.h"
#include "app/WindowQuestions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Placeholders such as %n and %1 have to appear in all three wordings of a row, since the values
// are filled in after translation.
const FixtureText kTexts[] = {
    {"监控", "Monitor", "モニター"},
    {"专家", "Expert", "エキスパート"},
    {"设备连接", "Devices", "デバイス接続"},
    {"运行正常", "Running normally", "正常稼働"},
    {"报警记录", "Alarms", "アラーム履歴"},
    {"参数下发", "Deploy parameters", "パラメータ配信"},
    {"日志/导出", "Logs / export", "ログ/エクスポート"},
    {"通用算法", "Generic algorithm", "汎用アルゴリズム"},
    {"外参标定", "Extrinsics", "外部パラメータ"},
    {"全局外参", "Global extrinsics", "グローバル外部パラメータ"},
    {"显示", "Show", "表示"},
    {"普通 RGB", "Plain RGB", "通常 RGB"},
    {"搜索相机 / 中台 / 算法 / IP", "Search camera / center / algorithm / IP", "カメラ / センター / アルゴリズム / IP を検索"},
    {"工位", "Station", "ステーション"},
    {"隐藏左侧相机栏", "Hide camera panel", "カメラパネルを隠す"},
    {"展开操作记录", "Show operation log", "操作履歴を表示"},
    {"收起操作记录", "Hide operation log", "操作履歴を隠す"},
    {"已选择 %n 个视图", "%n views selected", "%n 個のビューを選択"},
    {"共 %n 个软包", "%n soft bags in all", "ソフトバッグ計 %n 個"},
    {"当前视图：%1；多个视图将自动平铺", "Views: %1; several views are tiled", "ビュー：%1；複数のビューは並べて表示"},
    {"语言 / Language", "Language", "言語 / Language"},
    {"维护工具", "Maintenance", "メンテナンス"},
    {"权限切换", "Switch permission", "権限切替"},
    {"实际检测区域", "Detection region", "検出領域"},
    {"连接失败：%1（%2）", "Connection failed: %1 (%2)", "接続失敗：%1（%2）"},
    {"相机离线", "Camera offline", "カメラオフライン"},
    {"最后收到的结果（%1），之后未再收到新结果", "Last result received (%1); no new result since",
     "最後に受信した結果（%1）。その後、新しい結果は届いていません"},
    {"有效", "Valid", "有効"},
    {"实时测量", "Live measurement", "リアルタイム測定"},
    {"最后一次测量", "Last measurement", "最後の測定"},
    {"最后收到", "Last received", "最後に受信"},
};

// A modal message box that nobody answers holds its test until the suite's time-out, with no word of where it
// stopped. Every test that means to meet one answers it within a few turns of the event loop; a box still up after
// the grace fails the running test with its text and is closed, so the test goes on and ends.
class UnansweredMessageBoxGuard : public QObject {
public:
    static constexpr int kGraceMs = 3000;
    using QObject::QObject;

protected:
    // Installed on the application, this sees the events of its widgets. It returns false on every
    // path, so it only observes and the box is still shown normally.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Show) return false;
        auto *box = qobject_cast<QMessageBox *>(watched);
        // Only a box that blocks (exec, application-modal); one opened window-modal lets the test go on.
        if (!box || box->windowModality() != Qt::ApplicationModal) return false;
        // The count tells one showing of a reused box from the next. A box shown at 0 ms and again
        // at 2000 ms has count 2 when the first timer fires at 3000 ms, so that timer does nothing
        // and the second one judges at 5000 ms. An unset property reads as 0, which makes the
        // first showing number 1.
        const int shown = box->property(kShownCount).toInt() + 1;
        box->setProperty(kShownCount, shown);
        // With the box as context object, the timer is dropped if the box is destroyed first. It
        // fires inside the box's own exec loop, which is why it can act while the test is blocked.
        QTimer::singleShot(kGraceMs, box, [box, shown] {
            if (!box->isVisible() || box->property(kShownCount).toInt() != shown) return;
            ADD_FAILURE() << "a modal message box nobody answered: \"" << box->windowTitle().toStdString() << "\" "
                          << box->text().toStdString();
            // Ends exec, so the blocked caller continues. ADD_FAILURE is not fatal and does not
            // leave the test by itself.
            box->reject();
        });
        return false;
    }

private:
    static constexpr const char *kShownCount = "_rq6_test_shown_count";
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_window_test", QStringLiteral("rq6 window tests"), kTexts, int(sizeof(kTexts) / sizeof(kTexts[0])),
         QStringLiteral("zh-CN"), [](QApplication &app) {
             QCoreApplication::setApplicationVersion(QStringLiteral("V3.1.2.260929 (qpr_0.2.1_testui)"));
             rq6ui::applyDarkTheme(app);
             // The application owns the filter and deletes it on its own destruction.
             app.installEventFilter(new UnansweredMessageBoxGuard(&app));
         }}));

} // namespace

QString windowFixtureTranslation(const QString &source, const QString &language) {
    return fixtureTranslationIn(kTexts, int(sizeof(kTexts) / sizeof(kTexts[0])), source, language);
}

void forgetStore(QSettings &store) {
    store.clear();
    // Writes the cleared state out now, so that no pending change is left to recreate the file
    // after it is removed.
    store.sync();
    // Qt leaves an empty file behind, and an empty store reads as one cut short at the next start.
    QFile::remove(store.fileName());
}

void clearWindowSettings() {
    // A default-constructed store takes its place from the organization and application names, so
    // the environment must have been set up before this is called.
    QSettings settings;
    forgetStore(settings);
}

bool processEventsUntil(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition that came true in the last turn still counts.
    // The predicate therefore runs at least twice and must bear repeating.
    return done();
}

void processEventsFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents does not carry out deleteLater requests when no event loop is running around
    // it, so they are delivered explicitly, for all receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Call this before the box opens, because exec blocks the caller. The timer then polls from within
// the box's event loop, and `answeredWith` must stay valid until the box has been answered.
void pressReturnInNextMessageBox(QMessageBox::StandardButton *answeredWith) {
    auto *watch = new QTimer(qApp);
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, answeredWith] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped before the keys are sent, so one call answers one box only. deleteLater leaves
        // the timer and this lambda's captures alive until the lambda has finished.
        watch->stop();
        watch->deleteLater();
        // The key goes where the keyboard would send it: a focused push button answers Return itself.
        QWidget *target = box->focusWidget() ? box->focusWidget() : box;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        // If Return clicked no button, clickedButton is null and the result is NoButton.
        if (answeredWith) *answeredWith = box->standardButton(box->clickedButton());
    });
    watch->start();
}

std::unique_ptr<rq6ui::Rq6MainWindow> openWindowOnCenter(const std::string &host, int port, QStringList *warnings,
                                                         const char *level) {
    qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(host));
    qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(port));
    qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", level);
    auto window = std::make_unique<rq6ui::Rq6MainWindow>();
    // The overrides are removed, not restored to earlier values, so a window constructed later in
    // the same process does not inherit them.
    qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
    qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
    qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
    rq6ui::WindowQuestions q;
    // The window keeps this callback, so the list behind `warnings` must outlive it. A null
    // pointer discards the warnings.
    q.warning = [warnings](QWidget *, const QString &title, const QString &text) {
        if (warnings) *warnings << title + "|" + text;
    };
    q.information = [](QWidget *, const QString &, const QString &) {};
    q.confirm = [](QWidget *, const QString &, const QString &, bool) { return true; };
    window->setWindowQuestions(q);
    return window;
}

rq6ui::WindowQuestions replaceTypedEditsQuestions(bool answer, int &asked, QString *title) {
    rq6ui::WindowQuestions q;
    q.warning = [](QWidget *, const QString &, const QString &) {};
    q.information = [](QWidget *, const QString &, const QString &) {};
    // `asked` is held by reference and `title` by pointer, so both must outlive the returned
    // questions.
    q.confirm = [answer, &asked, title](QWidget *, const QString &heading, const QString &text, bool defaultNo) {
        // The phrase is the Chinese source text, so the count works only while the window shows
        // Chinese. Other confirmations get the same answer uncounted: of two questions, one with
        // the phrase, `asked` rises by 1.
        if (text.contains(QStringLiteral("尚未下发的修改"))) {
            ++asked;
            if (title) *title = heading;
            EXPECT_TRUE(defaultNo);
        }
        return answer;
    };
    return q;
}
