// The whole window against a fake center in this process, for each algorithm page: once the center stops, every
// widget of the page that shows the result calls it the last one received, with the time it came, and none calls it
// valid or live; the mark speaks the window's language of the moment, and goes when results flow again.
#include "WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "devices/BaseCameraPanel.h"
#include "devices/CameraGroupsDialog.h"
#include "devices/DeviceDialogs.h"
#include "live/LiveConnection.h"
#include "live/ResultsState.h"
#include "support/FakeCenter.h"

#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <ostream>

using namespace rq6ui;
using rq6test::FakeCenter;

namespace {

// The Chinese source text doubles as the translation key, and %1 takes the time. Its first six
// characters, 最后收到的结, serve below to find the mark whatever time it carries.
const char kMark[] = "最后收到的结果（%1），之后未再收到新结果";

// What a person reads on the page, and what on it looks live or valid (by its colour or state, whatever it says).
struct PageReading {
    QStringList texts;
    QStringList liveLooks;
};

// Collects the texts of labels, group boxes, text views and tables below the page, and apart from
// them the widgets whose role, tag colour or resultState makes them look live. A stale result can
// thus be caught by its looks even when its wording is right.
PageReading readPage(QWidget *window, QWidget *page) {
    PageReading r;
    QList<QWidget *> widgets = page->findChildren<QWidget *>();
    // findChildren leaves out the page itself, which may carry a state of its own.
    widgets.prepend(page);
    for (QWidget *w : widgets) {
        // Visibility is judged relative to the window, so widgets on hidden tabs or in hidden
        // containers are skipped.
        if (!w->isVisibleTo(window)) continue;
        const QString name = w->objectName();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            r.texts << label->text();
            const QString role = label->property("role").toString();
            const QString tag = label->property("tagColor").toString();
            if (role == QLatin1String("berthwiseStateOk") || role == QLatin1String("berthwiseDotOk") ||
                role == QLatin1String("bannerOk") || tag == QLatin1String("#4ade80") || tag == QLatin1String("#f87171"))
                r.liveLooks << name + QLatin1Char(':') + label->text();
        }
        if (auto *box = qobject_cast<QGroupBox *>(w)) r.texts << box->title();
        if (auto *edit = qobject_cast<QPlainTextEdit *>(w)) r.texts << edit->toPlainText();
        // Cells that were never filled have no item and are passed over.
        if (auto *table = qobject_cast<QTableWidget *>(w))
            for (int row = 0; row < table->rowCount(); ++row)
                for (int column = 0; column < table->columnCount(); ++column)
                    if (QTableWidgetItem *item = table->item(row, column)) r.texts << item->text();
        // QLabel derives from QFrame, so a label can be reported here as well as by the role and
        // colour check above.
        if (auto *frame = qobject_cast<QFrame *>(w); frame && frame->property("resultState").toString() == "valid")
            r.liveLooks << name;
    }
    return r;
}

// Returns the whole text that contains the part, so a failed check can print where it was found;
// an empty string means no text has it.
QString shownIn(const QStringList &texts, const QString &part) {
    for (const QString &t : texts)
        if (t.contains(part)) return t;
    return QString();
}

// type is the algorithm number the fake center streams and the window must switch to; name ends up
// in the test's name, so it must be letters and digits.
struct Page {
    int type;
    const char *name;
};

// GoogleTest finds this through the parameter's namespace and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const Page &page, std::ostream *os) {
    *os << page.name;
}

class LastResultWindow : public ::testing::TestWithParam<Page> {
protected:
    // The language belongs to the whole process. Resetting it here also covers a test that stopped
    // early inside the language loop.
    void TearDown() override { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
};

TEST_P(LastResultWindow, EveryPanelMarksTheLastResultWhileTheCenterIsStopped) {
    clearWindowSettings();
    rq6test::FakeCenterOptions o;
    o.stream.intervalMs = 100;
    o.stream.algorithmType = GetParam().type;
    auto center = std::make_unique<FakeCenter>(o);
    ASSERT_TRUE(center->start());
    const auto window = openWindowOnCenter(center->host(), center->port(), nullptr);
    window->resize(1366, 728);
    window->show();
    // A reference into the window's own state, so the waits below see each change without fetching
    // it again.
    const LastResult &last = window->resultsState().lastResult;
    // Both are needed: the page for this algorithm must be up, and a result must have arrived,
    // since the mark quotes its time.
    ASSERT_TRUE(processEventsUntil([&] {
        return window->algorithmType() == GetParam().type && last.receivedAt().isValid();
    }));
    QWidget *page = window->ui()->monitorPage;
    // Used only in the failure message, to show what looked live before the stop.
    const QStringList liveBefore = readPage(window.get(), page).liveLooks;

    center->stop();
    ASSERT_TRUE(processEventsUntil([&] { return last.stale(); }));
    // Read after the center has stopped, so no newer result can move it; the same time must appear
    // in all three languages.
    const QString time = last.receivedAt().toString(QStringLiteral("HH:mm:ss"));
    for (const char *language : {"zh-CN", "en-US", "ja-JP"}) {
        SCOPED_TRACE(language);
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        // Translated first and filled second: with the time already in it, the text would no
        // longer match its translation key.
        const QString mark = fillPlaceholders(LanguageManager::translate(QString::fromUtf8(kMark)), {time});
        const PageReading stopped = readPage(window.get(), page);
        EXPECT_FALSE(shownIn(stopped.texts, mark).isEmpty()) << stopped.texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(stopped.liveLooks.isEmpty()) << stopped.liveLooks.join(QLatin1Char('\n')).toStdString()
                                                 << "\nbefore: " << liveBefore.join(QLatin1Char(' ')).toStdString();
        // The words for "valid" and "live measurement" in the current language; neither may occur
        // anywhere in the page's visible texts.
        for (const char *live : {"有效", "实时测量"}) {
            const QString word = LanguageManager::translate(QString::fromUtf8(live));
            EXPECT_TRUE(shownIn(stopped.texts, word).isEmpty()) << shownIn(stopped.texts, word).toStdString();
        }
        // The result itself is written again in the new language too, not only the line above it.
        if (GetParam().type == 1) {
            // Checked for type 1 alone, whose result text counts the packs. For three of them the
            // Chinese line reads 共 3 个软包, and the other languages use their own plural form.
            const QString body = window->ui()->resultView->toPlainText();
            const QString count = translatePlural(QStringLiteral("共 %n 个软包"), 3);
            EXPECT_TRUE(body.contains(count)) << body.toStdString();
        }
        // The line in another language is gone, not left beside the new one.
        const QString chinese = QString::fromUtf8(kMark).left(6);
        // In Chinese the prefix belongs to the mark that has to be there, so the check makes sense
        // only for the other languages.
        if (qstrcmp(language, "zh-CN") != 0) {
            EXPECT_TRUE(shownIn(stopped.texts, chinese).isEmpty()) << shownIn(stopped.texts, chinese).toStdString();
        }
    }
    // Back to Chinese before the restart, because the search for the prefix below works on the
    // Chinese text.
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));

    ASSERT_TRUE(center->start());
    ASSERT_TRUE(processEventsUntil([&] { return !last.stale() && window->liveConnection().cameraConnected; }));
    const QString prefix = QString::fromUtf8(kMark).left(6);
    // Waited for separately, since the widgets may be redrawn later than the state they follow.
    // The prefix is enough: no mark may remain, whatever its time.
    ASSERT_TRUE(processEventsUntil([&] { return shownIn(readPage(window.get(), page).texts, prefix).isEmpty(); }))
        << shownIn(readPage(window.get(), page).texts, prefix).toStdString();
}

// The last argument names each case after its page, for example Depalletizing for type 1, instead
// of by its position.
INSTANTIATE_TEST_SUITE_P(AlgorithmPages, LastResultWindow,
                         ::testing::Values(Page{1, "Depalletizing"}, Page{3, "Docking"}, Page{5, "Storage"},
                                           Page{6, "Volume"}),
                         [](const ::testing::TestParamInfo<Page> &info) { return std::string(info.param.name); });

// The text of the visible last-read mark inside `w`, empty when none shows.
QString shownMark(QWidget *w) {
    for (QLabel *label : w->findChildren<QLabel *>(QStringLiteral("lastResultNotice")))
        if (label->isVisibleTo(w)) return label->text();
    return QString();
}

// Builds the expected mark in the current language, with the time in the same HH:mm:ss form the
// window shows.
QString markOf(const char *source, const QDateTime &at) {
    return fillPlaceholders(LanguageManager::translate(QString::fromUtf8(source)), {at.toString(QStringLiteral("HH:mm:ss"))});
}

// A center that hangs: the camera-groups dialog and the device dialog's base cameras and center state call what they
// show the last read, with its time, from the moment the window knows the link is down (not when their own reads
// time out later), and go back to current once the center answers.
TEST(LastReadWindow, TheGroupListTheBaseCamerasAndTheCenterStateAreCalledLastReadOnceTheLinkIsDown) {
    clearWindowSettings();
    rq6test::FakeCenterOptions o;
    o.stream.intervalMs = 200;
    o.stream.algorithmType = 6;
    FakeCenter center(o);
    ASSERT_TRUE(center.start());
    const auto window = openWindowOnCenter(center.host(), center.port(), nullptr);
    window->resize(1366, 728);
    window->show();
    LiveConnection &c = window->liveConnection();
    ASSERT_TRUE(processEventsUntil([&] { return c.cameraConnected && !c.cameraGroups.empty(); }));
    window->openDeviceConnect();
    auto *panel = window->findChild<BaseCameraPanel *>(QStringLiteral("baseCameraPanel"));
    ASSERT_TRUE(panel);
    QTableWidget *cameras = panel->table();
    // The panel must have completed a read before the link goes down; without one there would be
    // no time to put in its mark.
    ASSERT_TRUE(processEventsUntil([&] { return cameras->rowCount() > 0 && panel->statesRead().receivedAt().isValid(); }));
    window->openCameraGroupsDialog();
    CameraGroupsDialog *groups = window->cameraGroupsDialogInstance();
    ASSERT_TRUE(groups && groups->table()->rowCount() > 0);
    QLabel *state = window->deviceDialogs().centerStatusLabel();
    ASSERT_TRUE(state);
    // Cutting the translated text at %1 leaves the fixed words in front of it, here 状态：已连接, so the
    // check does not depend on what is filled in.
    const QString connectedText = LanguageManager::translate(QStringLiteral("状态：已连接 %1"));
    const QString connectedWord = connectedText.left(connectedText.indexOf(QLatin1String("%1"))).trimmed();
    ASSERT_TRUE(state->text().startsWith(connectedWord)) << state->text().toStdString();
    // No mark may show while the link is up; otherwise finding one later would prove nothing.
    EXPECT_TRUE(shownMark(groups).isEmpty());
    EXPECT_TRUE(shownMark(panel).isEmpty());

    const std::string ping = FakeCenter::cameraMethod("CameraPing");
    const std::string states = FakeCenter::centerMethod("GetBaseCameraStatus");
    // The center keeps running but its answers are held back, so the window has to notice the loss
    // from calls that stay unanswered, not from a closed connection.
    center.holdReplies(ping);
    center.holdReplies(states);
    ASSERT_TRUE(processEventsUntil([&] { return c.cameraLinkLost() || c.centerUnreachable(); }));
    // Compared straight after the link is known to be down, with no further wait: the mark has to
    // be in place by then. Its time is when the list was received, not when the loss was noticed.
    EXPECT_EQ(shownMark(groups).toStdString(),
              markOf("最后收到的相机组列表（%1），之后未再收到新列表", c.groupList.receivedAt()).toStdString());
    EXPECT_EQ(groups->table()->item(0, 0)->foreground().color(), QColor(QStringLiteral("#94A3B8")))
        << "a group's state as last read is not drawn as a live one";
    EXPECT_EQ(shownMark(panel).toStdString(),
              markOf("最后收到的相机状态（%1），之后未再收到新状态", panel->statesRead().receivedAt()).toStdString());
    // Each row has to change, not just the first: column 1 gives the state as last received and
    // column 4 a dash.
    for (int row = 0; row < cameras->rowCount(); ++row) {
        EXPECT_EQ(cameras->item(row, 1)->text(), LanguageManager::translate(QStringLiteral("最后收到")));
        EXPECT_EQ(cameras->item(row, 4)->text(), QStringLiteral("—")) << "no frame rate of a camera not heard from";
    }
    EXPECT_FALSE(state->text().startsWith(connectedWord)) << state->text().toStdString();
    // In place of the connected wording, the label gives the time of the center's last answer.
    EXPECT_TRUE(state->text().contains(c.lastAnswerAt.toString(QStringLiteral("HH:mm:ss")))) << state->text().toStdString();

    center.releaseReplies(ping);
    center.releaseReplies(states);
    ASSERT_TRUE(processEventsUntil([&] { return !c.cameraLinkLost() && !c.centerUnreachable(); }));
    EXPECT_TRUE(shownMark(groups).isEmpty()) << "the center answers: its list is the one in force";
    EXPECT_TRUE(state->text().startsWith(connectedWord)) << state->text().toStdString();
    // The panel is polled because its mark may go later than the link flags change. The row count
    // is tested before item(0, 1) is used, since an empty table would give a null item.
    ASSERT_TRUE(processEventsUntil([&] {
        return shownMark(panel).isEmpty() && cameras->rowCount() > 0 &&
               cameras->item(0, 1)->text() != LanguageManager::translate(QStringLiteral("最后收到"));
    }));
}

} // namespace
